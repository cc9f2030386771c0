#include "BackendChoice.h"
#include "DesktopBackend.h"
#include "DisplayOpen.h"
#include "PolledKeyWatch.h"
#include "SwayWindows.h"
#include "UnavailableCapture.h"
#include "VirtualKeys.h"
#include "X11Desktop.h"
#include "X11InputCapture.h"
#include "X11KeyWatch.h"
#include "X11PointerWatch.h"
#include "X11WindowTargets.h"

namespace dolvane {

DesktopBackend openDesktopBackend(std::string& error, const std::string& backendName) {
    DesktopBackend backend;
    // Plays as dolvane-cli play does: on a wlroots compositor when there is one. The window
    // itself, its recording and its hotkeys stay on X11 (Xwayland).
    BackendRequest request = BackendRequest::Automatic;
    parseBackendRequest(backendName, request);
    ChosenDesktop chosen = chooseDesktop(request);
    if (!chosen.desktop && request != BackendRequest::Automatic) {
        // The window must still open, or the setting could not be changed back.
        backend.notice = chosen.error + "; playing on the desktop this session offers instead";
        chosen = chooseDesktop(BackendRequest::Automatic);
    }
    backend.desktop = std::move(chosen.desktop);
    backend.wayland = chosen.wayland;
    if (!backend.desktop) {
        error = chosen.error;
        return backend;
    }
    if (auto* x11 = dynamic_cast<X11Desktop*>(backend.desktop.get())) {
        // The window starts once and then waits for the user: its guard's fork costs nothing
        // there, and no first press of a play waits for it.
        x11->startGuard();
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
    // The screen of the desktop the plays go to: without it the colour and picture waits are
    // passed over, each named.
    std::string screenError;
    backend.screen = openScreen(chosen, screenError);
    // Without XInput 2.2 the cursor readout looks every 10 ms instead.
    std::string pointerError;
    backend.pointer = X11PointerWatch::open(nullptr, pointerError);
    // The windows of the desktop the plays go to: X11's, or on Wayland sway's, the one
    // compositor that tells where windows are. One connection for the plays and recordings.
    auto opened = std::make_shared<std::unique_ptr<WindowTargets>>();
    backend.windows = [opened, wayland = backend.wayland]() -> WindowTargets* {
        std::string ignored;
        if (!*opened) {
            if (wayland) {
                *opened = SwayWindows::open(ignored);
            } else {
                *opened = X11WindowTargets::open(nullptr, ignored);
            }
        }
        return opened->get();
    };
    return backend;
}

std::string desktopUnreachable() {
    return x11::checkDisplay(nullptr);
}

}  // namespace dolvane
