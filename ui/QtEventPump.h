#pragma once

#include "EventPump.h"

namespace dolvane {

// A player's wait on the Qt event loop: sleeps in the event dispatcher until an event or the
// deadline comes, so a waiting play costs next to no processor time.
class QtEventPump final : public EventPump {
  public:
    void pump(std::uint32_t maxWaitMs) override;
};

}  // namespace dolvane
