#include "DesktopBackend.h"
#include "PolledKeyWatch.h"
#include "VirtualKeys.h"
#include "Win32Desktop.h"
#include "Win32HookApi.h"
#include "Win32InputCapture.h"
#include "Win32ScreenCapture.h"
#include "Win32WindowTargets.h"

namespace dolvane {

DesktopBackend openDesktopBackend(std::string&, const std::string&) {
    // The Windows desktop is always there; the capture reports its own failures when a
    // recording starts. DOLVANE_CAPTURE picks the capture's path, as for the command-line tool.
    const Win32HookOptions options = hookOptionsFromEnvironment();
    DesktopBackend backend;
    backend.desktop = std::make_unique<Win32Desktop>();
    backend.capture = std::make_unique<Win32InputCapture>(std::make_unique<Win32HookApi>(options));
    // The key state's pressed-since-the-last-look bit catches a tap between two looks; the
    // desktop notes its own presses by virtual key, so a script typing {F9} is no hotkey.
    backend.keys = std::make_unique<PolledKeyWatch>(
        *backend.desktop, std::vector<int>{vk::kF9, vk::kF5, vk::kF2, vk::kEscape}, true);
    backend.screen = std::make_unique<Win32ScreenCapture>();
    backend.windows = [windows = std::make_shared<Win32WindowTargets>()]() -> WindowTargets* {
        return windows.get();
    };
    return backend;
}

std::string desktopUnreachable() {
    return {};
}

}  // namespace dolvane
