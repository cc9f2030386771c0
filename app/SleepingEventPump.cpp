#include "SleepingEventPump.h"

#include <time.h>

namespace dolvane {

void SleepingEventPump::pump(std::uint32_t maxWaitMs) {
    timespec ts{static_cast<time_t>(maxWaitMs / 1000),
                static_cast<long>(maxWaitMs % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

void SleepingEventPump::pumpUntil(std::uint64_t deadlineNs, std::uint64_t) {
    const timespec deadline{static_cast<time_t>(deadlineNs / 1'000'000'000u),
                            static_cast<long>(deadlineNs % 1'000'000'000u)};
    // Absolute: the time spent getting here is not slept again, and there is no rounding.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
}

}  // namespace dolvane
