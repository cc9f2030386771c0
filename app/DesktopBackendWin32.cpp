#include "DesktopBackend.h"
#include "PolledKeyWatch.h"
#include "VirtualKeys.h"
#include "Win32Desktop.h"
#include "Win32HookApi.h"
#include "Win32InputCapture.h"
#include "Win32RawInput.h"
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
    // The hotkeys and the cursor readout wake only for input. The desktop notes its own
    // presses by virtual key, so a script typing {F9} is no hotkey.
    const std::vector<int> hotkeys{vk::kF9, vk::kF5, vk::kF2, vk::kEscape};
    std::string refused;
    Win32RawInputWatches watches = openRawInputWatches(hotkeys, refused);
    backend.keys = std::move(watches.keys);
    backend.pointer = std::move(watches.pointer);
    if (!backend.keys) {
        // Without raw input the key state is polled: its pressed-since-the-last-look bit
        // catches a tap between two looks.
        backend.keys = std::make_unique<PolledKeyWatch>(*backend.desktop, hotkeys, true);
    }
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
