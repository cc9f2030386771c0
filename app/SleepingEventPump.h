#pragma once

#include <cstdint>

#include "EventPump.h"

namespace dolvane {

// The command-line tool has no events to dispatch: a wait sleeps, costing no processor time,
// and a signal cuts it short so a stop request is seen at once.
class SleepingEventPump final : public EventPump {
public:
    void pump(std::uint32_t maxWaitMs) override;
    // Deadlines are on CLOCK_MONOTONIC, the clock of the X11 desktop.
    void pumpUntil(std::uint64_t deadlineNs, std::uint64_t nowNs) override;
};

}  // namespace dolvane
