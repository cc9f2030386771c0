#pragma once

// Another client of a test's X server: a user with a keyboard and mouse of their own (XTEST,
// so the server takes the input as a device's), and a look at the windows as anyone sees them.
// Xlib-free like ProbeHarness.h: tests include it next to the program's headers.

#include <optional>
#include <string>

// Xlib's Display, forward-declared so this header needs no X11 header.
struct _XDisplay;

namespace dolvane::probe {

class XClient {
  public:
    // `display` empty: $DISPLAY. connected() says whether the display opened.
    explicit XClient(const std::string& display = {});
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool connected() const { return m_display != nullptr; }
    _XDisplay* display() const { return m_display; }

    // Each step is synced: when it returns, the server has handled it and sent the events it
    // caused on their way, to every client that takes them.
    void moveTo(int x, int y);
    // X buttons: 1 left, 2 middle, 3 right, 4 to 7 the wheel's notches.
    void button(unsigned number, bool down);
    // A press and release with nothing between them.
    void click(unsigned number = 1);
    void key(unsigned long keysym, bool down);
    void tap(unsigned long keysym);

    // No key and none of the three buttons of the server is down.
    bool nothingHeld();

    struct ShownWindow {
        unsigned long id = 0;
        int x = 0, y = 0, width = 0, height = 0;  // on the root window
    };
    // A viewable top-level window titled `title` (WM_NAME) wider than `minWidth`: a program's
    // main window rather than a splash or a sliver of the same name.
    std::optional<ShownWindow> shownWindowTitled(const std::string& title, int minWidth = 100);
    // Whether the window's _NET_WM_STATE holds the atom named `state`.
    bool hasWindowState(unsigned long window, const char* state);
    // Whether a window manager takes over new windows yet: one announces itself before it
    // handles map requests, and a window of this client's that it gives a WM_STATE shows that
    // it does. False after `timeoutMs`.
    bool windowManagerManages(int timeoutMs);

  private:
    _XDisplay* m_display;
};

}  // namespace dolvane::probe
