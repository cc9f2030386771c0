#include "SleepingEventPump.h"

#include <time.h>

namespace dolvane {

void SleepingEventPump::pump(std::uint32_t maxWaitMs) {
    timespec ts{static_cast<time_t>(maxWaitMs / 1000),
                static_cast<long>(maxWaitMs % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

}  // namespace dolvane
