#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Input.h"

namespace dolvane {

// One line of a script without its line end, in UTF-16 code units.
using ScriptLine = std::u16string;

enum class ScriptLineKind {
    Position,
    Click,
    Keys,
    Delay,
    ButtonDown,       // 按下: press a mouse button at the cursor
    ButtonUp,         // 松开: release it
    Wheel,            // 滚轮: notches of the wheel, positive away from the user
    HorizontalWheel,  // 横滚: notches of the horizontal wheel, positive to the right
    KeyHold,          // 按住: hold one key down
    KeyRelease,       // 放开: let it go
    WaitColour,       // 等色: wait for a colour at a point
    WaitPicture,      // 等图: wait for a picture on the screen
    FindPicture,      // 找图: wait for a picture, then move the cursor to it
    Window,           // 窗口: follow a window: points count from its client area
    Ignored,
};

// A line decoded. Only the fields of its kind carry meaning.
struct ParsedLine {
    ScriptLineKind kind = ScriptLineKind::Ignored;
    std::optional<Point> point;               // Position: absent when the argument yields no point
    MouseButton button = MouseButton::Right;  // Click
    std::optional<std::u16string> keys;       // Keys: absent when the line has no argument
    std::optional<std::int32_t> count;        // Delay, Wheel, HorizontalWheel: absent when the
                                              // argument does not convert
    std::optional<MouseButton> pressed;       // ButtonDown, ButtonUp: absent for any other text
    std::optional<std::uint8_t> key;          // KeyHold, KeyRelease: the virtual key, absent when
                                              // the argument is not one key
    std::optional<std::u16string> fields;     // WaitColour, WaitPicture, FindPicture, Window:
                                              // the argument, absent when the line has none
};

// The keywords, characters 1-2 of a line.
inline constexpr std::u16string_view kKeywordPosition = u"坐标";
inline constexpr std::u16string_view kKeywordClick = u"鼠标";
inline constexpr std::u16string_view kKeywordKeys = u"键盘";
inline constexpr std::u16string_view kKeywordDelay = u"延迟";
inline constexpr std::u16string_view kKeywordButtonDown = u"按下";
inline constexpr std::u16string_view kKeywordButtonUp = u"松开";
inline constexpr std::u16string_view kKeywordWheel = u"滚轮";
inline constexpr std::u16string_view kKeywordHorizontalWheel = u"横滚";
inline constexpr std::u16string_view kKeywordKeyHold = u"按住";
inline constexpr std::u16string_view kKeywordKeyRelease = u"放开";
inline constexpr std::u16string_view kKeywordWaitColour = u"等色";
inline constexpr std::u16string_view kKeywordWaitPicture = u"等图";
inline constexpr std::u16string_view kKeywordFindPicture = u"找图";
inline constexpr std::u16string_view kKeywordWindow = u"窗口";
inline constexpr std::u16string_view kLeftButton = u"左键";
inline constexpr std::u16string_view kRightButton = u"右键";
inline constexpr std::u16string_view kMiddleButton = u"中键";

ParsedLine parseScriptLine(std::u16string_view line);

// The number rule: one decimal number with optional blanks around it, an optional sign and an
// optional fraction; rounded half to even; within the signed 32-bit range.
std::optional<std::int32_t> parseScriptNumber(std::u16string_view text);

// The numbers of "X-Y" or "X-Y-W-H", split at their dashes. A dash before any digit of a part is
// that number's sign, so "12--5" and "-5- 3" are points left of or above the primary screen, as
// the recorder writes them.
std::vector<std::u16string_view> dashedParts(std::u16string_view text);

const char* toString(ScriptLineKind kind);

}  // namespace dolvane
