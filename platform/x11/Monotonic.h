#pragma once

#include <time.h>

#include <cerrno>
#include <cstdint>

namespace dolvane::x11 {

// CLOCK_MONOTONIC in nanoseconds: the clock of the desktop, of the binding holds and of the
// command-line tool's event pump.
inline std::uint64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1'000'000'000u + std::uint64_t(ts.tv_nsec);
}

inline timespec monotonicTimespec(std::uint64_t ns) {
    return timespec{static_cast<time_t>(ns / 1'000'000'000u),
                    static_cast<long>(ns % 1'000'000'000u)};
}

// Sleeps until `deadlineNs` of CLOCK_MONOTONIC across signals: a binding's hold must not be cut
// short, or the receiver reads the keymap after it was restored.
inline void sleepThroughUntil(std::uint64_t deadlineNs) {
    const timespec ts = monotonicTimespec(deadlineNs);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace dolvane::x11
