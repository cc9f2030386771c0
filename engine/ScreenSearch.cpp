/*
 * Finds a picture in captured pixels and watches the screen for a wait line's colour or picture.
 * PictureSearch is built once per picture: it picks up to six rare-colour anchor pixels, and find
 * rejects most places on them before difference compares every opaque pixel. unshowable tells from
 * geometry alone whether a wait can ever be met. ScreenWatch owns one PictureSearch, and each look
 * captures only the needed spot or area and maps a match back to desktop coordinates.
 * pollIntervalNs spaces the looks.
 */
#include "ScreenSearch.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace dolvane {

namespace {

constexpr std::size_t kAnchorCount = 6;

// Sum of absolute differences over the three low bytes, 0 to 765; any alpha byte is ignored.
std::uint32_t channelDifference(Rgb a, Rgb b) {
    std::uint32_t sum = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        sum += static_cast<std::uint32_t>(d < 0 ? -d : d);
    }
    return sum;
}

// Overlap computed in 64 bits; nullopt when the rectangles only touch or do not meet, so a 1x1
// spot just past an edge counts as off the screen.
std::optional<Rect> intersect(const Rect& a, const Rect& b) {
    const std::int64_t left = std::max<std::int64_t>(a.x, b.x);
    const std::int64_t top = std::max<std::int64_t>(a.y, b.y);
    const std::int64_t right =
        std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
    const std::int64_t bottom =
        std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
    if (right <= left || bottom <= top) {
        return std::nullopt;
    }
    return Rect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                static_cast<std::int32_t>(right - left), static_cast<std::int32_t>(bottom - top)};
}

}  // namespace

PictureSearch::PictureSearch(const Picture& picture, std::int32_t tolerance)
    : m_width(picture.width), m_height(picture.height), m_tolerance(tolerance) {
    std::unordered_map<Rgb, std::uint32_t> counts;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const std::uint32_t argb = picture.view().at(x, y);
            // Only a zero alpha is skipped; any other alpha is compared as fully opaque.
            if ((argb >> 24) == 0) {
                continue;
            }
            const Rgb rgb = argb & 0xFFFFFFu;
            m_opaque.push_back({x, y, rgb});
            // With a tolerance, near colours count as one: what is rare must be rare within it.
            const Rgb key = tolerance == 0 ? rgb : (rgb & 0xE0E0E0u);
            ++counts[key];
        }
    }
    // Anchors: the rarest colours first, one pixel of each, the first of its colour in the
    // picture's middle rows when there is a choice (a picture's edges are likelier to meet the
    // screen's flat background).
    std::vector<Pixel> candidates = m_opaque;
    // Must bucket exactly as the counting above: 0xE0E0E0 keeps the top three bits of each
    // channel, so 0x20 and 0x3F share a bucket.
    const auto keyOf = [tolerance](Rgb rgb) { return tolerance == 0 ? rgb : (rgb & 0xE0E0E0u); };
    const std::int32_t cx = m_width / 2;
    const std::int32_t cy = m_height / 2;
    // stable_sort keeps m_opaque's row-after-row order among pixels equally rare and equally far,
    // by Manhattan distance, from the centre, so the same picture always gets the same anchors.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const Pixel& a, const Pixel& b) {
        const auto ca = counts[keyOf(a.rgb)];
        const auto cb = counts[keyOf(b.rgb)];
        if (ca != cb) {
            return ca < cb;
        }
        return std::abs(a.x - cx) + std::abs(a.y - cy) < std::abs(b.x - cx) + std::abs(b.y - cy);
    });
    std::vector<Rgb> used;
    for (const Pixel& p : candidates) {
        if (m_anchors.size() >= kAnchorCount) {
            break;
        }
        // Each bucket yields at most one anchor, so up to kAnchorCount distinct colours are
        // checked before the full compare.
        if (std::find(used.begin(), used.end(), keyOf(p.rgb)) != used.end()) {
            continue;
        }
        used.push_back(keyOf(p.rgb));
        m_anchors.push_back(p);
    }
}

std::optional<std::uint64_t> PictureSearch::difference(const PixelView& screen, std::int32_t x,
                                                       std::int32_t y, std::uint64_t stopAt) const {
    // With tolerance 0 the sum stays 0, so the first place that matches fully ends find at once.
    std::uint64_t sum = 0;
    for (const Pixel& p : m_opaque) {
        const Rgb seen = screen.at(x + p.x, y + p.y);
        if (!colourMatches(seen, p.rgb, m_tolerance)) {
            return std::nullopt;
        }
        if (m_tolerance != 0) {
            sum += channelDifference(seen, p.rgb);
            // Reaching stopAt, the best sum so far, drops the place; an equal sum never replaces
            // the earlier one, which keeps the topmost-then-leftmost of equals.
            if (sum >= stopAt) {
                return std::nullopt;
            }
        }
    }
    return sum;
}

