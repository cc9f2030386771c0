#include "SleepingEventPump.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdint>

namespace dolvane {

void SleepingEventPump::pump(std::uint32_t maxWaitMs) {
    if (m_wakeFd >= 0) {
        pollfd fd{m_wakeFd, POLLIN, 0};
        poll(&fd, 1, static_cast<int>(std::min<std::uint32_t>(maxWaitMs, INT32_MAX)));
        return;
    }
    timespec ts{static_cast<time_t>(maxWaitMs / 1000),
                static_cast<long>(maxWaitMs % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

void SleepingEventPump::pumpUntil(std::uint64_t deadlineNs, std::uint64_t) {
    if (m_wakeFd >= 0) {
        // ppoll takes a relative time only: measure it right before, on the same clock.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const std::uint64_t nowNs =
            static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
        if (deadlineNs <= nowNs) {
            return;
        }
        const std::uint64_t left = deadlineNs - nowNs;
        const timespec timeout{static_cast<time_t>(left / 1'000'000'000u),
                               static_cast<long>(left % 1'000'000'000u)};
        pollfd fd{m_wakeFd, POLLIN, 0};
        ppoll(&fd, 1, &timeout, nullptr);
        return;
    }
    const timespec deadline{static_cast<time_t>(deadlineNs / 1'000'000'000u),
                            static_cast<long>(deadlineNs % 1'000'000'000u)};
    // Absolute: the time spent getting here is not slept again, and there is no rounding.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
}

}  // namespace dolvane
