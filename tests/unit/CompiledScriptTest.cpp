// A script compiled once as it is loaded, and the lines the program writes read back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CompiledScript.h"
#include "Fakes.h"
#include "LineList.h"
#include "LineWriter.h"
#include "Player.h"
#include "VirtualKeys.h"

namespace dolvane {
namespace {

using ::testing::ElementsAre;
using testing::FakeDesktop;
using testing::FakePump;

// The fields a play and `check` read, side by side.
std::string summary(const LineAction& a) {
    // Joins every field into one string, so two actions compare with a single EXPECT_EQ and a
    // failure prints both side by side; enums appear as integers, an empty delayCount as "-", a
    // missing screenWait as "no", and each UTF-16 unit of keyText becomes one char.
    std::string text =
        std::string(toString(a.kind)) + " does " + std::to_string(static_cast<int>(a.does)) +
        " idle " + std::to_string(static_cast<int>(a.idle)) + " at " + std::to_string(a.point.x) +
        "," + std::to_string(a.point.y) + " button " + std::to_string(static_cast<int>(a.button)) +
        " axis " + std::to_string(static_cast<int>(a.axis)) + " notches " +
        std::to_string(a.notches) + " key " + std::to_string(a.key) + " count " +
        (a.delayCount ? std::to_string(*a.delayCount) : "-") + " keys " +
        std::string(a.keyText.begin(), a.keyText.end()) + " error " + a.keystrokes.error + "@" +
        std::to_string(a.keystrokes.errorPosition) + " wait " + (a.screenWait ? "yes" : "no") +
        " " + a.screenWaitError;
    return text;
}

// Lines under several prefixes, each in well-formed and malformed forms (both colon widths, a
// missing brace, empty, zero, negative and large numbers), plus a line with no known prefix and an
// empty line; the test below removes indices 4, 0 and 20 and replaces 0, 3 and 4, so reordering
// this list changes which texts those edits touch.
const std::vector<std::u16string> kEveryKind = {
    u"坐标: 12- 34",  u"坐标：a-1",      u"鼠标:左键", u"鼠标:右键",       u"键盘:aB{ENTER}",
    u"键盘:ab{ENTER", u"键盘:",          u"延迟:3",    u"延迟:x",          u"延迟:0",
    u"延迟:-2",       u"延迟:107374183", u"按下:中键", u"松开:右键",       u"按下:上键",
    u"滚轮:-3",       u"横滚:2",         u"滚轮:0",    u"滚轮:2000000",    u"滚轮:",
    u"按住:{SHIFT}",  u"放开:a",         u"按住:ab",   u"等色:1-2 FF0000", u"找图:a.png 2秒",
    u"等色:1-2",      u"hello",          u"",
};

TEST(CompiledScript, SaysWhatEachLineDoesAsLineActionDoes) {
    VectorLineList list(kEveryKind);
    const CompiledScript& script = *list.compiled();
    // There is one action per text, the empty and unknown lines included, so compiled indices line
    // up with kEveryKind.
    ASSERT_EQ(script.size(), kEveryKind.size());
    for (std::size_t i = 0; i < kEveryKind.size(); ++i) {
        SCOPED_TRACE(i);
        // The reference is lineAction parsing the same text directly, so the compiled form must
        // agree with it field by field, for malformed lines too.
        EXPECT_EQ(summary(script.action(i)), summary(lineAction(kEveryKind[i])));
    }

    // Removing and replacing lines, those kept aside among them, leaves the others as they were.
    std::vector<std::u16string> left = kEveryKind;
    // Each index counts in the list as it stands after the previous removal: once 4 and 0 are
    // gone, index 20 is the text that stood at 22 in kEveryKind, and `left` is erased the same way
    // so that it keeps mirroring the list.
    for (const int index : {4, 0, 20}) {
        list.removeAt(index);
        left.erase(left.begin() + index);
    }
    // These indices are positions in the list that is left after the removals; index 3 is replaced
    // twice, so only its last text is checked.
    for (const auto& [index, text] : std::vector<std::pair<int, std::u16string>>{
             {3, u"键盘:x"}, {4, u"坐标:5-6"}, {0, u"找图:b.png"}, {3, u"延迟:2"}}) {
        list.replaceAt(index, text);
        left[static_cast<std::size_t>(index)] = text;
    }
    // The 28 texts minus 3 removals leave 25, so compiled() must reflect the edits made after it
    // was first read.
    ASSERT_EQ(list.compiled()->size(), left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(summary(list.compiled()->action(i)), summary(lineAction(left[i])));
    }
}

// The texts of a list, counting how often a play reads one.
class CountedLines final : public LineList {
  public:
    // Every edit and read is forwarded to the wrapped list; only item() is counted, in the mutable
    // reads because item() is const, and selectedIndex always answers -1 instead of forwarding.
    explicit CountedLines(VectorLineList& lines) : m_lines(lines) {}
    void add(std::u16string_view text) override { m_lines.add(text); }
    void removeAt(int index) override { m_lines.removeAt(index); }
    void clear() override { m_lines.clear(); }
    int count() const override { return m_lines.count(); }
    std::u16string item(int index) const override {
        ++reads;
        return m_lines.item(index);
    }
    int selectedIndex() const override { return -1; }
    void replaceAt(int index, std::u16string_view text) override { m_lines.replaceAt(index, text); }
    void select(int index) override { m_lines.select(index); }
    mutable int reads = 0;

