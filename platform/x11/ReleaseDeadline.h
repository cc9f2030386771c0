#pragma once

#include <cstdint>
#include <functional>

#include "HeldInput.h"

// Xlib's Display, forward-declared so this header needs no X11 header.
struct _XDisplay;

namespace dolvane::x11 {

// See dolvane::kReleaseDeadlineMs.
inline constexpr int kReleaseDeadlineMs = dolvane::kReleaseDeadlineMs;

// Runs `step`, which waits on the server of `display`. Xlib waits for an answer without a time
// limit, so when the step has not returned by `deadlineNs` (CLOCK_MONOTONIC), the connection's
// socket is shut down: the wait returns as if the server had gone, and the display counts as
// lost from then on. False when it was cut.
bool withinDeadline(_XDisplay* display, std::uint64_t deadlineNs,
                    const std::function<void()>& step);

}  // namespace dolvane::x11
