#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Input.h"
#include "ScreenCapture.h"

namespace dolvane {

// A top-level window of the desktop, as a script that follows a window names it.
struct TargetWindow {
    std::uint64_t id = 0;  // the desktop's own handle for it
    std::string title;     // UTF-8
    bool operator==(const TargetWindow&) const = default;
};

// The desktop's top-level windows: found by a part of their title, brought to the front, and
// measured, so that points can be read relative to a window's client area (the window without
// the frame its window manager or system draws around it).
class WindowTargets {
  public:
    virtual ~WindowTargets() = default;

    // The windows the user can see whose title contains `titlePart` (compared as UTF-8 bytes, so
    // exactly as written), the one in front first. An empty part matches every window.
    virtual std::vector<TargetWindow> find(std::string_view titlePart) = 0;

    // Brings `window` to the front and gives it the focus. False when it is gone or the desktop
    // refused.
    virtual bool activate(const TargetWindow& window) = 0;

    // Where `window`'s client area is on the screen; nullopt once the window is gone.
    virtual std::optional<Rect> clientArea(const TargetWindow& window) = 0;

    // The top-level window the user sees at `point`; nullopt over the desktop's background.
    virtual std::optional<TargetWindow> windowAt(Point point) = 0;
};

}  // namespace dolvane
