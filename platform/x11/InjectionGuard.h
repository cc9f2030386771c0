#pragma once

#include <sys/types.h>

#include <string>

// Xlib's Display, forward-declared so this header needs no X11 header.
struct _XDisplay;

namespace dolvane {

// Keeps a process that dies without cleaning up (kill -9, a crash) from leaving keys or
// buttons down on the XTEST device, or spare keycodes bound, for good. The server keeps what
// an XTEST client pressed after the client is gone, and nothing in the process can run after
// SIGKILL, so the cleanup lives in a small child process, started by start() or else with the
// first injection: it waits on a pipe whose write end only this process holds. A goodbye on
// the pipe ends it quietly; the pipe closing without one means this process is gone, and the
// child releases every key and button this process pressed and restores every binding it
// left, on a connection of its own, then exits.
//
// What was pressed and bound is marked on a page of memory shared with the child, so a key
// costs a store and no system call. Key and button marks are never cleared: a release the
// XTEST device does not need is dropped by the server, while a cleared mark whose release was
// still in Xlib's buffer would leave the key down.
//
// The child is forked without exec, in whatever state the process is in (the windowed program
// has Qt's threads by then). Until the parent is gone it only reads the pipe; after that it
// is a single-threaded process that opens a fresh connection, whose only shared state with
// the parent is malloc, which glibc keeps usable across fork.
class InjectionGuard {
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
    // Called before `keycode` is bound to `keysym`; `originalRow` holds its `columns` keysyms
    // from before this process first bound it.
    void bound(unsigned keycode, const unsigned long* originalRow, int columns,
               unsigned long keysym);
    // Called once the restored binding of `keycode` has reached the server.
    void restored(unsigned keycode);

    // Starts the child now, when it is not running yet; false when it cannot be started.
    bool start();

    // The child's process id, or -1 before it started.
    pid_t guardPid() const { return m_pid; }

    // The marks shared with the child.
    struct Page;

  private:
    std::string m_displayName;
    int m_holdMs;
    Page* m_page = nullptr;
    int m_pipe = -1;
    pid_t m_pid = -1;
    bool m_startFailed = false;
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
