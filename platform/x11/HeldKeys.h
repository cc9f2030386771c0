#pragma once

#include <vector>

// Xlib's Display, forward-declared so this header needs no X11 header.
struct _XDisplay;

namespace dolvane {

class InjectionGuard;

namespace x11 {

// Sends one press of `keycode` on the XTEST keyboard, queued and not flushed. The one place a
// key of this program goes down, whatever line pressed it: the injection guard is told first,
// so the key goes up if the process is killed, and the press is noted in the injected-key
// ledger, so a key watch knows it for the program's own and no hotkey.
void pressKey(_XDisplay* display, InjectionGuard& guard, unsigned keycode);

// The keys typing holds down on the server's XTEST keyboard, by keycode, in pressing order;
// each goes down through pressKey.
class HeldKeys {
  public:
    HeldKeys(_XDisplay* display, InjectionGuard& guard) : m_display(display), m_guard(guard) {}
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

    // Queued on the connection, not flushed: the caller flushes once its strokes are out.
    void press(unsigned keycode);
    void release(unsigned keycode);
    // Latest press first.
    void releaseAll();
    bool isHeld(unsigned keycode) const;

  private:
    _XDisplay* m_display;
    InjectionGuard& m_guard;
    std::vector<unsigned> m_keycodes;
};

}  // namespace x11
}  // namespace dolvane
