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
};

}  // namespace dolvane
