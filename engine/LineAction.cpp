/*
 * Works out, once per script line, what the line will do when it plays. lineAction takes the
 * fields parseScriptLine found and, by the line's kind, either fills in the values the action
 * needs and sets does, or names in idle why the line does nothing. Key texts are parsed in full
 * here through parseKeystrokes. waitMilliseconds and parseWindowTarget turn a wait count and a 窗口
 * argument into the values the action carries.
 */
#include "LineAction.h"

#include <limits>

namespace dolvane {

namespace {

bool fitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

// Multiplies in 64 bits so the product cannot overflow; e.g. 100 gives 2000, while 200,000,000
// gives 4,000,000,000, past the int32 maximum, and so nullopt. A negative count gives a negative
// result, which lineAction treats as no wait.
std::optional<std::int32_t> waitMilliseconds(std::int32_t count) {
    const std::int64_t ms = std::int64_t{count} * 20;
    if (!fitsInt32(ms)) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(ms);
}

WindowTarget parseWindowTarget(std::u16string_view argument) {
    // Blanks are the space, the tab and the ideographic space U+3000.
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\u3000'; };
    const auto trim = [&](std::u16string_view text) {
        while (!text.empty() && blank(text.front())) {
            text.remove_prefix(1);
        }
        while (!text.empty() && blank(text.back())) {
            text.remove_suffix(1);
        }
        return text;
    };
    std::u16string_view title = trim(argument);
    // Without a readable limit the wait stays kDefaultWindowWaitMs.
    WindowTarget target{{}, kDefaultWindowWaitMs};
    // Walks back to the start of the last blank-free field; lastBlank stays 0 when the title is a
    // single field, so a lone field is always the title, never a limit.
    std::size_t lastBlank = title.size();
    while (lastBlank > 0 && !blank(title[lastBlank - 1])) {
        --lastBlank;
    }
    // A title may hold blanks of its own: only a last field that reads as a limit is one.
    if (lastBlank > 0) {
        if (const auto limit = limitField(title.substr(lastBlank))) {
            target.limitMs = *limit;
            // Trimmed again to drop the blanks that stood between the title and its limit.
            title = trim(title.substr(0, lastBlank));
        }
    }
    target.title = std::u16string(title);
    return target;
}

// Every branch sets either does or idle; the does helper sets both at once, so a line that acts
// always reads as DoesSomething. Ignored lines keep the default NotALine.
LineAction lineAction(std::u16string_view text) {
    const ParsedLine line = parseScriptLine(text);
    LineAction action;
    action.kind = line.kind;
    auto does = [&action](LineAction::Does what) {
        action.does = what;
        action.idle = LineAction::Idle::DoesSomething;
    };
    switch (line.kind) {
        case ScriptLineKind::Position:
            if (line.point) {
                action.point = *line.point;
                does(LineAction::Does::MoveTo);
            } else {
                action.idle = LineAction::Idle::NoPoint;
            }
            break;
        case ScriptLineKind::Click:
            action.button = line.button;
            does(LineAction::Does::Click);
            break;
        case ScriptLineKind::Keys:
            // An absent or empty text does nothing instead of being parsed.
            if (!line.keys || line.keys->empty()) {
                action.idle = LineAction::Idle::NoText;
                break;
            }
            action.keyText = *line.keys;
            // A faulty text sends nothing: it is parsed whole before any key goes out.
            action.keystrokes = parseKeystrokes(action.keyText);
            if (action.keystrokes.keys) {
                does(LineAction::Does::Type);
            } else {
                // The parse tells a text too long to send apart from one that breaks the syntax.
                action.idle = action.keystrokes.tooManyKeystrokes
                                  ? LineAction::Idle::TooManyKeystrokes
                                  : LineAction::Idle::BadKeystrokes;
            }
            break;
        case ScriptLineKind::Delay:
            action.delayCount = line.count;
            if (!line.count) {
                // Repeats the previous wait, whatever that was.
                does(LineAction::Does::Wait);
            } else if (const auto ms = waitMilliseconds(*line.count); !ms) {
                action.idle = LineAction::Idle::WaitTooLong;
            } else if (*ms <= 0) {
                action.idle = LineAction::Idle::NoWait;
            } else {
                does(LineAction::Does::Wait);
            }
            break;
        case ScriptLineKind::ButtonDown:
        case ScriptLineKind::ButtonUp:
            if (line.pressed) {
                action.button = *line.pressed;
                does(line.kind == ScriptLineKind::ButtonDown ? LineAction::Does::PressButton
                                                             : LineAction::Does::ReleaseButton);
            } else {
                action.idle = LineAction::Idle::NoButton;
            }
            break;
        case ScriptLineKind::Wheel:
        case ScriptLineKind::HorizontalWheel:
            action.axis =
                line.kind == ScriptLineKind::Wheel ? WheelAxis::Vertical : WheelAxis::Horizontal;
            if (!line.count) {
                action.idle = LineAction::Idle::NoNumber;
                break;
            }
            action.notches = *line.count;
            if (action.notches == 0) {
                action.idle = LineAction::Idle::NoTurn;
            } else if (action.notches > kMaxWheelNotches || action.notches < -kMaxWheelNotches) {
                action.idle = LineAction::Idle::TooManyNotches;
            } else {
                does(LineAction::Does::TurnWheel);
            }
            break;
        case ScriptLineKind::KeyHold:
        case ScriptLineKind::KeyRelease:
            if (line.key) {
                action.key = *line.key;
                does(line.kind == ScriptLineKind::KeyHold ? LineAction::Does::HoldKey
                                                          : LineAction::Does::ReleaseKey);
            } else {
                action.idle = LineAction::Idle::NotOneKey;
            }
            break;
        case ScriptLineKind::WaitColour:
        case ScriptLineKind::WaitPicture:
        case ScriptLineKind::FindPicture:
            // FindPicture is read as a picture wait with its flag set; absent fields parse as the
            // empty text, and a fault's message lands in screenWaitError.
            action.screenWait = parseScreenWait(line.kind == ScriptLineKind::WaitColour
                                                    ? ScreenWait::Target::Colour
                                                    : ScreenWait::Target::Picture,
                                                line.kind == ScriptLineKind::FindPicture,
                                                line.fields.value_or(u""), action.screenWaitError);
            if (action.screenWait) {
                does(LineAction::Does::WaitOnScreen);
            } else {
                action.idle = LineAction::Idle::BadScreenWait;
            }
            break;
        case ScriptLineKind::Window:
            // Acts even with an empty title, which WindowTarget takes as going back to points on
            // the screen.
            action.window = parseWindowTarget(line.fields.value_or(u""));
            does(LineAction::Does::FollowWindow);
            break;
        case ScriptLineKind::Ignored:
            break;
    }
    return action;
}

}  // namespace dolvane
