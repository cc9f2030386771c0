#pragma once

#include <windows.h>

namespace dolvane {

// A message-only window of the calling thread: it receives what is posted or sent to it, and any
// message loop of the thread dispatches that to `procedure`, which finds `owner` in the
// window's user data (GWLP_USERDATA). The class `className` is registered on first use.
HWND createMessageWindow(const wchar_t* className, WNDPROC procedure, void* owner);

// Cuts the window off from its owner, whose messages still queued find none, and destroys it.
void destroyMessageWindow(HWND window);

// The owner that createMessageWindow gave `window`, or null once it was cut off.
template <typename Owner>
Owner* messageWindowOwner(HWND window) {
    return reinterpret_cast<Owner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace dolvane
