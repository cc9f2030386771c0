#pragma once

#include <cstdint>
#include <vector>

#include "KeyTable.h"

// Xlib's Display, forward-declared so this header needs no X11 header.
struct _XDisplay;

namespace dolvane {

class InjectionGuard;

namespace x11 {

class HeldKeys;
class LiveKeymap;

// How long the keymap stays as it is after the last key typed, in ms: a spare keycode keeps its
// binding, and no other is bound or restored. A receiving program looks a key up against the
// keymap of the moment it handles the event, which can be well after the event arrived; this is
// the lateness it may have. Any change matters, not only one of the key's own binding: a
// program that has not looked a key up yet (Xlib loads its keymap at its first lookup) reads the
// whole keymap when it handles its first key and asks to be told of changes only once it has
// worked through what it had read by then. A change in between is never told to it, and every
// key typed on that change reached it as nothing (a text's second and third lines, in an eighth
// of the plays).
inline constexpr int kBindingHoldMs = 1000;

// The spare keycodes (keycodes without keysyms) that typing binds to the keysyms the keymap
// lacks, for as long as a receiver may still decode a key typed on them. Bindings stay after
// the text that made them, so a repeated character reuses its key; they go back together once
// no key was typed for kBindingHoldMs and no key on them is held (restoreIdle), or when the
// owner ends (restoreAll). Each binding and each restore is told to the injection guard, which puts
// the keycodes back if the process dies with them bound.
class SpareKeycodes {
  public:
    struct Binding {
        unsigned keycode = 0;
        Keysym keysym = 0;
        // When a key on it was last used, on the monotonic clock in ns.
        std::uint64_t lastUseNs = 0;
    };

    // `keymap` is invalidated by every change made here; keys `held` keep their bindings.
    SpareKeycodes(_XDisplay* display, LiveKeymap& keymap, InjectionGuard& guard,
                  const HeldKeys& held)
        : m_display(display), m_keymap(keymap), m_guard(guard), m_held(held) {}
    SpareKeycodes(const SpareKeycodes&) = delete;
    SpareKeycodes& operator=(const SpareKeycodes&) = delete;

    // The bindings in place, oldest first.
    const std::vector<Binding>& bindings() const { return m_bindings; }
    bool isBound(unsigned keycode) const;
    // When a binding last used at `lastUseNs` may be taken over or restored.
    static std::uint64_t holdEndNs(std::uint64_t lastUseNs);

    // The one place where spare keycodes get bound: each keysym of `bindings` on its keycode,
    // or on another spare one where another program took that keycode meanwhile. They count as
    // used now. Returns how many were bound (none when no spare keycode is left), or -1 when
    // the server refused the change.
    //
    // Other programs that type this way on the same server (another Dolvane play) take spare
    // keycodes too, and one that bound a keycode a moment after another would swap their
    // characters. So the look at the keymap and the change that takes a keycode are one step,
    // under a server grab, taken by every Dolvane process for it: a keycode is taken only while
    // it has no keysym at all, or still holds this process's own binding.
    int bind(const std::vector<Binding>& bindings);
    // Notes that the bindings of `keycodes` were used just now.
    void stamp(const std::vector<unsigned>& keycodes);
    // Notes that keys of this program were sent to the server just now.
    void keysSent();
    // When the keymap may change: kBindingHoldMs after the last key sent.
    std::uint64_t settledNs() const;
    // Restores every binding once the hold of the last key typed has passed and no held key is
    // on one; true when no binding is left.
    bool restoreIdle();
    // Restores every binding; with `hold`, first waits out the hold of the last key typed.
    void restoreAll(bool hold) noexcept;

  private:
    // The one place where bindings are undone: each keycode that still holds what was bound
    // gets its empty row back.
    void restore(const std::vector<Binding>& bindings);

    _XDisplay* m_display;
    LiveKeymap& m_keymap;
    InjectionGuard& m_guard;
    const HeldKeys& m_held;
    std::vector<Binding> m_bindings;
    std::uint64_t m_lastKeyNs = 0;
};

}  // namespace x11
}  // namespace dolvane
