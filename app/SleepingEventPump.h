#pragma once

#include <cstdint>

#include "EventPump.h"

namespace dolvane {

// The command-line tool has no events to dispatch: a wait sleeps, costing no processor time,
// and a signal cuts it short so a stop request is seen at once.
class SleepingEventPump final : public EventPump {
public:
    // A wait also ends as soon as `fd` is readable (-1: none), so the caller can look at what
    // arrived there (a key press that stops the play).
    void setWakeFd(int fd) { m_wakeFd = fd; }
    void pump(std::uint32_t maxWaitMs) override;
    // Deadlines are on CLOCK_MONOTONIC, the clock of the X11 desktop.
    void pumpUntil(std::uint64_t deadlineNs, std::uint64_t nowNs) override;

private:
    int m_wakeFd = -1;
};

}  // namespace dolvane
