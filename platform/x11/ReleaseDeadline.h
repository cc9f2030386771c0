#pragma once

#include <cstdint>
#include <functional>

// Xlib's Display, forward-declared so this header needs no X11 header.
struct _XDisplay;

namespace dolvane::x11 {

// How long a release may wait on the server, in ms. A server that has not taken a handful of
// releases by then does not answer (stopped, or spinning in a loop of its own); what was
// pressed is the injection guard's to release once it answers again.
inline constexpr int kReleaseDeadlineMs = 3000;

// Runs `step`, which waits on the server of `display`. Xlib waits for an answer without a time
// limit, so when the step has not returned by `deadlineNs` (CLOCK_MONOTONIC), the connection's
// socket is shut down: the wait returns as if the server had gone, and the display counts as
// lost from then on. False when it was cut.
bool withinDeadline(_XDisplay* display, std::uint64_t deadlineNs,
                    const std::function<void()>& step);

}  // namespace dolvane::x11
