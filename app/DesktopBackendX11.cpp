#include "DesktopBackend.h"
#include "DisplayOpen.h"
#include "PolledKeyWatch.h"
#include "UnavailableCapture.h"
#include "VirtualKeys.h"
#include "X11Desktop.h"
#include "X11InputCapture.h"
#include "X11KeyWatch.h"
#include "X11PointerWatch.h"
#include "X11ScreenCapture.h"

namespace dolvane {

DesktopBackend openDesktopBackend(std::string& error) {
    DesktopBackend backend;
    backend.desktop = X11Desktop::open(nullptr, error);
    if (!backend.desktop) {
        return backend;
    }
    std::string captureError;
    backend.capture = X11InputCapture::create(nullptr, captureError);
    if (!backend.capture) {
        backend.capture = std::make_unique<UnavailableCapture>(captureError);
    }
    std::string keysError;
    backend.keys = X11KeyWatch::open(nullptr, keysError);
    if (!backend.keys) {
        // A server without XInput 2.2: the key state, looked at often, still gives presses,
        // only a tap between two looks is lost and the program's own keys are not told apart.
        backend.keys = std::make_unique<PolledKeyWatch>(
            *backend.desktop, std::vector<int>{vk::kF9, vk::kF5, vk::kF2, vk::kEscape});
    }
    std::string screenError;
    backend.screen = X11ScreenCapture::open(nullptr, screenError);
    // Without XInput 2.2 the cursor readout looks every 10 ms instead.
    std::string pointerError;
    backend.pointer = X11PointerWatch::open(nullptr, pointerError);
    return backend;
}

std::string desktopUnreachable() {
    return x11::checkDisplay(nullptr);
}

}  // namespace dolvane
