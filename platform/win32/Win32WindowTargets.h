#pragma once

#include "WindowTargets.h"

namespace dolvane {

// The top-level windows of the Windows desktop: the visible, unowned ones with a title, in
// front-to-back order (EnumWindows), brought to the front with SetForegroundWindow. Points are
// physical pixels, as the program is aware of each monitor's DPI, so a monitor left of or above
// the primary one gives negative points.
class Win32WindowTargets final : public WindowTargets {
  public:
    std::vector<TargetWindow> find(std::string_view titlePart) override;
    // Windows lets a program bring a window to the front only in some cases (the user's last
    // input went to it, it is the foreground program, ...). When it refuses, the window is
    // restored and raised as far as it allows, and false says so; its points are right even
    // then.
    bool activate(const TargetWindow& window) override;
    std::optional<Rect> clientArea(const TargetWindow& window) override;
    std::optional<TargetWindow> windowAt(Point point) override;
};

}  // namespace dolvane