  private:
    VectorLineList& m_lines;
};

// The player is given the compiling reader, never the counted list, so a reads of 0 after three
// plays shows that no line was read back through item() while playing.
TEST(CompiledScript, AScriptIsReadOnceHoweverOftenItPlays) {
    FakeDesktop desktop;
    FakePump pump{desktop};
    ScriptPlayer player{desktop, pump};
    VectorLineList texts;
    CountedLines counted(texts);
    CompilingLineList reader(counted);
    LineStore loaded;
    for (const std::u16string_view line : {u"坐标:1-2", u"键盘:a", u"延迟:1", u"坐标:3-4"}) {
        loaded.add(line);
    }
    reader.addAll(std::move(loaded));
    // The round index is ignored; each of the three rounds plays the whole script.
    player.repeat(3, [&](int) { player.run(reader); });
    EXPECT_EQ(counted.reads, 0);
    // The last line's move appears once per round, so all four lines played in each of the three
    // rounds.
    EXPECT_EQ(std::count(desktop.calls.begin(), desktop.calls.end(), "move 3,4"), 3);

    // Lines removed during a play still shift the later ones up.
    desktop.calls.clear();
    // The removal is scheduled at the current fake time, so it runs while this play is under way;
    // the expected calls stop at the pump and lack "move 3,4", so the player saw the removal
    // rather than a copy of the script taken at the start.
    pump.scheduled.push_back({desktop.now, [&] { reader.removeAt(3); }});
    player.run(reader);
    EXPECT_THAT(desktop.calls, ElementsAre("move 1,2", "keys c97", "pump 20"));
}

// Each writer function builds a line and lineAction reads it back; the expected action is built by
// hand from move, which sets the three fields every case shares, and the other bases copy move and
// change kind and does.
TEST(LineWriter, EveryLineReadsBackAsTheActionItWasWrittenFor) {
    struct Case {
        std::u16string line;
        std::string expected;  // summary() of the action
    };
    LineAction move;
    move.kind = ScriptLineKind::Position;
    move.does = LineAction::Does::MoveTo;
    move.idle = LineAction::Idle::DoesSomething;
    // `a` is taken by value, so each case changes its own copy and the bases stay as built.
    const auto with = [](LineAction a, auto&& change) {
        change(a);
        return summary(a);
    };
    LineAction click = move;
    click.kind = ScriptLineKind::Click;
    click.does = LineAction::Does::Click;
    LineAction wait = move;
    wait.kind = ScriptLineKind::Delay;
    wait.does = LineAction::Does::Wait;
    LineAction press = move;
    press.kind = ScriptLineKind::ButtonDown;
    press.does = LineAction::Does::PressButton;
    // wheel keeps move's Position kind, so each wheel case has to set its kind itself.
    LineAction wheel = move;
    wheel.does = LineAction::Does::TurnWheel;
    LineAction hold = move;
    hold.kind = ScriptLineKind::KeyHold;
    hold.does = LineAction::Does::HoldKey;
    const Case cases[] = {
        {positionLine(Point{12, 5}), with(move,
                                          [](auto& a) {
                                              a.point = {12, 5};
                                          })},
        {positionLine(Point{0, 1079}), with(move,
                                            [](auto& a) {
                                                a.point = {0, 1079};
                                            })},
        // Left of and above the primary screen.
        {positionLine(Point{12, -5}), with(move,
                                           [](auto& a) {
                                               a.point = {12, -5};
                                           })},
        {positionLine(Point{-1920, -1080}), with(move,
                                                 [](auto& a) {
                                                     a.point = {-1920, -1080};
                                                 })},
        {positionLine(u"640", u"+3"), with(move,
                                           [](auto& a) {
                                               // The two halves are given as separate texts: "+3"
                                               // reads back as 3, so a leading plus sign is
                                               // accepted.
                                               a.point = {640, 3};
                                           })},
        {clickLine(MouseButton::Left, Colon::Ascii),
         with(click, [](auto& a) { a.button = MouseButton::Left; })},
        {clickLine(MouseButton::Right, Colon::Wide),
         with(click, [](auto& a) { a.button = MouseButton::Right; })},
        {delayLine(0), with(wait,
                            [](auto& a) {
                                // A zero delay reads back as an action that does nothing and does
                                // not wait, yet delayCount is still set, to 0, rather than left
                                // empty.
                                a.does = LineAction::Does::Nothing;
                                a.idle = LineAction::Idle::NoWait;
                                a.delayCount = 0;
                            })},
        {delayLine(57), with(wait, [](auto& a) { a.delayCount = 57; })},
        {buttonLine(true, MouseButton::Middle),
         with(press, [](auto& a) { a.button = MouseButton::Middle; })},
        {buttonLine(false, MouseButton::Left), with(press,
                                                    [](auto& a) {
                                                        a.kind = ScriptLineKind::ButtonUp;
                                                        a.does = LineAction::Does::ReleaseButton;
                                                        a.button = MouseButton::Left;
                                                    })},
        {wheelLine(WheelAxis::Vertical, -3), with(wheel,
                                                  [](auto& a) {
                                                      a.kind = ScriptLineKind::Wheel;
                                                      a.notches = -3;
                                                  })},
        {wheelLine(WheelAxis::Horizontal, 2), with(wheel,
                                                   [](auto& a) {
                                                       a.kind = ScriptLineKind::HorizontalWheel;
                                                       // Only the horizontal case sets axis; the vertical
                                                       // case expects LineAction's default axis.
                                                       a.axis = WheelAxis::Horizontal;
                                                       a.notches = 2;
                                                   })},
        {keyHoldLine(true, vk::kShift), with(hold, [](auto& a) { a.key = vk::kShift; })},
        {keyHoldLine(false, 'A'), with(hold,
                                       [](auto& a) {
                                           a.kind = ScriptLineKind::KeyRelease;
                                           a.does = LineAction::Does::ReleaseKey;
                                           a.key = 'A';
                                       })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line.begin(), c.line.end()));
        EXPECT_EQ(summary(lineAction(c.line)), c.expected);
    }

