#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace dolvane::x11 {

// One deadline for every wait on the X server at once. Xlib and XCB wait for the server's
// answers without a time limit, in calls that a signal does not cut short (they go back to
// waiting), so a server that stops answering (stopped, or spinning in a loop of its own) would
// hold the program in them for ever: in a sync, in opening a display, in a reply a thread waits
// for. Once the deadline has passed, a thread of the watchdog shuts down every socket of this
// process that is connected to an X server, and keeps doing so for sockets opened later: each
// call waiting on one returns as if the server had gone, and later calls on them return at
// once, so the owner goes on and saves what it holds.
//
// Only for connections whose loss the program survives (CaptureConnection, the desktop and the
// key watch note it and go on; Xlib's default handler would end the process).
class ServerWatchdog {
  public:
    // `graceMs`: how long expireSoon() gives the program.
    explicit ServerWatchdog(int graceMs);
    // Stops the watchdog without cutting anything more.
    ~ServerWatchdog();
    ServerWatchdog(const ServerWatchdog&) = delete;
    ServerWatchdog& operator=(const ServerWatchdog&) = delete;

    // Sets the deadline to `deadlineNs` of CLOCK_MONOTONIC, unless an earlier one is set.
    void expireBy(std::uint64_t deadlineNs);
    // Sets the deadline to the grace from now, unless an earlier one is set.
    void expireSoon();
    // Drops a deadline that has not passed yet: for a program that bounded one step (opening
    // its connections) and goes on.
    void forgetDeadline();
    // The same from a signal handler, for the watchdog of the process, if there is one: a
    // signal that comes while the program waits on a server that does not answer ends the
    // wait within the grace.
    static void expireSoonFromSignal() noexcept;
    // The deadline has passed and the connections were cut.
    bool expired() const { return m_expired.load(); }

  private:
    void run();

    std::uint64_t m_graceNs;
    // Wakes the thread: a new deadline or the end, or a signal (the write of a signal handler).
    int m_wakeFd = -1;
    std::atomic<std::uint64_t> m_deadlineNs;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_expired{false};
    std::thread m_thread;
};

// Shuts down every socket of this process whose peer is an X server (a local socket in
// /tmp/.X11-unix, or a TCP port 6000 to 6063); how many.
int cutServerConnections();

}  // namespace dolvane::x11