std::optional<Point> PictureSearch::find(const PixelView& screen) const {
    if (m_width <= 0 || m_height <= 0 || m_width > screen.width || m_height > screen.height) {
        return std::nullopt;
    }
    // The last top-left positions where the whole picture fits: a 1920-wide view and a 100-wide
    // picture give lastX 1820.
    const std::int32_t lastX = screen.width - m_width;
    const std::int32_t lastY = screen.height - m_height;
    if (m_anchors.empty()) {
        // Transparent all over: it is anywhere.
        return Point{0, 0};
    }
    const Pixel first = m_anchors.front();
    std::optional<Point> best;
    std::uint64_t bestSum = std::numeric_limits<std::uint64_t>::max();
    const Rgb firstRgb = first.rgb;
    const std::int32_t tolerance = m_tolerance;
    for (std::int32_t y = 0; y <= lastY; ++y) {
        // Points at the first anchor's pixel for column 0 of this row, so row[x] reads (x +
        // first.x, y + first.y) with no multiply per place; the fit check above keeps it inside
        // the view.
        const std::uint32_t* row =
            screen.pixels + static_cast<std::size_t>(y + first.y) * screen.stride + first.x;
        for (std::int32_t x = 0; x <= lastX; ++x) {
            if (!colourMatches(row[x], firstRgb, tolerance)) {
                continue;
            }
            bool anchored = true;
            for (std::size_t a = 1; a < m_anchors.size(); ++a) {
                const Pixel& p = m_anchors[a];
                if (!colourMatches(screen.at(x + p.x, y + p.y), p.rgb, tolerance)) {
                    anchored = false;
                    break;
                }
            }
            if (!anchored) {
                continue;
            }
            // Passing bestSum lets the compare stop as soon as this place cannot beat the best.
            const auto sum = difference(screen, x, y, bestSum);
            if (!sum) {
                continue;
            }
            // Later places win only when strictly better: topmost, then leftmost, of equals.
            best = Point{x, y};
            bestSum = *sum;
            if (bestSum == 0) {
                return best;
            }
        }
    }
    return best;
}

// Geometry only: the colour's point, or the picture's area (the whole screen when none is given),
// against the screen. A null picture skips the size check.
Unshowable unshowable(const ScreenWait& wait, const Picture* picture, const Rect& screen) {
    if (wait.gone) {
        return Unshowable::No;
    }
    if (wait.target == ScreenWait::Target::Colour) {
        return intersect(Rect{wait.point.x, wait.point.y, 1, 1}, screen)
                   ? Unshowable::No
                   : Unshowable::PointOffScreen;
    }
    const auto area = intersect(wait.area.value_or(screen), screen);
    if (!area) {
        return Unshowable::AreaOffScreen;
    }
    if (picture && (picture->width > area->width || picture->height > area->height)) {
        return Unshowable::PictureTooLarge;
    }
    return Unshowable::No;
}

// Holds references to screen and wait and a pointer to picture, so all three must outlive the
// watch; the anchors are computed once here and reused by every look.
ScreenWatch::ScreenWatch(ScreenCapture& screen, const ScreenWait& wait, const Picture* picture)
    : m_screen(screen), m_wait(wait), m_picture(picture) {
    // Without a picture no search is built, and look never finds a picture.
    if (picture) {
        m_search.emplace(*picture, wait.tolerance);
    }
}

std::optional<ScreenWatch::Sighting> ScreenWatch::look() {
    const auto screenArea = m_screen.screenArea();
    if (!screenArea) {
        return std::nullopt;
    }
    Sighting sighting;
    if (m_wait.target == ScreenWait::Target::Colour) {
        const Rect spot{m_wait.point.x, m_wait.point.y, 1, 1};
        if (!intersect(spot, *screenArea)) {
            // Off the screen: no colour is ever there.
            sighting.shown = false;
        } else {
            const auto pixels = m_screen.capture(spot);
            if (!pixels) {
                return std::nullopt;
            }
            sighting.shown = colourMatches(pixels->at(0, 0), m_wait.colour, m_wait.tolerance);
        }
    } else if (m_search) {
        const auto area = intersect(m_wait.area.value_or(*screenArea), *screenArea);
        // An area narrower or shorter than the picture cannot hold a match, so nothing is captured
        // and the sighting stays not shown.
        if (area && area->width >= m_picture->width && area->height >= m_picture->height) {
            const auto pixels = m_screen.capture(*area);
            if (!pixels) {
                return std::nullopt;
            }
            if (const auto at = m_search->find(*pixels)) {
                sighting.shown = true;
                // find answers in the captured area's coordinates; adding the area origin and half
                // the picture size, rounded down as areaAround does, gives the desktop centre.
                sighting.centre = Point{area->x + at->x + m_picture->width / 2,
                                        area->y + at->y + m_picture->height / 2};
            }
        }
    }
    // Applied after a successful read, so a screen lacking the colour or picture counts as shown;
    // centre is set only when a match was found.
    if (m_wait.gone) {
        sighting.shown = !sighting.shown;
    }
    return sighting;
}

std::uint64_t ScreenWatch::pollIntervalNs(std::uint64_t lastLookNs) const {
    const std::uint64_t base =
        m_wait.target == ScreenWait::Target::Colour ? kColourPollNs : kPicturePollNs;
    // A picture look that took 30 ms gives 90 ms; one that took 10 ms gives the 50 ms base.
    return std::max(base, lastLookNs * 3);
}

}  // namespace dolvane
