/*
 * Reads one script line into a ParsedLine: the first two characters pick the kind, and what
 * follows the third is the argument, read per kind into a point, button, count, key or raw text.
 * parseScriptNumber and dashedParts are the number rules also used for wait lines. Wait and window
 * lines keep their argument as text. toString gives each kind a short English name.
 */
#include "ScriptLine.h"

#include <limits>

#include "HeldKeys.h"

namespace dolvane {

namespace {

// Blanks around a number: the space, the tab and the ideographic space an IME may type.
bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\u3000';
}
bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

}  // namespace

std::optional<std::int32_t> parseScriptNumber(std::u16string_view text) {
    std::size_t i = 0;
    std::size_t n = text.size();
    // Blanks are trimmed at both ends, so " 12 " reads as 12; a blank inside fails the final
    // check.
    while (i < n && isBlank(text[i])) {
        ++i;
    }
    while (n > i && isBlank(text[n - 1])) {
        --n;
    }
    bool negative = false;
    // One sign at most, then the magnitude; "-2.5" rounds the magnitude to 2 and then negates it.
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // The magnitude is kept a little above the 32-bit range; anything larger fails anyway.
    constexpr std::int64_t kCap = std::int64_t{1} << 33;
    std::int64_t whole = 0;
    std::size_t intDigits = 0;
    while (i < n && isDigit(text[i])) {
        whole = whole * 10 + (text[i] - u'0');
        // Capping at 2^33 keeps whole from overflowing on any number of digits while staying above
        // every 32-bit magnitude, so the range check still rejects it.
        if (whole > kCap) {
            whole = kCap;
        }
        ++i;
        ++intDigits;
    }
    std::size_t fracDigits = 0;
    // Rounding needs only the first fraction digit and whether anything non-zero follows it.
    int firstFrac = 0;
    bool restNonZero = false;
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && isDigit(text[i])) {
            int d = text[i] - u'0';
            // Only the first fraction digit is kept; later ones only set restNonZero.
            if (fracDigits == 0) {
                firstFrac = d;
            } else if (d != 0) {
                restNonZero = true;
            }
            ++fracDigits;
            ++i;
        }
    }
    // Trailing text fails, and so does a number with no digits: "", "+", "." and "-." give
    // nullopt.
    if (i != n || intDigits + fracDigits == 0) {
        return std::nullopt;
    }
    std::int64_t value = whole;
    // Halves round to even: "2.5" gives 2, "3.5" gives 4, "2.51" gives 3, "2.4" gives 2.
    if (firstFrac > 5 || (firstFrac == 5 && (restNonZero || (whole % 2) == 1))) {
        ++value;
    }
    if (negative) {
        value = -value;
    }
    // "-2147483648" passes, since the magnitude is held in 64 bits before the sign is applied;
    // "2147483648" fails.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

// A '-' splits only after a digit in the current part, so a leading or doubled '-' stays a sign:
// "-5--3" gives "-5" and "-3". The last part is always added: "5-" gives "5" and an empty part,
// which parseScriptNumber fails.
std::vector<std::u16string_view> dashedParts(std::u16string_view text) {
    std::vector<std::u16string_view> parts;
    std::size_t start = 0;
    bool digits = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'-' && digits) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
            digits = false;
        } else if (c >= u'0' && c <= u'9') {
            digits = true;
        }
    }
    parts.push_back(text.substr(start));
    return parts;
}

