#include "Win32EventPump.h"

#include "Win32Api.h"

namespace dolvane {

bool Win32EventPump::dispatchPending() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

void Win32EventPump::pump(std::uint32_t maxWaitMs) {
    if (maxWaitMs > 0) {
        HANDLE wake = static_cast<HANDLE>(m_wakeEvent);
        // MWMO_INPUTAVAILABLE: also wake for messages that arrived before this call, which a
        // plain wait counts as already seen. Sent messages (hook calls among them) are handled
        // inside the wait itself.
        MsgWaitForMultipleObjectsEx(wake != nullptr ? 1 : 0, wake != nullptr ? &wake : nullptr,
                                    maxWaitMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    dispatchPending();
}

}  // namespace dolvane
