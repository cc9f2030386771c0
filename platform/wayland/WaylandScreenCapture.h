#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ScreenCapture.h"

namespace dolvane {

// The screen of a wlroots Wayland compositor, read through its screen copy protocol
// (zwlr_screencopy_manager_v1) on a connection of its own: each output the asked rectangle
// touches copies just its part into a shared memory buffer. Positions are the compositor's
// logical layout, as for WaylandDesktop.
//
// On an output with a scale a logical pixel covers several of the output's pixels: it reads as
// the pixel under its centre (at scale 2, the lower right one of its 2x2). A copy waits for the
// output's next frame, so a look costs up to one refresh (16 ms at 60 Hz).
// Rotated or flipped outputs are not read (capture() gives nullopt over them). Not thread-safe.
class WaylandScreenCapture final : public ScreenCapture {
  public:
    // Connects to `displayName` (null or empty: $WAYLAND_DISPLAY); nullptr with `error` set
    // when there is no compositor or it offers no screen copy.
    static std::unique_ptr<WaylandScreenCapture> open(const char* displayName, std::string& error);
    ~WaylandScreenCapture() override;
    WaylandScreenCapture(const WaylandScreenCapture&) = delete;
    WaylandScreenCapture& operator=(const WaylandScreenCapture&) = delete;

    std::optional<Rect> screenArea() override;
    std::optional<PixelView> capture(Rect area) override;

    struct State;

  private:
    explicit WaylandScreenCapture(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}  // namespace dolvane
