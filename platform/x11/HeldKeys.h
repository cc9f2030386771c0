#pragma once

#include <optional>

#include "HeldInput.h"

// Xlib's Display, forward-declared so this header needs no X11 header.
struct _XDisplay;

namespace dolvane::x11 {

// The keys of the server's XTEST keyboard as one desktop presses and releases them: the one
// place a key of this program goes down or up, whatever line pressed it. What is down is the
// process's held-input ledger's to know (HeldInput.h), which tells the injection guard first,
// so the key goes up if the process is killed; each press is noted in the injected-key ledger
// too, so a key watch knows it for the program's own and no hotkey.
class HeldKeys {
  public:
    // `owner`: the desktop whose presses these are.
    HeldKeys(_XDisplay* display, HeldInput::Owner owner) : m_display(display), m_owner(owner) {}
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

    // Queued on the connection, not flushed: the caller flushes once its strokes are out.
    // `name`: the virtual key of a hold by name; 0 for typing.
    void press(unsigned keycode, Key name = 0);
    void release(unsigned keycode);
    // The keys typing holds, latest press first; a key held by name stays down.
    void releaseTyped();
    bool isHeld(unsigned keycode) const;
    // The keycode a hold of `name` pressed, while it is down.
    std::optional<unsigned> heldAs(Key name) const;

  private:
    _XDisplay* m_display;
    HeldInput::Owner m_owner;
};

}  // namespace dolvane::x11
