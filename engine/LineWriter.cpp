#include "LineWriter.h"

#include "HeldKeys.h"
#include "LineAction.h"
#include "ScriptLine.h"

namespace dolvane {

namespace {

std::u16string number(std::int64_t n) {
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

std::u16string line(std::u16string_view keyword, Colon colon, std::u16string_view argument) {
    std::u16string text;
    text.reserve(keyword.size() + 1 + argument.size());
    text += keyword;
    text += colon == Colon::Wide ? u'：' : u':';
    text += argument;
    return text;
}

std::u16string_view buttonName(MouseButton button) {
    switch (button) {
        case MouseButton::Left:
            return kLeftButton;
        case MouseButton::Right:
            return kRightButton;
        case MouseButton::Middle:
            return kMiddleButton;
    }
    return kLeftButton;
}

// A coordinate as the recorder writes it: a blank in front of zero and positive values.
std::u16string coordinate(std::int32_t v) {
    return v >= 0 ? u" " + number(v) : number(v);
}

}  // namespace

std::u16string positionLine(Point at) {
    return line(kKeywordPosition, Colon::Ascii, coordinate(at.x) + u"-" + coordinate(at.y));
}

std::u16string positionLine(std::u16string_view x, std::u16string_view y) {
    std::u16string argument(x);
    argument += u'-';
    argument += y;
    return line(kKeywordPosition, Colon::Wide, argument);
}

std::u16string clickLine(MouseButton button, Colon colon) {
    return line(kKeywordClick, colon, button == MouseButton::Left ? kLeftButton : kRightButton);
}

std::u16string keysLine(std::u16string_view keystrokes, Colon colon) {
    return line(kKeywordKeys, colon, keystrokes);
}

std::u16string delayLine(std::int64_t count) {
    return line(kKeywordDelay, Colon::Ascii, number(count));
}

std::u16string buttonLine(bool down, MouseButton button) {
    return line(down ? kKeywordButtonDown : kKeywordButtonUp, Colon::Ascii, buttonName(button));
}

std::u16string wheelLine(WheelAxis axis, std::int64_t notches) {
    return line(axis == WheelAxis::Horizontal ? kKeywordHorizontalWheel : kKeywordWheel,
                Colon::Ascii, number(notches));
}

std::u16string keyHoldLine(bool down, Key key) {
    const std::u16string name = heldKeyText(key);
    if (name.empty()) {
        return {};
    }
    return line(down ? kKeywordKeyHold : kKeywordKeyRelease, Colon::Ascii, name);
}

std::u16string colourWaitLine(Point at, Rgb colour) {
    const std::string hex = colourText(colour);
    return line(kKeywordWaitColour, Colon::Wide,
                number(at.x) + u'-' + number(at.y) + u' ' + std::u16string(hex.begin(), hex.end()));
}

std::u16string findPictureLine(std::u16string_view name) {
    return line(kKeywordFindPicture, Colon::Wide, name);
}

std::u16string windowLine(std::u16string_view title) {
    std::u16string text = line(kKeywordWindow, Colon::Wide, title);
    // A title whose last field reads as a time limit ("计时 5秒") keeps it with the limit written
    // after it, which the reader then takes as the limit.
    if (parseWindowTarget(title).title != title && !title.empty()) {
        const std::string seconds = std::to_string(kDefaultWindowWaitMs / 1000);
        text += u" " + std::u16string(seconds.begin(), seconds.end()) + u"秒";
    }
    return text;
}

}  // namespace dolvane