ParsedLine parseScriptLine(std::u16string_view line) {
    ParsedLine result;
    // Too short for a keyword: the result stays as default-constructed.
    if (line.size() < 2) {
        return result;
    }
    // The third character is skipped whatever it is; a line of exactly two characters has no
    // argument.
    const std::u16string_view keyword = line.substr(0, 2);
    // Characters 4 to the end; none at all when the line is shorter than 3.
    std::optional<std::u16string_view> argument;
    if (line.size() >= 3) {
        argument = line.substr(3);
    }

    if (keyword == kKeywordPosition) {
        result.kind = ScriptLineKind::Position;
        if (!argument) {
            return result;
        }
        // Parts past the second are ignored, as they always were.
        const auto parts = dashedParts(*argument);
        if (parts.size() < 2) {
            return result;
        }
        auto x = parseScriptNumber(parts[0]);
        auto y = parseScriptNumber(parts[1]);
        // The point is set only when both parts read as numbers; the kind is Position either way.
        if (x && y) {
            result.point = Point{*x, *y};
        }
    } else if (keyword == kKeywordClick) {
        result.kind = ScriptLineKind::Click;
        // Anything but the left-button name, no argument included, clicks the right button.
        const bool left = argument && argument->substr(0, 2) == kLeftButton;
        result.button = left ? MouseButton::Left : MouseButton::Right;
    } else if (keyword == kKeywordKeys) {
        result.kind = ScriptLineKind::Keys;
        if (argument) {
            result.keys = std::u16string(*argument);
        }
    } else if (keyword == kKeywordDelay) {
        result.kind = ScriptLineKind::Delay;
        if (argument) {
            // count is nullopt when the argument is not a number.
            result.count = parseScriptNumber(*argument);
        }
    } else if (keyword == kKeywordButtonDown || keyword == kKeywordButtonUp) {
        result.kind =
            keyword == kKeywordButtonDown ? ScriptLineKind::ButtonDown : ScriptLineKind::ButtonUp;
        // Characters 4-5, as for a click; unlike a click, any other text presses nothing,
        // since a button pressed by mistake stays down until its release.
        const std::u16string_view name = argument ? argument->substr(0, 2) : std::u16string_view{};
        if (name == kLeftButton) {
            result.pressed = MouseButton::Left;
        } else if (name == kRightButton) {
            result.pressed = MouseButton::Right;
        } else if (name == kMiddleButton) {
            result.pressed = MouseButton::Middle;
        }
    } else if (keyword == kKeywordWheel || keyword == kKeywordHorizontalWheel) {
        result.kind =
            keyword == kKeywordWheel ? ScriptLineKind::Wheel : ScriptLineKind::HorizontalWheel;
        if (argument) {
            result.count = parseScriptNumber(*argument);
        }
    } else if (keyword == kKeywordKeyHold || keyword == kKeywordKeyRelease) {
        result.kind =
            keyword == kKeywordKeyHold ? ScriptLineKind::KeyHold : ScriptLineKind::KeyRelease;
        if (argument) {
            result.key = parseHeldKey(*argument);
        }
    } else if (keyword == kKeywordWaitColour || keyword == kKeywordWaitPicture ||
               keyword == kKeywordFindPicture) {
        result.kind = keyword == kKeywordWaitColour    ? ScriptLineKind::WaitColour
                      : keyword == kKeywordWaitPicture ? ScriptLineKind::WaitPicture
                                                       : ScriptLineKind::FindPicture;
        if (argument) {
            // Kept raw; its fields are not checked here.
            result.fields = std::u16string(*argument);
        }
    } else if (keyword == kKeywordWindow) {
        result.kind = ScriptLineKind::Window;
        if (argument) {
            result.fields = std::u16string(*argument);
        }
    }
    // An unknown keyword leaves the kind as default-constructed.
    return result;
}

const char* toString(ScriptLineKind kind) {
    switch (kind) {
        case ScriptLineKind::Position:
            return "Position";
        case ScriptLineKind::Click:
            return "Click";
        case ScriptLineKind::Keys:
            return "Keys";
        case ScriptLineKind::Delay:
            return "Delay";
        case ScriptLineKind::ButtonDown:
            return "Press";
        case ScriptLineKind::ButtonUp:
            return "Release";
        case ScriptLineKind::Wheel:
            return "Wheel";
        case ScriptLineKind::HorizontalWheel:
            return "HWheel";
        case ScriptLineKind::KeyHold:
            return "Hold";
        case ScriptLineKind::KeyRelease:
            return "Unhold";
        case ScriptLineKind::WaitColour:
            return "Colour";
        case ScriptLineKind::WaitPicture:
            return "Picture";
        case ScriptLineKind::FindPicture:
            return "Find";
        case ScriptLineKind::Window:
            return "Window";
        case ScriptLineKind::Ignored:
            return "Ignored";
    }
    // Reached only for a value outside the listed enumerators, since the switch returns for each
    // of them.
    return "Ignored";
}

}  // namespace dolvane
