#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "Input.h"
#include "KeySequence.h"

namespace dolvane {

// Asked between steps of a long action; true ends it early.
using StopCheck = std::function<bool()>;

// The desktop as the player, the hotkeys and the recorder see it. A back-end releases every key
// and button it pressed before it is destroyed, and whenever releaseAll() is called. It tells
// the process's held-input ledger (HeldInput.h) of every press and release, with the virtual key
// of a holdKey() or pressButton(): the player lets go of what its lines left down by it.
class Desktop {
  public:
    virtual ~Desktop() = default;

    // Moves the pointer to `to`. False when the move could not be sent.
    virtual bool moveTo(Point to) = 0;
    // Where the pointer is; nullopt when it cannot be told.
    virtual std::optional<Point> pointerPosition() = 0;
    // False where the system tells no program where the pointer is (Wayland): pointerPosition()
    // is then only where this desktop last moved it.
    virtual bool pointerReadable() { return true; }

    // One press or release of a button, where the pointer is. False when it could not be sent.
    virtual bool pressButton(MouseButton button) = 0;
    virtual bool releaseButton(MouseButton button) = 0;
    // Turns the wheel on `axis` by `notches` (positive away from the user, or to the right). A
    // back-end that turns notch by notch gives up between notches once `stopped` says so or the
    // desktop is lost, as typing does. False when part of it could not be sent.
    virtual bool turnWheel(WheelAxis axis, std::int32_t notches, const StopCheck& stopped = {}) = 0;

    // Holds one key down until releaseKey() or releaseAll(); typing leaves it down. False when
    // the key could not be sent.
    virtual bool holdKey(Key key) = 0;
    virtual bool releaseKey(Key key) = 0;

    // Types a parsed sequence. Every key the sequence leaves down is released before it returns.
    // Gives up between strokes once `stopped` says so, so a stop cuts a long text short within
    // milliseconds; a back-end that types at once need not ask. False when part of it could not
    // be sent.
    virtual bool typeKeys(const KeySequence& keys, const StopCheck& stopped = {}) = 0;

    // A key or mouse button (vk::kLButton, vk::kRButton, vk::kMButton) of the user's, whichever
    // window has the focus.
    virtual KeyState keyState(Key key) = 0;

    // Nanoseconds of a monotonic clock, the clock of the event pump's deadlines. Reading it
    // changes nothing.
    virtual std::uint64_t nowNs() = 0;
    // Blocks the thread until `deadlineNs` of nowNs(), dispatching nothing. May return early (a
    // signal, a wake-up from another thread) so that a stop is not kept waiting: callers loop.
    virtual void sleepUntil(std::uint64_t deadlineNs) = 0;
    // Housekeeping that waits for a quiet moment (the X11 desktop restores the spare keycodes
    // whose hold has passed). The player's waits call it, and an idle window now and then
    // while it returns false: false when something is left for later.
    virtual bool tidyUp() { return true; }
    // A descriptor that becomes readable when tidyUp() must run at once, whatever the program
    // is waiting for: the process that lets go of held input should this one die has died
    // itself, and a new one must take over before a wait goes on. The same descriptor for the
    // desktop's whole life; -1 when there is none.
    virtual int tidyUpFd() const { return -1; }

    // While batching, a back-end may keep the moves, clicks and keys it is given queued until
    // flush(), a call that needs the desktop's answer, or the end of batching, so that lines
    // with no wait between them go out together. The player batches while it plays and flushes
    // before every wait. Outside batching each call is sent before it returns.
    virtual void setBatching(bool) {}
    // Sends what batching queued; with nothing queued, costs nothing.
    virtual void flush() {}

    // Releases every key and mouse button this desktop pressed and has not released.
    virtual void releaseAll() = 0;
    // True once the desktop itself is gone (the X server ended): nothing shown or asked can
    // reach the user any more. A desktop that cannot end under the program says false.
    virtual bool connectionLost() { return false; }
};

}  // namespace dolvane
