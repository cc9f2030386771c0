#include "SleepingEventPump.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace dolvane {

bool SleepingEventPump::pollWatched(const timespec& timeout) {
    pollfd fds[4];
    nfds_t count = 0;
    for (int fd : m_fds) {
        if (fd >= 0) {
            fds[count++] = pollfd{fd, POLLIN, 0};
        }
    }
    if (count == 0) {
        return false;
    }
    ppoll(fds, count, &timeout, nullptr);
    return true;
}

void SleepingEventPump::pump(std::uint32_t maxWaitMs) {
    const timespec wait{static_cast<time_t>(maxWaitMs / 1000),
                        static_cast<long>(maxWaitMs % 1000) * 1000000L};
    if (!pollWatched(wait)) {
        nanosleep(&wait, nullptr);
    }
}

void SleepingEventPump::pumpUntil(std::uint64_t deadlineNs, std::uint64_t) {
    if (std::any_of(std::begin(m_fds), std::end(m_fds), [](int fd) { return fd >= 0; })) {
        // ppoll takes a relative time only: measure it right before, on the same clock.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const std::uint64_t nowNs =
            std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec);
        if (deadlineNs <= nowNs) {
            return;
        }
        const std::uint64_t left = deadlineNs - nowNs;
        pollWatched(timespec{static_cast<time_t>(left / 1'000'000'000u),
                             static_cast<long>(left % 1'000'000'000u)});
        return;
    }
    const timespec deadline{static_cast<time_t>(deadlineNs / 1'000'000'000u),
                            static_cast<long>(deadlineNs % 1'000'000'000u)};
    // Absolute: the time spent getting here is not slept again, and there is no rounding.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
}

}  // namespace dolvane
