#pragma once

#include <memory>
#include <string>

#include "WindowTargets.h"

struct _XDisplay;

namespace dolvane {

// The top-level windows of an X server, on a connection of its own. With a window manager they
// are its clients (_NET_CLIENT_LIST_STACKING, else _NET_CLIENT_LIST), titled by _NET_WM_NAME or
// else WM_NAME, and activated through _NET_ACTIVE_WINDOW as a pager would; without one they are
// the root's mapped children, raised and focused directly. A client area is the client window
// itself, which a reparenting window manager frames from outside; a window that draws its own
// frame and shadow says how wide they are in _GTK_FRAME_EXTENTS, which is taken off.
// Not thread-safe.
class X11WindowTargets final : public WindowTargets {
  public:
    // Opens the display `displayName` (null or empty: $DISPLAY); nullptr with `error` set when it
    // cannot be opened.
    static std::unique_ptr<X11WindowTargets> open(const char* displayName, std::string& error);
    ~X11WindowTargets() override;
    X11WindowTargets(const X11WindowTargets&) = delete;
    X11WindowTargets& operator=(const X11WindowTargets&) = delete;

    std::vector<TargetWindow> find(std::string_view titlePart) override;
    bool activate(const TargetWindow& window) override;
    std::optional<Rect> clientArea(const TargetWindow& window) override;
    std::optional<TargetWindow> windowAt(Point point) override;

  private:
    struct State;
    explicit X11WindowTargets(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}  // namespace dolvane
