#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Desktop.h"
#include "InputCapture.h"
#include "KeyWatch.h"
#include "PointerWatch.h"
#include "ScreenCapture.h"
#include "WindowTargets.h"

namespace dolvane {

// The windowed program's desktop and input capture, from the one back-end of this system
// (DesktopBackendX11.cpp, DesktopBackendWin32.cpp), so main() names no system header.
struct DesktopBackend {
    std::unique_ptr<Desktop> desktop;
    // Never null once the desktop opened: without capture it refuses to start with the reason,
    // so a recording says why it cannot start while play and editing still work.
    std::unique_ptr<InputCapture> capture;
    // The key presses for the hotkeys; never null once the desktop opened.
    std::unique_ptr<KeyWatch> keys;
    // Plays go to a Wayland compositor's own windows too, while recording and the hotkeys
    // still see only X11 (Xwayland) windows.
    bool wayland = false;
    // What the colour and picture waits look at; null when the screen cannot be read (the
    // waits are then passed over, each named once the play is over).
    std::unique_ptr<ScreenCapture> screen;
    // Tells the cursor readout when the pointer moves; null where the system has no such
    // events (the readout polls then).
    std::unique_ptr<PointerWatch> pointer;
    // What 窗口 lines and recordings of window points find windows with, opened at their first
    // need; empty where the desktop cannot find windows.
    std::function<WindowTargets*()> windows;
    // What the user should hear once, besides the session's notices (empty: nothing).
    std::string notice;
};

// Null `desktop`, with `error` saying why, when the desktop cannot be used at all. `backendName`
// is the window's setting (PlaySettings::backend()), where the system has a choice.
DesktopBackend openDesktopBackend(std::string& error, const std::string& backendName = "auto");

// Why there is no desktop to connect to at all (no X display), or empty when there is one. It
// asks no toolkit, so a program can tell before its toolkit needs a display.
std::string desktopUnreachable();

}  // namespace dolvane
