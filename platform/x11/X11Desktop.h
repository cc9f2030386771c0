#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Desktop.h"
#include "InjectionGuard.h"

// Xlib's Display, forward-declared so this header needs no X11 header.
struct _XDisplay;

namespace dolvane {

// The desktop of an X server, driven through XTEST on a connection of its own (never Qt's),
// so its requests keep their order and a cursor query sees every earlier move. Cursor
// positions are root-window coordinates of the display's default screen (screen 0 unless the
// display name picks another).
//
// Not thread-safe: one thread uses it, as everything in Dolvane runs on the UI thread. A lost
// X connection does not end the process: every later call does nothing, and connectionLost()
// says so, so the owner can save what it holds and report.
class X11Desktop final : public Desktop {
  public:
    // Opens the display `displayName` (null or empty: $DISPLAY). Returns nullptr and sets
    // `error` when the display cannot be opened or has no XTEST extension.
    static std::unique_ptr<X11Desktop> open(const char* displayName, std::string& error);

    // How long a spare keycode keeps its binding after the last key that used it, in ms. A
    // receiving program looks a key up against the keymap of the moment it handles the event,
    // which can be well after the event arrived; this is the lateness it may have.
    static constexpr int kBindingHoldMs = 1000;

    // Releases every key and button this desktop still holds, waits out the hold of its spare
    // keycode bindings and restores them, then closes the connection.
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
    // Each character is typed with the key, shift level and group that give it on the layout
    // in use (Shift, AltGr and a group switch are pressed around it as needed); virtual keys go
    // through the keysym table (KeyTable.h) to the key that has the keysym unshifted. What the
    // keymap lacks is typed on a spare keycode (one with no keysym) bound to it. Bindings stay
    // after the call: a repeated character reuses its binding, and they are restored once no
    // bound key was used for kBindingHoldMs (checked on every call of this desktop) and when
    // the desktop is destroyed. False when a stroke could not be sent (a virtual key without a
    // keysym, an invalid character, no spare keycode left, a failed keymap change); the other
    // strokes are still sent.
    bool sendKeys(const KeySequence& keys) override;
    // Asks `stopped` every few dozen strokes.
    bool sendKeysUntil(const KeySequence& keys, const std::function<bool()>& stopped) override;
    // True once the connection to the server is gone. Reads what the server sent, so a server
    // that went away is noticed here even when nothing else was asked of it.
    bool connectionLost() override;
    // The connection's socket: readable when the server sends something or goes away.
    int connectionFd() const;
    std::uint32_t timeGetTime() override;
    std::uint64_t steadyNanoseconds() override;
    // May return early when a signal arrives, so a stop request set by a signal handler is
    // seen without waiting out the sleep.
    void Sleep(std::int32_t ms) override;
    void releaseAll() override;
    // The key of the current keymap that has the virtual key's keysym unshifted; false when no
    // key has it (no spare keycode is bound for a held key).
    bool keybd_event(std::uint8_t virtualKey, std::uint32_t flags) override;
    // Restores the keymap at once, without the hold that lets late readers decode what was
    // typed last: for a play the user stopped, whose text is being cut short anyway.
    void restoreKeymapNow() noexcept { restoreAllBindings(false); }

    // The connection, for tests that want to look at the server through the same ordering.
    _XDisplay* display() const { return m_display; }

    // Restores the spare keycode bindings whose hold has passed; true when none is left.
    bool restoreIdleBindings();

  private:
    class LiveKeymap;
    class Typing;
    struct Binding {
        unsigned keycode = 0;
        unsigned long keysym = 0;
        std::uint64_t lastUseNs = 0;
    };

    explicit X11Desktop(_XDisplay* display);

    void pressKey(unsigned keycode);
    void releaseKey(unsigned keycode);
    void pressButton(unsigned button);
    void releaseButton(unsigned button);
    void releaseKeys();
    void releaseHeldByName();
    void turnWheel(unsigned negativeButton, unsigned positiveButton, std::uint32_t data);
    void drainEvents();
    // The one place where spare keycodes get bound (`bindings` gives keycode and keysym).
    bool bindSpareKeycodes(const std::vector<Binding>& bindings);
    // The one place where bindings are undone: each keycode that still holds what this
    // desktop bound gets its empty row back.
    void restoreSpareKeycodes(const std::vector<Binding>& bindings);
    void restoreAllBindings(bool hold = true) noexcept;
    // Notes that the bindings of `keycodes` were used just now.
    void stampBindings(const std::vector<unsigned>& keycodes);
    bool isHeld(unsigned keycode) const;

    _XDisplay* m_display;
    unsigned long m_root = 0;
    int m_screen = 0;
    // Where this desktop last put the cursor, and when (CLOCK_MONOTONIC ns).
    static constexpr std::uint64_t kOwnMoveTrustNs = 1'000'000;
    std::optional<Point> m_movedTo;
    std::uint64_t m_movedAtNs = 0;
    int m_xkbEventBase = -1;
    std::unique_ptr<LiveKeymap> m_keymap;
    // Spare keycodes this desktop has bound and not restored.
    std::vector<Binding> m_bindings;
    // Pressed by this object and not yet released, in pressing order.
    std::vector<unsigned> m_heldKeys;
    std::vector<unsigned> m_heldButtons;
    // Pressed through keybd_event: typing leaves them down. Keycode and virtual key.
    std::vector<std::pair<unsigned, std::uint8_t>> m_keysHeldByName;
    bool m_lost = false;
    // Cleans up after this process if it dies with keys down or bindings in place.
    InjectionGuard m_guard;
};

}  // namespace dolvane
