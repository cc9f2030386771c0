#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Input.h"
#include "ScreenCapture.h"

namespace dolvane {

// A line that waits on what the screen shows: 等色 (a colour at a point), 等图 (a picture
// anywhere, or in an area) and 找图 (as 等图, then the cursor goes to the picture's centre).
struct ScreenWait {
    enum class Target : std::uint8_t { Colour, Picture };
    Target target = Target::Colour;
    bool moveThere = false;      // 找图
    Point point;                 // Colour: where to look
    Rgb colour = 0;              // Colour: 0xRRGGBB
    std::u16string picture;      // Picture: a PNG file, relative to the folder of the script
    std::int32_t tolerance = 0;  // ~N: 0 to 255 on each of red, green and blue
    std::optional<Rect> area;    // @X-Y-W-H (pictures): where to look; the screen without
    std::optional<std::int64_t> limitMs;  // N秒: real time, whatever the speed of the play
    bool gone = false;                    // !: waits until it is no longer shown
};

inline constexpr std::int32_t kMaxTolerance = 255;
// A time limit is kept in milliseconds within the signed 32-bit range (about 24 days).
inline constexpr double kMaxLimitSeconds = 2147483.0;

// Reads the argument of a 等色, 等图 or 找图 line (`target`, `moveThere` as the keyword says).
// Fields after the target are separated by blanks and may come in any order. nullopt, with
// `error` saying why, for an argument that does not read as one.
std::optional<ScreenWait> parseScreenWait(ScreenWait::Target target, bool moveThere,
                                          std::u16string_view argument, std::string& error);

// Whole numbers joined by '-', `count` of them: "100-200", "0-0-800-600". Each part follows the
// number rule.
std::optional<std::vector<std::int32_t>> dashedNumbers(std::u16string_view text, std::size_t count);

// "FF8800"
std::string colourText(Rgb colour);

// A time limit field, "10秒" or "2.5秒", in milliseconds; nullopt for anything else.
std::optional<std::int64_t> limitField(std::u16string_view field);

}  // namespace dolvane
