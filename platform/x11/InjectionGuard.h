#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "HeldInput.h"

// Xlib's Display, forward-declared so this header needs no X11 header.
struct _XDisplay;

namespace dolvane {

// Keeps a process that dies without cleaning up (kill -9, a crash) from leaving keys or
// buttons down on the XTEST device, or spare keycodes bound, for good. The server keeps what
// an XTEST client pressed after the client is gone, and nothing in the process can run after
// SIGKILL, so the cleanup lives in a small child process, started by start() or else with the
// first injection: it waits on a socket whose other end only this process holds. A goodbye on
// the socket ends it quietly; the socket closing without one means this process is gone, and
// the child releases every key and button this process pressed and restores every binding it
// left, on a connection of its own, then exits.
//
// A child that dies before its parent (killed by hand, by the out-of-memory killer) would leave
// the process unguarded: its end hangs up the socket, and a new child takes over the same marks.
// The socket keeps one descriptor number across children (watchFd), so the program's waits can
// watch it and replace a child the moment it dies, however long the wait; a press looks at it
// every so often too. The goodbye is sent without SIGPIPE, so a child that is gone by then
// costs nothing.
//
// What was pressed and bound is marked on a page of memory shared with the child, so a key
// costs a store and no system call. The guard mirrors the desktop's part of the held-input
// ledger (HeldInput.h) onto that page: the ledger tells it of every press before it is sent.
// Key and button marks are never cleared: a release the XTEST device does not need is dropped
// by the server, while a cleared mark whose release was still in Xlib's buffer would leave the
// key down.
//
// A server that does not answer (stopped, or spinning in a loop of its own) holds the cleanup
// until it answers again, or goes: what was pressed stays down on it until then anyway.
//
// The child is forked without exec, in whatever state the process is in (the windowed program
// has Qt's threads by then). Until the parent is gone it only reads the socket; after that it
// is a single-threaded process that opens a fresh connection, whose only shared state with
// the parent is malloc, which glibc keeps usable across fork.
class InjectionGuard final : public HeldInput::Mirror {
  public:
    // `displayName`: the display the child connects to. `holdMs`: how long a receiver may
    // still look up a binding after its last key, as the typing waits before restoring.
    InjectionGuard(std::string displayName, int holdMs);
    // Says goodbye and waits for the child.
    ~InjectionGuard();
    InjectionGuard(const InjectionGuard&) = delete;
    InjectionGuard& operator=(const InjectionGuard&) = delete;

    // Called before the key or button goes down.
    void keyPressed(unsigned keycode);
    void buttonPressed(unsigned button);
    // The ledger's side of the same.
    void pressing(HeldInput::Device device, unsigned code) override {
        if (device == HeldInput::Device::Key) {
            keyPressed(code);
        } else {
            buttonPressed(code);
        }
    }
    // Marks stay (see above).
    void released(HeldInput::Device, unsigned) override {}
    // Called before `keycode` is bound to `keysym`; `originalRow` holds its `columns` keysyms
    // from before this process first bound it.
    void bound(unsigned keycode, const unsigned long* originalRow, int columns,
               unsigned long keysym);
    // Called once the restored binding of `keycode` has reached the server.
    void restored(unsigned keycode);

    // Starts the child now, when it is not running yet or has died since; false when it cannot
    // be started. Whether a running child has died is looked at no more often than every
    // kLookIntervalNs, so a press costs no system call.
    bool start();
    // Replaces a child that has died, as start() does, unless none was started yet. Looks at
    // once, whenever it was last looked: for a wait that watchFd() woke.
    void keepAlive();
    // Readable once the running child has died, until keepAlive() replaces it. The same
    // descriptor for the guard's whole life once a child was started; -1 before.
    int watchFd() const { return m_socket; }
    // Leaves the cleanup to the child now, as if this process had died: for a process whose
    // connection was cut from a server that does not answer, whose releases never reached it.
    // The child waits for the server as long as it is there, and is not waited for; no child
    // is started after it.
    void handOver();

    // The child's process id, or -1 before it started.
    pid_t guardPid() const { return m_pid; }

    // The marks shared with the child.
    struct Page;

  private:
    static constexpr std::uint64_t kLookIntervalNs = 100'000'000;

    // True when the child's end of the socket has hung up; it is reaped then. `throttled`:
    // looked at no more often than every kLookIntervalNs.
    bool childGone(bool throttled = true);
    // Puts a descriptor that never becomes readable in place of the socket of a child that
    // could not be replaced, so that nothing that watches it wakes for ever.
    void quietWatchFd();

    std::string m_displayName;
    int m_holdMs;
    Page* m_page = nullptr;
    int m_socket = -1;
    pid_t m_pid = -1;
    bool m_startFailed = false;
    std::uint64_t m_lookedAtNs = 0;  // CLOCK_MONOTONIC
};

namespace x11 {

// Releases every key and button the XTEST device of the display may hold (the server drops a
// release of anything not down) and unbinds the keycodes that carry nothing but one Unicode
// keysym (0x1000000 + code point), the bindings spare-keycode typing makes. `displayName`
// null or empty: $DISPLAY. Returns how many keycodes it unbound, or -1 and `error` when the
// display cannot be opened.
int releaseStuckInput(const char* displayName, std::string& error);

}  // namespace x11

}  // namespace dolvane
