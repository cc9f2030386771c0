/*
 * Checks how a single script line is parsed, as tables of line text against expected results. Each
 * row of the main table gives a line, its kind, and the one field that kind fills. The loop
 * compares the parsed kind and then only that field. The number rule, which the position and delay
 * lines use, has a table of its own. Window lines are checked through lineAction, which must
 * return FollowWindow with the title and time limit taken from the line.
 */
#include <gtest/gtest.h>

#include "LineAction.h"
#include "ScriptLine.h"

namespace dolvane {
namespace {

// The defaults are what a row that gives only a kind expects: no point, no keys, no count, and
// Right as the button. A click whose text names no known button also parses to Right, so the
// default covers that case too.
struct LineCase {
    std::u16string line;
    ScriptLineKind kind;
    std::optional<Point> point = std::nullopt;
    MouseButton button = MouseButton::Right;
    std::optional<std::u16string> keys = std::nullopt;
    std::optional<std::int32_t> count = std::nullopt;
};

// The prefix must open the line, so a leading blank makes the line Ignored. Either a full-width or
// an ASCII colon may follow the prefix. The character after the prefix is skipped even when it is
// a digit: 坐标100-200 reads as "00-200" and gives (0, 200). A '-' that comes first, or straight
// after another '-', is a sign, so "12--5" gives (12, -5). Any field after the second is dropped.
// If either coordinate is missing or not a number, the point is empty.
TEST(ScriptLine, ParsesEveryKindAsPlayed) {
    const std::vector<LineCase> cases = {
        {u"坐标：100-200", ScriptLineKind::Position, Point{100, 200}},
        {u"坐标: 100- 200", ScriptLineKind::Position, Point{100, 200}},
        {u"坐标：100-200-300", ScriptLineKind::Position, Point{100, 200}},
        {u"坐标：12.5-7.5", ScriptLineKind::Position, Point{12, 8}},
        {u"坐标100-200", ScriptLineKind::Position, Point{0, 200}},
        {u"坐标：100", ScriptLineKind::Position},
        {u"坐标：", ScriptLineKind::Position},
        {u"坐标", ScriptLineKind::Position},
        {u"坐标：a-200", ScriptLineKind::Position},
        // Points left of or above the primary screen, as the recorder writes them.
        {u"坐标：-5-10", ScriptLineKind::Position, Point{-5, 10}},
        {u"坐标: 12--5", ScriptLineKind::Position, Point{12, -5}},
        {u"坐标:-1920- 1079", ScriptLineKind::Position, Point{-1920, 1079}},
        {u"坐标： -5 - -3-9", ScriptLineKind::Position, Point{-5, -3}},
        {u"坐标：--5", ScriptLineKind::Position},
        {u"坐标：5--", ScriptLineKind::Position},
        {u"坐标: 512- 384", ScriptLineKind::Position, Point{512, 384}},
        {u"鼠标：左键", ScriptLineKind::Click, std::nullopt, MouseButton::Left},
        {u"鼠标:左键xyz", ScriptLineKind::Click, std::nullopt, MouseButton::Left},
        {u"鼠标：右键", ScriptLineKind::Click, std::nullopt, MouseButton::Right},
        {u"鼠标：中键", ScriptLineKind::Click, std::nullopt, MouseButton::Right},
        {u"鼠标：左", ScriptLineKind::Click, std::nullopt, MouseButton::Right},
        {u"鼠标：", ScriptLineKind::Click, std::nullopt, MouseButton::Right},
        {u"鼠标", ScriptLineKind::Click, std::nullopt, MouseButton::Right},
        {u"键盘：abc", ScriptLineKind::Keys, std::nullopt, MouseButton::Right, u"abc"},
        {u"键盘： a b ", ScriptLineKind::Keys, std::nullopt, MouseButton::Right, u" a b "},
        {u"键盘：", ScriptLineKind::Keys, std::nullopt, MouseButton::Right, u""},
        {u"键盘", ScriptLineKind::Keys},
        {u"延迟:50", ScriptLineKind::Delay, std::nullopt, MouseButton::Right, std::nullopt, 50},
        {u"延迟:02.50", ScriptLineKind::Delay, std::nullopt, MouseButton::Right, std::nullopt, 2},
        {u"延迟:00.40", ScriptLineKind::Delay, std::nullopt, MouseButton::Right, std::nullopt, 0},
        {u"延迟:0", ScriptLineKind::Delay, std::nullopt, MouseButton::Right, std::nullopt, 0},
        {u"延迟:-3", ScriptLineKind::Delay, std::nullopt, MouseButton::Right, std::nullopt, -3},
        {u"延迟:x", ScriptLineKind::Delay},
        {u"延迟", ScriptLineKind::Delay},
        {u"", ScriptLineKind::Ignored},
        {u"坐", ScriptLineKind::Ignored},
        {u" 坐标：100-200", ScriptLineKind::Ignored},
        {u"move 100-200", ScriptLineKind::Ignored},
    };
    // The row's index names a failing case, because a u16string cannot be streamed into the trace
    // message.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "line #" << (&c - cases.data()));
        const ParsedLine parsed = parseScriptLine(c.line);
        EXPECT_EQ(parsed.kind, c.kind);
        // Only the field that belongs to the expected kind is compared, so each row needs to fill
        // just that one.
        switch (c.kind) {
            case ScriptLineKind::Position:
                EXPECT_EQ(parsed.point, c.point);
                break;
            case ScriptLineKind::Click:
                EXPECT_EQ(parsed.button, c.button);
                break;
            case ScriptLineKind::Keys:
                EXPECT_EQ(parsed.keys, c.keys);
                break;
            case ScriptLineKind::Delay:
                EXPECT_EQ(parsed.count, c.count);
                break;
            default:
                break;  // the kinds of the press, wheel and hold lines have their own table
        }
    }
}

// Blanks around the number are trimmed, and one sign is allowed. A fraction is rounded half to
// even: 2.5 gives 2, 3.5 gives 4, and -3.5 gives -4. The rounded value must fit in int32, so
// 2147483647.4 is accepted but 2147483647.5 is rejected, since it would round to 2147483648.
// Exponents, hex, digit grouping and blanks inside the number are all rejected. A lone ".5" gives
// 0 and "1." gives 1.
TEST(ScriptLine, NumberRule) {
    const std::vector<std::pair<std::u16string, std::optional<std::int32_t>>> cases = {
        {u"0", 0},
        {u" 512", 512},
        {u"  42  ", 42},
        {u"+7", 7},
        {u"-7", -7},
        {u"2.5", 2},
        {u"3.5", 4},
        {u"12.5", 12},
        {u"-2.5", -2},
        {u"-3.5", -4},
        {u"2.51", 3},
        {u"2.49999", 2},
        {u"03.27", 3},
        {u".5", 0},
        {u"1.", 1},
        {u"2147483647", 2147483647},
        {u"-2147483648", -2147483648},
        {u"2147483647.4", 2147483647},
        {u"2147483647.5", std::nullopt},
        {u"2147483648", std::nullopt},
        {u"-2147483649", std::nullopt},
        {u"99999999999999999999", std::nullopt},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"abc", std::nullopt},
        {u"1a", std::nullopt},
        {u"1 2", std::nullopt},
        {u"+", std::nullopt},
        {u".", std::nullopt},
        {u"--1", std::nullopt},
        {u"1e3", std::nullopt},
        {u"0x10", std::nullopt},
        {u"1,000", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        // Each char16_t is narrowed to a char, which keeps the text readable here only because
        // every row is ASCII.
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        EXPECT_EQ(parseScriptNumber(text), expected);
    }
}

// A last field counts as a limit only if a blank comes before it and it is a number followed by 秒.
// The number is in seconds, so 2.5秒 gives 2500 ms. An ideographic space counts as a blank and is
// trimmed from the title. In 第5秒 no blank comes before the field, and x秒 holds no number, so both
// stay part of the title and the default wait applies. An empty title still gives FollowWindow.
TEST(ScriptLine, AWindowLineNamesAPartOfATitleAndMayEndInALimit) {
    const std::vector<std::pair<std::u16string, WindowTarget>> cases = {
        {u"窗口：靶窗口", {u"靶窗口", kDefaultWindowWaitMs}},
        {u"窗口:无标题 - 记事本  2.5秒 ", {u"无标题 - 记事本", 2500}},
        {u"窗口：　记事本　3秒", {u"记事本", 3000}},
        // Only a last field after a blank that reads as a limit is one.
        {u"窗口：第5秒", {u"第5秒", kDefaultWindowWaitMs}},
        {u"窗口：计时 x秒", {u"计时 x秒", kDefaultWindowWaitMs}},
        // No title: back to points on the screen.
        {u"窗口：", {u"", kDefaultWindowWaitMs}},
        {u"窗口", {u"", kDefaultWindowWaitMs}},
    };
    for (const auto& [line, target] : cases) {
        const LineAction action = lineAction(line);
        // The assertion stops the row here, because the next line dereferences action.window,
        // which is only checked once the kind is FollowWindow.
        ASSERT_EQ(action.does, LineAction::Does::FollowWindow);
        EXPECT_EQ(*action.window, target);
    }
}

}  // namespace
}  // namespace dolvane
