#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Input.h"
#include "Keystrokes.h"
#include "ScreenWait.h"
#include "ScriptLine.h"

namespace dolvane {

// The window a 窗口 line follows: the first top-level window whose title contains `title`,
// waited for up to `limitMs`. An empty title goes back to points on the screen.
struct WindowTarget {
    std::u16string title;
    std::int64_t limitMs = 0;
    bool operator==(const WindowTarget&) const = default;
};

// How long a 窗口 line waits for its window when it names no limit.
inline constexpr std::int64_t kDefaultWindowWaitMs = 10'000;

// The argument of a 窗口 line: a part of the title, then an optional time limit ("N秒") after a
// blank.
WindowTarget parseWindowTarget(std::u16string_view argument);

// What one script line does when it plays, worked out once for the player and for
// `dolvane-cli check`, so the two can never disagree.
struct LineAction {
    enum class Does : std::uint8_t {
        Nothing,
        MoveTo,         // point
        Click,          // button: a press and a release where the pointer is
        Type,           // keys
        Wait,           // delayCount, or the previous wait's count when it has none
        PressButton,    // button
        ReleaseButton,  // button
        TurnWheel,      // axis, notches
        HoldKey,        // key
        ReleaseKey,     // key
        WaitOnScreen,   // screenWait
        FollowWindow,   // window: from here on points count from its client area
    };
    // Why a line does nothing.
    enum class Idle : std::uint8_t {
        DoesSomething,
        NotALine,       // no keyword of the language
        NoPoint,        // a position without two numbers
        NoText,         // a key line without keystrokes
        BadKeystrokes,  // keystrokes that break the syntax: keystrokes.error says how
        TooManyKeystrokes,
        WaitTooLong,     // a wait past the 32-bit range of milliseconds
        NoWait,          // a wait of 0 or less
        NoButton,        // a press or release that names no button
        NoNumber,        // a wheel line without a number
        NoTurn,          // a wheel of 0 notches
        TooManyNotches,  // a wheel of more than kMaxWheelNotches notches either way
        NotOneKey,       // a hold or release that is not one key
        BadScreenWait,   // a colour or picture wait that does not read: screenWaitError says why
    };

    ScriptLineKind kind = ScriptLineKind::Ignored;
    Does does = Does::Nothing;
    Idle idle = Idle::NotALine;

    Point point;
    MouseButton button = MouseButton::Right;
    WheelAxis axis = WheelAxis::Vertical;
    std::int32_t notches = 0;
    Key key = 0;
    std::optional<std::int32_t> delayCount;  // Wait, and a wait that waits nothing
    std::u16string keyText;                  // the text of a key line
    KeystrokeParse keystrokes;               // Type, BadKeystrokes, TooManyKeystrokes
    std::optional<ScreenWait> screenWait;    // WaitOnScreen
    std::string screenWaitError;             // BadScreenWait
    std::optional<WindowTarget> window;      // FollowWindow
};

LineAction lineAction(std::u16string_view line);

// The most notches one wheel line turns, as many as the keystrokes of one key text: a line
// turns its wheel notch by notch, and a million notches take seconds.
inline constexpr std::int32_t kMaxWheelNotches = 1'000'000;

// The milliseconds a wait of `count` 20 ms units lasts; nullopt past the 32-bit range.
std::optional<std::int32_t> waitMilliseconds(std::int32_t count);

}  // namespace dolvane
