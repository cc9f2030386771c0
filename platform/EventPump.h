#pragma once

#include <cstdint>

namespace dolvane {

// What a wait does with its time: dispatch the program's pending events.
class EventPump {
  public:
    virtual ~EventPump() = default;
    // Dispatches pending events, waiting at most `maxWaitMs` for one to arrive. Returns early
    // once events were handled; never spins.
    virtual void pump(std::uint32_t maxWaitMs) = 0;
    // As pump(), until the absolute `deadlineNs` of the desktop's nowNs() clock;
    // `nowNs` is that clock now. A pump that can sleep to an absolute deadline overrides this:
    // rounding each slice to whole milliseconds is what makes waits uneven.
    virtual void pumpUntil(std::uint64_t deadlineNs, std::uint64_t nowNs) {
        const std::uint64_t left = deadlineNs > nowNs ? deadlineNs - nowNs : 0;
        const std::uint64_t ms = (left + 999'999u) / 1'000'000u;
        pump(ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ms));
    }
};

}  // namespace dolvane
