#pragma once

// The sleep of the POSIX desktops (X11, Wayland): until a deadline of CLOCK_MONOTONIC, or until
// a descriptor the sleeper watches becomes readable, whichever comes first.

#include <poll.h>
#include <time.h>

#include <cstdint>

namespace dolvane {

// True when `fd` woke the sleep; false at the deadline, at a signal (one call, not a loop on
// EINTR: a signal ends the sleep early on purpose) or with no descriptor to watch (-1).
inline bool sleepUntilOrReadable(std::uint64_t deadlineNs, int fd) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowNs =
        std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec);
    if (deadlineNs <= nowNs) {
        return false;
    }
    if (fd < 0) {
        const timespec deadline{time_t(deadlineNs / 1'000'000'000u),
                                long(deadlineNs % 1'000'000'000u)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
        return false;
    }
    // ppoll takes a relative time only: measured right before, on the same clock.
    const std::uint64_t left = deadlineNs - nowNs;
    const timespec wait{time_t(left / 1'000'000'000u), long(left % 1'000'000'000u)};
    pollfd watched{fd, POLLIN, 0};
    return ppoll(&watched, 1, &wait, nullptr) > 0;
}

}  // namespace dolvane
