#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ScreenCapture.h"

struct _XDisplay;

namespace dolvane {

// The screen of an X server, read on a connection of its own: through a shared memory segment
// (MIT-SHM, one copy inside the server and none over the socket) where the server is on this
// machine and offers it, else with plain GetImage requests. Only the rectangle asked for is read.
// Not thread-safe.
class X11ScreenCapture final : public ScreenCapture {
  public:
    // Opens the display `displayName` (null or empty: $DISPLAY); nullptr with `error` set when it
    // cannot be opened.
    static std::unique_ptr<X11ScreenCapture> open(const char* displayName, std::string& error);
    ~X11ScreenCapture() override;
    X11ScreenCapture(const X11ScreenCapture&) = delete;
    X11ScreenCapture& operator=(const X11ScreenCapture&) = delete;

    std::optional<Rect> screenArea() override;
    std::optional<PixelView> capture(Rect area) override;

    // Whether the shared memory way is in use (for the benchmark's report).
    bool sharedMemory() const;

  private:
    struct State;
    explicit X11ScreenCapture(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}  // namespace dolvane
