/*
 * Checks the parsing and playing of the press, release, wheel and key-hold script lines.
 * parseScriptLine turns one line into a ParsedLine, and the first test compares its kind and its
 * optional button, count and key fields case by case. heldKeyText and parseHeldKey are tested as a
 * round trip. The play tests run lines through a ScriptPlayer wired to a FakeDesktop and a
 * FakePump, then compare the desktop's recorded call strings: what is still down when a play ends,
 * how speed scales waits, and repeated rounds.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Fakes.h"
#include "HeldKeys.h"
#include "Player.h"
#include "ScriptLine.h"
#include "VirtualKeys.h"

namespace dolvane {
namespace {

using ::testing::ElementsAre;
using testing::FakeDesktop;
using testing::FakePump;

// One expected parse. A field left unset asserts that the parser leaves it empty, so "按下:左"
// expects no button at all.
struct NewLineCase {
    std::u16string line;
    ScriptLineKind kind;
    std::optional<MouseButton> pressed = std::nullopt;
    std::optional<std::int32_t> count = std::nullopt;
    std::optional<std::uint8_t> key = std::nullopt;
};

TEST(PreciseLines, ParseAsTheirKeywordSays) {
    // The cases show what the parser tolerates. A full-width colon works like an ASCII one, and
    // text after a known button name is ignored ("中键xyz" is Middle). A fractional wheel count is
    // cut to its whole part (2.5 gives 2). A key needs exactly one character or one braced name,
    // matched in any case.
    const std::vector<NewLineCase> cases = {
        {u"按下:左键", ScriptLineKind::ButtonDown, MouseButton::Left},
        {u"按下：右键", ScriptLineKind::ButtonDown, MouseButton::Right},
        {u"按下:中键", ScriptLineKind::ButtonDown, MouseButton::Middle},
        {u"按下:中键xyz", ScriptLineKind::ButtonDown, MouseButton::Middle},
        {u"按下:左", ScriptLineKind::ButtonDown},
        {u"按下:", ScriptLineKind::ButtonDown},
        {u"按下", ScriptLineKind::ButtonDown},
        {u"松开:左键", ScriptLineKind::ButtonUp, MouseButton::Left},
        {u"松开:中键", ScriptLineKind::ButtonUp, MouseButton::Middle},
        {u"松开:上键", ScriptLineKind::ButtonUp},
        {u"滚轮:3", ScriptLineKind::Wheel, std::nullopt, 3},
        {u"滚轮: -2", ScriptLineKind::Wheel, std::nullopt, -2},
        {u"滚轮:2.5", ScriptLineKind::Wheel, std::nullopt, 2},
        {u"滚轮:x", ScriptLineKind::Wheel},
        {u"横滚:-1", ScriptLineKind::HorizontalWheel, std::nullopt, -1},
        {u"横滚", ScriptLineKind::HorizontalWheel},
        {u"按住:{SHIFT}", ScriptLineKind::KeyHold, std::nullopt, std::nullopt, vk::kShift},
        {u"按住:{ctrl}", ScriptLineKind::KeyHold, std::nullopt, std::nullopt, vk::kControl},
        {u"按住:{ALT}", ScriptLineKind::KeyHold, std::nullopt, std::nullopt, vk::kMenu},
        {u"按住:{WIN}", ScriptLineKind::KeyHold, std::nullopt, std::nullopt, vk::kLWin},
        {u"按住:a", ScriptLineKind::KeyHold, std::nullopt, std::nullopt, 'A'},
        {u"按住:A", ScriptLineKind::KeyHold, std::nullopt, std::nullopt, 'A'},
        {u"按住:~", ScriptLineKind::KeyHold, std::nullopt, std::nullopt, vk::kReturn},
        {u"按住:{+}", ScriptLineKind::KeyHold, std::nullopt, std::nullopt, vk::kOemPlus},
        {u"按住:{F5}", ScriptLineKind::KeyHold, std::nullopt, std::nullopt, vk::kF5},
        {u"按住: ", ScriptLineKind::KeyHold, std::nullopt, std::nullopt, vk::kSpace},
        {u"按住:ab", ScriptLineKind::KeyHold},
        {u"按住:+", ScriptLineKind::KeyHold},
        {u"按住:{NOPE}", ScriptLineKind::KeyHold},
        {u"按住:{F5 2}", ScriptLineKind::KeyHold},
        {u"按住:中", ScriptLineKind::KeyHold},
        {u"按住:", ScriptLineKind::KeyHold},
        {u"放开:{SHIFT}", ScriptLineKind::KeyRelease, std::nullopt, std::nullopt, vk::kShift},
        {u"放开", ScriptLineKind::KeyRelease},
        // The existing lines keep their meaning.
        {u"鼠标:中键", ScriptLineKind::Click},
        {u"按钮:左键", ScriptLineKind::Ignored},
    };
    for (const auto& c : cases) {
        // Names the failing case by its index, taken as its distance from the vector's start.
        SCOPED_TRACE(::testing::Message() << "line #" << (&c - cases.data()));
        const ParsedLine parsed = parseScriptLine(c.line);
        EXPECT_EQ(parsed.kind, c.kind);
        EXPECT_EQ(parsed.pressed, c.pressed);
        // Count is compared only for the new line kinds, since the click and ignored cases do not
        // state it.
        if (c.kind != ScriptLineKind::Click && c.kind != ScriptLineKind::Ignored) {
            EXPECT_EQ(parsed.count, c.count);
        }
        EXPECT_EQ(parsed.key, c.key);
    }
    // An older click line with the middle name still parses to the right button, while the new
    // press line reads the same name as Middle.
    EXPECT_EQ(parseScriptLine(u"鼠标:中键").button, MouseButton::Right);
}

TEST(PreciseLines, RecordedKeyTextsReadBackAsTheSameKey) {
    const std::vector<std::pair<int, std::u16string>> cases = {
        {vk::kShift, u"{SHIFT}"},
        {vk::kLShift, u"{SHIFT}"},
        {vk::kRControl, u"{CTRL}"},
        {vk::kMenu, u"{ALT}"},
        {vk::kLWin, u"{WIN}"},
        {'A', u"a"},
        {'7', u"7"},
        {vk::kOem4, u"{[}"},
        {vk::kOem6, u"{]}"},
        {vk::kReturn, u"{ENTER}"},
        {vk::kSpace, u" "},
        {vk::kF16, u"{F16}"},
        {vk::kOemPlus, u"="},
        {vk::kOem3, u"`"},
    };
    for (const auto& [key, text] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ(heldKeyText(key), text);
        // Left and right variants are written under the generic name, so they read back as plain
        // Shift or Control rather than as themselves.
        const int plain = key == vk::kLShift     ? vk::kShift
                          : key == vk::kRControl ? vk::kControl
                                                 : key;
        EXPECT_EQ(parseHeldKey(text), plain);
    }
    EXPECT_EQ(heldKeyText(0x86), u"");  // F23: no name in the syntax
}

// desktop is declared first because pump and player take it by reference, and members are built in
// declaration order.
class PrecisePlayTest : public ::testing::Test {
  protected:
    FakeDesktop desktop;
    FakePump pump{desktop};
    ScriptPlayer player{desktop, pump};

    // The tests read desktop.calls right after this returns, so they rely on the run being over by
    // then.
    void play(std::vector<std::u16string> lines) {
        VectorLineList list(std::move(lines));
        player.run(list);
    }
};

TEST_F(PrecisePlayTest, PressesReleasesWheelsAndHoldsAtTheCursor) {
    desktop.cursor = {5, 6};
    // The cursor sits away from every position in the lines, which shows that a press happens
    // wherever the cursor is, with no move call first. Three lines yield no call at all: a zero
    // wheel, a wheel of 20000000 and a press of an unknown button name.
    play({u"按下:左键", u"坐标:50-60", u"松开:左键", u"按下:中键", u"松开:中键", u"按下:右键",
          u"松开:右键", u"滚轮:2", u"滚轮:-1", u"横滚:3", u"滚轮:0", u"滚轮:20000000",
          u"按住:{SHIFT}", u"按住:a", u"放开:a", u"放开:{SHIFT}", u"按下:上键"});
    EXPECT_THAT(desktop.calls,
                ElementsAre("down left", "move 50,60", "up left", "down middle", "up middle",
                            "down right", "up right", "wheel 2", "wheel -1", "hwheel 3",
                            "key down 16", "key down 65", "key up 65", "key up 16"));
}

TEST_F(PrecisePlayTest, WhatAPlayLeavesDownGoesUpWhenTheOutermostPlayEnds) {
    // The inner play is scheduled 10 ms into the outer one-unit wait, which the pump logs as "pump
    // 20". Whatever is still down is released only when the outer play ends, in reverse press
    // order: b, left, Ctrl, right.
    VectorLineList inner({u"按住:{CTRL}", u"按下:左键"});
    // The outer play waits; a nested play runs inside the wait and leaves its presses.
    pump.scheduled.push_back({desktop.now + 10, [&] { player.run(inner); }});
    play({u"按下:右键", u"延迟:1", u"按住:b"});
    EXPECT_THAT(desktop.calls,
                ElementsAre("down right", "pump 20", "key down 17", "down left", "key down 66",
                            "key up 66", "up left", "key up 17", "up right"));
    EXPECT_TRUE(desktop.keysDown.empty());
    EXPECT_TRUE(desktop.buttonsDown.empty());
}

TEST_F(PrecisePlayTest, ReleasedLinesAreNotReleasedAgain) {
    // Keys and buttons let go by their own lines leave the held set, so the end of the play sends
    // no second release.
    play({u"按住:a", u"放开:a", u"按下:中键", u"松开:中键"});
    EXPECT_THAT(desktop.calls, ElementsAre("key down 65", "key up 65", "down middle", "up middle"));
}

TEST_F(PrecisePlayTest, SpeedDividesEveryWaitAndKeepsThePace) {
    // A wait unit is 20 ms, so "延迟:5" is 100 ms: 50 ms at 2x and 200 ms at 0.5x. Fifty units at a
    // speed clamped to 100x give 1000 / 100 = 10 ms. One unit at a speed clamped to 0.1x gives 200
    // ms.
    const std::vector<std::tuple<double, std::vector<std::u16string>, std::vector<std::string>>>
        cases = {
            {2, {u"延迟:5", u"延迟:5"}, {"pump 50", "pump 50"}},
            {0.5, {u"延迟:5"}, {"pump 200"}},
            // 20 ms at 30x is 0.67 ms; the schedule keeps the pace over the whole milliseconds
            // the fake pump waits: three waits end at 2 ms.
            {30, {u"延迟:1", u"延迟:1", u"延迟:1"}, {"pump 1", "pump 1"}},
            {1000, {u"延迟:50"}, {"pump 10"}},  // clamped to 100x
            {0.01, {u"延迟:1"}, {"pump 200"}},  // clamped to 0.1x
        };
    for (const auto& [speed, lines, calls] : cases) {
        SCOPED_TRACE(speed);
        desktop.calls.clear();
        // The speed stays set on the shared player, so each case sets its own before playing.
        player.setSpeed(speed);
        play(lines);
        EXPECT_EQ(desktop.calls, calls);
    }
}

TEST_F(PrecisePlayTest, RepeatPlaysTheGivenRoundsOrUntilAStop) {
    std::vector<int> rounds;
    player.repeat(3, [&](int round) {
        rounds.push_back(round);
        play({u"延迟:1"});
    });
    EXPECT_THAT(rounds, ElementsAre(1, 2, 3));

    rounds.clear();
    desktop.calls.clear();
    // A count of 0 repeats without end until requestStop, and the stop asked in round 4 ends the
    // loop after that round.
    player.repeat(0, [&](int round) {
        rounds.push_back(round);
        play({u"坐标:1-1"});  // never waits: events are dispatched between rounds
        if (round == 4) {
            player.requestStop();
        }
    });
    EXPECT_THAT(rounds, ElementsAre(1, 2, 3, 4));
    // Four rounds but only three "pump 0" calls, because events are dispatched between rounds and
    // not after the last one.
    EXPECT_EQ(std::count(desktop.calls.begin(), desktop.calls.end(), "pump 0"), 3);
}

}  // namespace
}  // namespace dolvane
