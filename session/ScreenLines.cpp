/*
 * Turns the texts of the X, Y and size boxes into an editor line, or into a notice Message when
 * the input or the screen fails. The checks return early in a fixed order: coordinates, then (for
 * pictures) the size, then whether there is a screen, then whether the point lies on it.
 * pictureWait then saves the area as the first free numbered PNG in the picture folder, and
 * returns a line that names that file with '/' separators.
 */
#include "ScreenLines.h"

#include <system_error>

#include "GbkCodec.h"
#include "LineWriter.h"
#include "PictureFile.h"
#include "ScreenGrab.h"
#include "ScreenWait.h"
#include "ScriptLine.h"

namespace dolvane {

namespace fs = std::filesystem;
using namespace messages;

namespace {

// ASCII digits widen one to one, so copying the chars gives the UTF-16 text: 12 gives u"12".
std::u16string number(long long n) {
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

// A Made that carries no line, only a notice under kNoticeTitle.
ScreenLines::Made told(std::u16string text) {
    return {std::nullopt, Message{std::move(text), std::u16string(kNoticeTitle)}};
}

// The highest number a picture name takes before the folder counts as full.
constexpr int kMaxPictureNumber = 9999;

}  // namespace

ScreenLines::ScreenLines(ScreenCapture* screen, fs::path folder)
    : m_screen(screen), m_folder(std::move(folder)) {}

std::optional<std::pair<std::int32_t, std::int32_t>> ScreenLines::point(
    std::u16string_view x, std::u16string_view y) const {
    const auto px = parseScriptNumber(x);
    const auto py = parseScriptNumber(y);
    if (!px || !py) {
        return std::nullopt;
    }
    return std::pair{*px, *py};
}

std::optional<std::pair<std::int32_t, std::int32_t>> ScreenLines::parseSize(
    std::u16string_view text) {
    // Takes the earliest of the four separators. With none, split stays npos, substr takes the
    // whole text, and that one number serves as both sides, so "32" gives 32 by 32.
    std::size_t split = std::u16string_view::npos;
    for (const char16_t separator : {u'x', u'X', u'×', u'*'}) {
        split = std::min(split, text.find(separator));
    }
    const auto width = parseScriptNumber(text.substr(0, split));
    const auto height =
        split == std::u16string_view::npos ? width : parseScriptNumber(text.substr(split + 1));
    const auto fits = [](const std::optional<std::int32_t>& side) {
        // Each side must lie between 1 and kMaxPictureSide, inclusive.
        return side && *side >= 1 && *side <= kMaxPictureSide;
    };
    if (!fits(width) || !fits(height)) {
        return std::nullopt;
    }
    return std::pair{*width, *height};
}

ScreenLines::Made ScreenLines::colourWait(std::u16string_view x, std::u16string_view y) {
    const auto at = point(x, y);
    if (!at) {
        return told(std::u16string(kBadCoordinate));
    }
    if (!m_screen) {
        return told(std::u16string(kScreenUnreadable));
    }
    const auto colour = colourAt(*m_screen, Point{at->first, at->second});
    if (!colour) {
        return told(std::u16string(kPointOffScreen));
    }
    return {colourWaitLine(Point{at->first, at->second}, *colour), std::nullopt};
}

ScreenLines::Made ScreenLines::pictureWait(std::u16string_view x, std::u16string_view y,
                                           std::u16string_view sizeText) {
    const auto at = point(x, y);
    if (!at) {
        return told(std::u16string(kBadCoordinate));
    }
    const auto size = parseSize(sizeText);
    if (!size) {
        return told(std::u16string(kBadPictureSize));
    }
    if (!m_screen) {
        return told(std::u16string(kScreenUnreadable));
    }
    // A missing screen area, an area that areaAround refuses, or a failed grab all end as
    // kPointOffScreen.
    const auto whole = m_screen->screenArea();
    const auto area =
        whole ? areaAround(Point{at->first, at->second}, size->first, size->second, *whole)
              : std::nullopt;
    const auto picture = area ? pictureOf(*m_screen, *area) : std::nullopt;
    if (!picture) {
        return told(std::u16string(kPointOffScreen));
    }
    const fs::path folder = m_folder / fs::u8path(toUtf8(kPictureFolder));
    std::error_code ec;
    // The error is ignored here; a folder that could not be made shows up later as a failed
    // savePicture.
    fs::create_directories(folder, ec);
    // Numbers are tried from 1 upward, so a gap left by a deleted 图3.png is filled before 图10.png
    // is made.
    for (int n = 1; n <= kMaxPictureNumber; ++n) {
        const std::u16string name = u"图" + number(n) + u".png";
        const fs::path file = folder / fs::u8path(toUtf8(name));
        // When exists() fails it returns false, so the name counts as free and the save reports
        // any problem.
        if (fs::exists(file, ec)) {
            continue;
        }
        std::string error;
        if (!savePicture(file, *picture, error)) {
            return {std::nullopt, pictureNotSaved(file, error)};
        }
        return {findPictureLine(std::u16string(kPictureFolder) + u'/' + name), std::nullopt};
    }
    // Reached only when every name from 图1.png to 图9999.png already exists.
    return {std::nullopt, pictureNotSaved(folder / "图.png", "the folder is full")};
}

}  // namespace dolvane
