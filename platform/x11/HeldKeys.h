#pragma once

#include <vector>

// Xlib's Display, forward-declared so this header needs no X11 header.
struct _XDisplay;

namespace dolvane {

class InjectionGuard;

namespace x11 {

// The keys this program holds down on the server's XTEST keyboard, by keycode, in pressing
// order. Every press tells the injection guard first and notes itself in the injected-key
// ledger, so a key watch knows it for the program's own.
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
