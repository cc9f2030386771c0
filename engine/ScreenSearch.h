#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Input.h"
#include "ScreenCapture.h"
#include "ScreenWait.h"

namespace dolvane {

// Whether `a` and `b` differ by at most `tolerance` on each of red, green and blue.
inline bool colourMatches(Rgb a, Rgb b, std::int32_t tolerance) {
    if (tolerance == 0) {
        return ((a ^ b) & 0xFFFFFFu) == 0;
    }
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) {
            return false;
        }
    }
    return true;
}

// Finds a picture in screen pixels. Fully transparent pixels of the picture match anything; the
// others match a screen pixel within the tolerance on each channel.
//
// The search is exact and fast enough to poll a full screen: the picture's rarest colours (a few
// anchor pixels, spread over the picture) are checked first at each place, so nearly every place
// is turned down after one or two reads of the screen; only the places that pass every anchor
// get the full compare, which stops at its first pixel out of tolerance. A screen is mostly
// flat colour and text, so a place that passes the rarest anchors is nearly always the picture.
class PictureSearch {
  public:
    PictureSearch(const Picture& picture, std::int32_t tolerance);

    // The top left of the best match in `screen` (in the view's coordinates): the place with the
    // smallest sum of differences, the topmost and then leftmost of equals. nullopt: none.
    std::optional<Point> find(const PixelView& screen) const;

  private:
    struct Pixel {
        std::int32_t x;
        std::int32_t y;
        Rgb rgb;
    };
    // The sum of differences over every opaque pixel of the picture at (x, y), or nullopt when a
    // pixel is out of tolerance or the sum reaches `stopAt`.
    std::optional<std::uint64_t> difference(const PixelView& screen, std::int32_t x, std::int32_t y,
                                            std::uint64_t stopAt) const;

    std::int32_t m_width;
    std::int32_t m_height;
    std::int32_t m_tolerance;
    std::vector<Pixel> m_anchors;  // rarest first
    std::vector<Pixel> m_opaque;   // row after row
};

// Why what a wait looks for can never be seen on a screen of `screen`, so that the wait would
// never end: its point is off the screen, its area is, or its picture is larger than the screen
// (or than the part of its area on it). A wait for something to go (!) ends at once there, and
// is never Unshowable.
enum class Unshowable : std::uint8_t { No, PointOffScreen, AreaOffScreen, PictureTooLarge };
// `picture`: the picture of a picture wait, read already (null: not known).
Unshowable unshowable(const ScreenWait& wait, const Picture* picture, const Rect& screen);

// One look at the screen for what a wait line names.
class ScreenWatch {
  public:
    // `picture`: the picture a picture wait names, read already.
    ScreenWatch(ScreenCapture& screen, const ScreenWait& wait, const Picture* picture);

    struct Sighting {
        bool shown = false;  // the colour or the picture is there
        Point centre;        // a picture shown: the centre of its best match, on the desktop
    };
    // nullopt when the screen could not be read.
    std::optional<Sighting> look();

    // The time between two looks: short for a colour (one pixel is cheap to read), longer for a
    // picture, and never less than three times the last look took, so a wait stays a small
    // share of a core on any screen.
    std::uint64_t pollIntervalNs(std::uint64_t lastLookNs) const;

    static constexpr std::uint64_t kColourPollNs = 10'000'000;
    static constexpr std::uint64_t kPicturePollNs = 50'000'000;

  private:
    ScreenCapture& m_screen;
    const ScreenWait& m_wait;
    const Picture* m_picture;
    std::optional<PictureSearch> m_search;
};

}  // namespace dolvane
