/*
 * Parses the argument of colour and picture wait lines into a ScreenWait. The argument is split
 * into blank-separated fields: the first is the target (an X-Y point for a colour wait, the
 * picture name as written otherwise) and each later field is told by its first or last character.
 * Numbers go through parseScriptNumber, via dashedNumbers for points and areas. Parsing stops at
 * the first bad field and leaves a UTF-8 message in error.
 */
#include "ScreenWait.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "ScriptLine.h"

namespace dolvane {

namespace {

// The ideographic space counts as a blank, so fields typed with a full-width space still split.
bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\u3000';
}

// Runs of blanks collapse and leading or trailing ones are dropped; a blank or empty argument
// gives no fields.
std::vector<std::u16string_view> fields(std::u16string_view text) {
    std::vector<std::u16string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && !isBlank(text[i])) {
            ++i;
        }
        if (i > start) {
            out.push_back(text.substr(start, i - start));
        }
    }
    return out;
}

// A field as the error names it, in UTF-8.
std::string ascii(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A high surrogate followed by a low one is joined into one code point: D83D then DE00
        // gives 0x1F600, written as four bytes.
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        // UTF-8 by code point range: one byte below 0x80, two below 0x800, three below 0x10000,
        // four above.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

std::optional<std::vector<std::int32_t>> dashedNumbers(std::u16string_view text,
                                                       std::size_t count) {
    // dashedParts keeps a leading '-' with its number, so "-5-10" reads as -5 and 10; a wrong
    // count fails before any part is parsed.
    const auto parts = dashedParts(text);
    if (parts.size() != count) {
        return std::nullopt;
    }
    std::vector<std::int32_t> numbers;
    for (const std::u16string_view part : parts) {
        const auto number = parseScriptNumber(part);
        if (!number) {
            return std::nullopt;
        }
        numbers.push_back(*number);
    }
    return numbers;
}

namespace {

std::optional<Rgb> hexColour(std::u16string_view text) {
    // The '#' is optional; exactly six hex digits of either case follow, most significant first:
    // "#ff8800" gives 0xFF8800.
    if (!text.empty() && text.front() == u'#') {
        text.remove_prefix(1);
    }
    if (text.size() != 6) {
        return std::nullopt;
    }
    Rgb colour = 0;
    for (char16_t c : text) {
        int digit = -1;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        } else if (c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        }
        if (digit < 0) {
            return std::nullopt;
        }
        colour = colour << 4 | static_cast<Rgb>(digit);
    }
    return colour;
}

bool isHexish(std::u16string_view text) {
    return hexColour(text).has_value();
}

// "10", "2.5", "0.25": plain decimal seconds.
std::optional<double> seconds(std::u16string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    double value = 0;
    // scale 0 means no point seen yet; after the point it is the weight of the next digit, 0.1,
    // then 0.01. A second point fails because scale is then non-zero.
    double scale = 0;
    bool digits = false;
    for (char16_t c : text) {
        if (c >= u'0' && c <= u'9') {
            digits = true;
            if (scale == 0) {
                value = value * 10 + (c - u'0');
            } else {
                value += (c - u'0') * scale;
                scale /= 10;
            }
        } else if (c == u'.' && scale == 0) {
            scale = 0.1;
        } else {
            return std::nullopt;
        }
        // Checked after every digit, so an over-long number fails as soon as it passes the limit.
        if (value > kMaxLimitSeconds) {
            return std::nullopt;
        }
    }
    // A lone "." or nothing before 秒 has no digits and fails; "5." and ".5" are accepted.
    if (!digits) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::int64_t> limitField(std::u16string_view field) {
    if (field.empty() || field.back() != u'秒') {
        return std::nullopt;
    }
    const auto limit = seconds(field.substr(0, field.size() - 1));
    if (!limit) {
        return std::nullopt;
    }
    // Rounded to the nearest millisecond: "2.5秒" gives 2500, "0.0004秒" gives 0.
    return std::llround(*limit * 1000);
}

std::string colourText(Rgb colour) {
    char text[8];
    // Six hex digits and the terminator need 7 of the 8 bytes; the mask keeps any bits above 24
    // out.
    std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(colour & 0xFFFFFFu));
    return text;
}

std::optional<ScreenWait> parseScreenWait(ScreenWait::Target target, bool moveThere,
                                          std::u16string_view argument, std::string& error) {
    ScreenWait wait;
    wait.target = target;
    wait.moveThere = moveThere;
    const std::vector<std::u16string_view> parts = fields(argument);
    if (parts.empty()) {
        // With no fields, the message names what the first field had to be.
        error = target == ScreenWait::Target::Colour ? "no point" : "no picture";
        return std::nullopt;
    }
    if (target == ScreenWait::Target::Colour) {
        const auto xy = dashedNumbers(parts[0], 2);
        if (!xy) {
            error = "not a point: " + ascii(parts[0]);
            return std::nullopt;
        }
        wait.point = Point{(*xy)[0], (*xy)[1]};
    } else {
        wait.picture = std::u16string(parts[0]);
    }
    bool haveColour = false;
    bool haveTolerance = false;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::u16string_view field = parts[i];
        // Marks a flag seen and, on a repeat, sets error and returns true, after which the caller
        // returns nullopt.
        const auto twice = [&](bool& seen) {
            if (seen) {
                error = "given twice: " + ascii(field);
                return true;
            }
            seen = true;
            return false;
        };
        // The full-width exclamation mark is taken too; a second one of either form is an error.
        if (field == u"!" || field == u"！") {
            if (wait.gone) {
                error = "given twice: !";
                return std::nullopt;
            }
            wait.gone = true;
        } else if (field.front() == u'~' || field.front() == u'～') {
            const auto tolerance = parseScriptNumber(field.substr(1));
            // The range is checked before the repeat, so a second tolerance out of range reports
            // the range. Fractions round: "~2.5" gives 2.
            if (!tolerance || *tolerance < 0 || *tolerance > kMaxTolerance) {
                error = "a tolerance is 0 to 255: " + ascii(field);
                return std::nullopt;
            }
            if (twice(haveTolerance)) {
                return std::nullopt;
            }
            wait.tolerance = *tolerance;
        } else if (field.front() == u'@') {
            // The numbers are read first, but for a colour wait the area error is given whatever
            // they are.
            const auto numbers = dashedNumbers(field.substr(1), 4);
            if (target == ScreenWait::Target::Colour) {
                error = "an area is for pictures: " + ascii(field);
                return std::nullopt;
            }
            if (!numbers || (*numbers)[2] <= 0 || (*numbers)[3] <= 0) {
                error = "not an area X-Y-W-H: " + ascii(field);
                return std::nullopt;
            }
            if (wait.area) {
                error = "given twice: " + ascii(field);
                return std::nullopt;
            }
            wait.area = Rect{(*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]};
        } else if (field.back() == u'秒') {
            const auto limit = seconds(field.substr(0, field.size() - 1));
            if (!limit) {
                error = "not a time limit in seconds: " + ascii(field);
                return std::nullopt;
            }
            if (wait.limitMs) {
                error = "given twice: " + ascii(field);
                return std::nullopt;
            }
            wait.limitMs = std::llround(*limit * 1000);
        } else if (target == ScreenWait::Target::Colour && isHexish(field)) {
            if (twice(haveColour)) {
                return std::nullopt;
            }
            wait.colour = *hexColour(field);
        } else {
            error = "not a field: " + ascii(field);
            return std::nullopt;
        }
    }
    // A colour wait must name its colour; a picture wait needs nothing after its name.
    if (target == ScreenWait::Target::Colour && !haveColour) {
        error = "no colour RRGGBB";
        return std::nullopt;
    }
    return wait;
}

}  // namespace dolvane
