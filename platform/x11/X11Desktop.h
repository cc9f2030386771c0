#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Desktop.h"
#include "InjectionGuard.h"
#include "SpareKeycodes.h"

// Xlib's Display, forward-declared so this header needs no X11 header.
struct _XDisplay;

namespace dolvane {

namespace x11 {
class HeldKeys;
class LiveKeymap;
}  // namespace x11

// The desktop of an X server, driven through XTEST on a connection of its own (never Qt's),
// so its requests keep their order and a pointer query sees every earlier move. Positions are
// root-window coordinates of the display's default screen (screen 0 unless the display name
// picks another).
//
// Not thread-safe: one thread uses it, as everything in Dolvane runs on the UI thread. A lost
// X connection does not end the process: every later call does nothing, and connectionLost()
// says so, so the owner can save what it holds and report.
class X11Desktop final : public Desktop {
  public:
    // Opens the display `displayName` (null or empty: $DISPLAY). Returns nullptr and sets
    // `error` when the display cannot be opened or has no XTEST or XKB extension.
    static std::unique_ptr<X11Desktop> open(const char* displayName, std::string& error);

    // See x11::kBindingHoldMs.
    static constexpr int kBindingHoldMs = x11::kBindingHoldMs;

    // Releases every key and button this desktop still holds, waits out the hold of its spare
    // keycode bindings and restores them, then closes the connection. A server that does not
    // answer holds it up to x11::kReleaseDeadlineMs after the hold; what it then still holds
    // is left to the injection guard.
    ~X11Desktop() override;
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    // Clamped to the screen.
    bool moveTo(Point to) override;
    std::optional<Point> pointerPosition() override;
    bool pressButton(MouseButton button) override;
    bool releaseButton(MouseButton button) override;
    // Notch by notch, flushed one at a time; asks `stopped` every few dozen notches.
    bool turnWheel(WheelAxis axis, std::int32_t notches, const StopCheck& stopped = {}) override;
    // The key of the current keymap that has the virtual key's keysym unshifted; false when no
    // key has it (no spare keycode is bound for a held key).
    bool holdKey(Key key) override;
    bool releaseKey(Key key) override;
    // Types as x11::Typing does. The spare keycode bindings stay after the call: a repeated
    // character reuses its binding, and they are restored once no key was typed for
    // kBindingHoldMs (see tidyUp) and when the desktop is destroyed. A text that needs new
    // bindings waits until kBindingHoldMs after the keys typed before it.
    bool typeKeys(const KeySequence& keys, const StopCheck& stopped = {}) override;
    // Keys and buttons of the whole server, whoever pressed them. VK_SHIFT, VK_CONTROL and
    // VK_MENU match either side; VK_LSHIFT and the other sided keys only their own side.
    KeyState keyState(Key key) override;
    // CLOCK_MONOTONIC.
    std::uint64_t nowNs() override;
    // May return early when a signal arrives, so a stop request set by a signal handler is
    // seen without waiting out the sleep. An injection guard that dies meanwhile is replaced
    // at once.
    void sleepUntil(std::uint64_t deadlineNs) override;
    // Restores the spare keycode bindings once their hold has passed; false while some are
    // still held. Starts a new injection guard when the one running has died.
    bool tidyUp() override;
    // Readable when the injection guard has died.
    int tidyUpFd() const override { return m_guard.watchFd(); }
    // While batching, moves, clicks and held keys stay in Xlib's buffer, which sends itself
    // when full, and every kMaxRequestsAhead requests the server is let catch up; typing and
    // wheel turns send their own.
    void setBatching(bool on) override;
    void flush() override;
    // Waits at most x11::kReleaseDeadlineMs for the server to take the releases; one that has
    // not by then counts as lost, and the injection guard lets go of everything this desktop
    // pressed once the server answers again.
    void releaseAll() override;
    // True once the connection to the server is gone. Reads what the server sent, so a server
    // that went away is noticed here even when nothing else was asked of it.
    bool connectionLost() override;

    // The connection's socket: readable when the server sends something or goes away.
    int connectionFd() const;
    // Forks the injection guard now rather than at the first press or binding: for a program
    // that is about to wait anyway (a window at its start, a play at its first wait), where a
    // fork of some milliseconds would otherwise make a press land late against the lines after
    // it, which keep their schedule.
    void startGuard();
    // Restores the keymap at once, without the hold that lets late readers decode what was
    // typed last: for a play the user stopped, whose text is being cut short anyway.
    void restoreKeymapNow() noexcept;

    // The connection, for tests that want to look at the server through the same ordering.
    _XDisplay* display() const { return m_display; }

  private:
    explicit X11Desktop(_XDisplay* display);

    // X button numbers: 1 left, 2 middle, 3 right, 4 to 7 the wheels.
    // `name`: the virtual key of a button a line holds; 0 for a wheel's.
    void pressXButton(unsigned button, Key name);
    void releaseXButton(unsigned button);
    // Notes a request in the buffer; sends it unless batching.
    void queued();
    void drainEvents();
    // Restores the bindings whose hold has passed; true when none is left.
    bool restoreIdleBindings();
    // The key of the current keymap that has the virtual key's keysym unshifted.
    std::optional<unsigned> keycodeOf(Key key);

    _XDisplay* m_display;
    unsigned long m_root = 0;
    int m_screen = 0;
    // Where this desktop last put the pointer, and when (CLOCK_MONOTONIC ns).
    static constexpr std::uint64_t kOwnMoveTrustNs = 1'000'000;
    std::optional<Point> m_movedTo;
    std::uint64_t m_movedAtNs = 0;
    int m_xkbEventBase = -1;
    // Cleans up after this process if it dies with keys down or bindings in place.
    InjectionGuard m_guard;
    std::unique_ptr<x11::LiveKeymap> m_keymap;
    // Where keys go down and up; what is down is the held-input ledger's to know.
    std::unique_ptr<x11::HeldKeys> m_heldKeys;
    std::unique_ptr<x11::SpareKeycodes> m_spareKeycodes;
    bool m_lost = false;
    bool m_batching = false;
    bool m_queued = false;  // requests of queued() not flushed yet
    // A play without waits queues requests far faster than the server takes them (a move
    // costs the server 10 to 30 µs while a client watches motion, the player well under one):
    // left alone, the socket held some 2,700 moves, and the pointer went on moving for up to
    // 100 ms after the user's Esc had stopped the play. So a batch lets the server catch up (a
    // round trip) every kMaxRequestsAhead requests, which bounds what follows a stop to a few
    // milliseconds, while the server stays the bottleneck (measured: 6 ms at most; a round
    // trip every 256 requests cost a third more processor time under load).
    static constexpr unsigned long kMaxRequestsAhead = 512;
    unsigned long m_syncedRequest = 0;  // the first request after the last round trip
};

}  // namespace dolvane
