/*
 * Reads single colours and rectangular copies off a ScreenCapture, and places a fixed-size
 * rectangle around a point. colourAt goes through pictureOf with a 1x1 area, so both use the same
 * on-screen check and capture; areaAround reads no pixels.
 */
#include "ScreenGrab.h"

#include <algorithm>
#include <cstdint>

namespace dolvane {

namespace {

bool inside(const Rect& area, const Rect& screen) {
    // The right and bottom edges are summed in 64 bits, so an x or width near the 32-bit limit
    // cannot wrap round and pass.
    return area.x >= screen.x && area.y >= screen.y &&
           std::int64_t{area.x} + area.width <= std::int64_t{screen.x} + screen.width &&
           std::int64_t{area.y} + area.height <= std::int64_t{screen.y} + screen.height;
}

}  // namespace

std::optional<Rgb> colourAt(ScreenCapture& screen, Point point) {
    const auto pixels = pictureOf(screen, Rect{point.x, point.y, 1, 1});
    if (!pixels) {
        return std::nullopt;
    }
    // pictureOf sets alpha to FF; the mask drops it again to give 0xRRGGBB.
    return pixels->pixels.front() & 0xFFFFFFu;
}

std::optional<Picture> pictureOf(ScreenCapture& screen, Rect area) {
    const auto whole = screen.screenArea();
    if (area.width <= 0 || area.height <= 0 || !whole || !inside(area, *whole)) {
        return std::nullopt;
    }
    const auto pixels = screen.capture(area);
    if (!pixels) {
        return std::nullopt;
    }
    Picture picture;
    picture.width = pixels->width;
    picture.height = pixels->height;
    picture.pixels.reserve(std::size_t(picture.width) * std::size_t(picture.height));
    for (std::int32_t y = 0; y < picture.height; ++y) {
        for (std::int32_t x = 0; x < picture.width; ++x) {
            picture.pixels.push_back(pixels->at(x, y) | 0xFF000000u);
        }
    }
    return picture;
}

std::optional<Rect> areaAround(Point centre, std::int32_t width, std::int32_t height,
                               const Rect& screen) {
    if (width <= 0 || height <= 0 || width > screen.width || height > screen.height) {
        return std::nullopt;
    }
    const auto place = [](std::int64_t centre, std::int32_t size, std::int32_t low,
                          std::int32_t length) {
        // start lies half the size, rounded down, before the centre: centre 100 and width 11 give
        // 95, so 100 is the middle pixel. The clamp keeps it within [low, low + length - size]:
        // centre 1918, width 10, screen at 0 of width 1920 gives 1913, moved back to 1910.
        const std::int64_t start = centre - size / 2;
        return std::int32_t(
            std::clamp<std::int64_t>(start, low, std::int64_t{low} + length - size));
    };
    return Rect{place(centre.x, width, screen.x, screen.width),
                place(centre.y, height, screen.y, screen.height), width, height};
}

}  // namespace dolvane
