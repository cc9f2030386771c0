#pragma once

#include <optional>

#include "Input.h"
#include "ScreenCapture.h"

namespace dolvane {

// What the tools that make wait lines read off the screen (dolvane-cli pick and snap, the
// editor's 加入等色 and 加入等图…).

// The colour (0xRRGGBB) at `point`; nullopt when the point is off the screen or the screen
// cannot be read.
std::optional<Rgb> colourAt(ScreenCapture& screen, Point point);

// An opaque copy of `area` (0xFFRRGGBB); nullopt unless it lies wholly on the screen and could
// be read.
std::optional<Picture> pictureOf(ScreenCapture& screen, Rect area);

// The `width` x `height` rectangle around `centre` (its centre pixel as 找图 counts it), moved
// to lie inside `screen` where it would reach past an edge; nullopt when it is larger than the
// screen.
std::optional<Rect> areaAround(Point centre, std::int32_t width, std::int32_t height,
                               const Rect& screen);

}  // namespace dolvane
