#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace dolvane {

// A rectangle of the desktop, in pixels (see Point).
struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const Rect&) const = default;
};

// A colour as 0xRRGGBB; a picture's pixels carry their alpha in the top byte (0xAARRGGBB).
using Rgb = std::uint32_t;

// Pixels that someone else owns, row after row; `stride` counts pixels from one row to the next.
struct PixelView {
    const std::uint32_t* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;
    std::uint32_t at(std::int32_t x, std::int32_t y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) +
                      static_cast<std::size_t>(x)];
    }
};

// Pixels of its own: a picture read from a file, or a copy of the screen.
struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, row after row
    PixelView view() const { return {pixels.data(), width, height, width}; }
};

// What is shown on the screen, for the waits on a colour or a picture.
class ScreenCapture {
  public:
    virtual ~ScreenCapture() = default;

    // The whole screen, the area capture() can read; nullopt when it cannot be told.
    virtual std::optional<Rect> screenArea() = 0;

    // The pixels of `area` (inside screenArea()) as 0x..RRGGBB (the top byte means nothing),
    // valid until the next capture; nullopt when they could not be read.
    virtual std::optional<PixelView> capture(Rect area) = 0;
};

}  // namespace dolvane
