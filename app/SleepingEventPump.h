#pragma once

#include <cstdint>
#include <ctime>

#include "EventPump.h"

namespace dolvane {

// The command-line tool has no events to dispatch: a wait sleeps, costing no processor time,
// and a signal cuts it short so a stop request is seen at once.
class SleepingEventPump final : public EventPump {
  public:
    // A wait also ends as soon as `fd` is readable (-1: none), so the caller can look at what
    // arrived there (a key press that stops the play).
    void setWakeFd(int fd) { m_fds[0] = fd; }
    // Also ends a wait early when `fd` becomes readable (a server that sent something or went
    // away), so whoever checks for a stop sees it during the wait; -1 watches nothing.
    void watch(int fd) { m_fds[1] = fd; }
    // Also ends a wait as soon as `fd` is readable: a pipe that a signal handler writes to, so
    // that a signal that comes between the caller's last look and the wait still cuts it short.
    void watchSignals(int fd) { m_fds[2] = fd; }
    // Also ends a wait as soon as `fd` is readable: the desktop's tidyUpFd(), so that the
    // player's wait tidies up at once and goes on.
    void watchTidyUp(int fd) { m_fds[3] = fd; }
    void pump(std::uint32_t maxWaitMs) override;
    // Deadlines are on CLOCK_MONOTONIC, the clock of the X11 desktop.
    void pumpUntil(std::uint64_t deadlineNs, std::uint64_t nowNs) override;

  private:
    // Waits on the watched descriptors for at most `timeout`; false when none is watched.
    bool pollWatched(const ::timespec& timeout);

    int m_fds[4] = {-1, -1, -1, -1};
};

}  // namespace dolvane
