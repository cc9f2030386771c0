#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Desktop.h"

// Xlib's Display, forward-declared so this header needs no X11 header.
struct _XDisplay;

namespace dolvane {

struct X11DesktopOptions {
    // How long a temporary key binding stays in place after the last key that used it, in ms.
    // Receiving programs read a changed keymap only when they look a key up, which can be well
    // after the key event arrived: restoring at once turned typed Chinese into garbage
    // (0 of 10 exact); 50 ms gave 10 of 10.
    int bindingHoldMs = 50;
    // At most this many spare keycodes are bound at once; more distinct characters than that
    // are typed in batches. Tests lower it to force batches.
    std::size_t maxSpareKeycodes = std::numeric_limits<std::size_t>::max();
};

// The desktop of an X server, driven through XTEST on a connection of its own (never Qt's),
// so its requests keep their order and a cursor query sees every earlier move. Cursor
// positions are root-window coordinates of the display's default screen (screen 0 unless the
// display name picks another).
//
// Not thread-safe: one thread uses it, as everything in Dolvane runs on the UI thread. A lost
// X connection ends the process (Xlib's own handling).
class X11Desktop final : public Desktop {
  public:
    // Opens the display `displayName` (null or empty: $DISPLAY). Returns nullptr and sets
    // `error` when the display cannot be opened or has no XTEST extension.
    static std::unique_ptr<X11Desktop> open(const char* displayName, std::string& error,
                                            const X11DesktopOptions& options = {});

    // Releases every key and button this desktop still holds, then closes the connection.
    ~X11Desktop() override;
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    bool SetCursorPos(std::int32_t x, std::int32_t y) override;
    bool GetCursorPos(Point& point) override;
    void mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::uint32_t data,
                     std::uintptr_t extraInfo) override;
    // Keys and buttons of the whole server, whoever pressed them. VK_SHIFT, VK_CONTROL and
    // VK_MENU match either side; VK_LSHIFT and the other sided keys only their own side.
    std::int16_t GetAsyncKeyState(int virtualKey) override;
    // Virtual keys go through the keysym table (KeyTable.h) to the key of the current keymap
    // that has the keysym unshifted. Characters, and keysyms no key has unshifted (F13-F24 and
    // the keypad digits on a US map, for example), are typed by binding spare keycodes (ones
    // with no keysym at all) for the time of the call; the keymap is restored exactly before
    // this returns, which blocks bindingHoldMs after the last such key. False when a stroke
    // could not be sent (a virtual key without a keysym, an invalid character, no spare
    // keycode left, a failed keymap change); the other strokes are still sent.
    bool sendKeys(const KeySequence& keys) override;
    std::uint32_t timeGetTime() override;
    // May return early when a signal arrives, so a stop request set by a signal handler is
    // seen without waiting out the sleep.
    void Sleep(std::int32_t ms) override;
    void releaseAll() override;

    // The connection, for tests that want to look at the server through the same ordering.
    _XDisplay* display() const { return m_display; }

  private:
    class KeyTyper;

    X11Desktop(_XDisplay* display, const X11DesktopOptions& options);

    void pressKey(unsigned keycode);
    void releaseKey(unsigned keycode);
    void pressButton(unsigned button);
    void releaseButton(unsigned button);
    void releaseKeys();
    void drainEvents();

    _XDisplay* m_display;
    unsigned long m_root = 0;
    int m_screen = 0;
    X11DesktopOptions m_options;
    // Pressed by this object and not yet released, in pressing order.
    std::vector<unsigned> m_heldKeys;
    std::vector<unsigned> m_heldButtons;
};

}  // namespace dolvane
