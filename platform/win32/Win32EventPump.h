#pragma once

#include <cstdint>

#include "EventPump.h"

namespace dolvane {

// Dispatches the thread's window messages with the W functions (the A ones turn characters
// outside the ANSI code page into '?'). Hook procedures, timers and sent messages run inside.
class Win32EventPump final : public EventPump {
  public:
    // `wakeEvent`: a Win32 event HANDLE that also ends a wait (a stop request from another
    // thread); null for none.
    explicit Win32EventPump(void* wakeEvent = nullptr) : m_wakeEvent(wakeEvent) {}

    // A WM_QUIT is put back for the thread's outer message loop, and the call returns.
    void pump(std::uint32_t maxWaitMs) override;

    // Dispatches what is waiting without blocking; false when WM_QUIT came.
    static bool dispatchPending();

  private:
    void* m_wakeEvent;
};

}  // namespace dolvane