    // The lines that carry a text or a screen wait.
    for (const Colon colon : {Colon::Ascii, Colon::Wide}) {
        const LineAction typed = lineAction(keysLine(u"+a{ENTER}", colon));
        EXPECT_EQ(typed.does, LineAction::Does::Type);
        EXPECT_EQ(typed.keyText, u"+a{ENTER}");
    }
    const LineAction colour = lineAction(colourWaitLine(Point{-4, 30}, 0x0A0B0C));
    // ASSERT, so that screenWait is dereferenced only once a wait was parsed; screenWaitError is
    // printed on failure.
    ASSERT_EQ(colour.does, LineAction::Does::WaitOnScreen) << colour.screenWaitError;
    EXPECT_EQ(colour.screenWait->target, ScreenWait::Target::Colour);
    // An x of -4 comes back unchanged, so negative screen coordinates survive the round trip.
    EXPECT_EQ(colour.screenWait->point, (Point{-4, 30}));
    EXPECT_EQ(colour.screenWait->colour, 0x0A0B0Cu);
    const LineAction find = lineAction(findPictureLine(u"图片/图1.png"));
    ASSERT_EQ(find.does, LineAction::Does::WaitOnScreen) << find.screenWaitError;
    EXPECT_EQ(find.screenWait->target, ScreenWait::Target::Picture);
    EXPECT_TRUE(find.screenWait->moveThere);
    EXPECT_EQ(find.screenWait->picture, u"图片/图1.png");
    // A window's title reads back whole, one that ends as a limit would too.
    for (const std::u16string title : {u"记事本", u"无标题 - 记事本", u"计时 5秒", u""}) {
        const LineAction window = lineAction(windowLine(title));
        ASSERT_EQ(window.does, LineAction::Does::FollowWindow);
        EXPECT_EQ(window.window->title, title);
        // The limit stays at the default even for the title whose end looks like a limit, so the
        // whole text was kept as the title.
        EXPECT_EQ(window.window->limitMs, kDefaultWindowWaitMs);
    }
    // A key with no text of its own makes no line.
    EXPECT_EQ(keyHoldLine(true, 0), u"");
}

}  // namespace
}  // namespace dolvane
