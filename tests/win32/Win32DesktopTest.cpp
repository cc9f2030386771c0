#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InjectedKeyLedger.h"
#include "Keystrokes.h"
#include "TestWindow.h"
#include "VirtualKeys.h"
#include "Win32Desktop.h"

namespace dolvane {
namespace {

using ::testing::ElementsAre;
using testing::TestWindow;

class Win32DesktopTest : public ::testing::Test {
  protected:
    TestWindow window;
    Win32Desktop desktop;

    static std::string at(POINT p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
    bool keyDown(Key key) { return desktop.keyState(key).down; }
};

TEST_F(Win32DesktopTest, ClicksLandWhereTheCursorWasPut) {
    const POINT target = window.point(-60, 40);
    ASSERT_TRUE(desktop.moveTo({target.x, target.y}));
    EXPECT_EQ(desktop.pointerPosition(), (Point{target.x, target.y}));

    EXPECT_TRUE(desktop.pressButton(MouseButton::Left));
    EXPECT_TRUE(desktop.releaseButton(MouseButton::Left));
    EXPECT_TRUE(desktop.pressButton(MouseButton::Right));
    EXPECT_TRUE(desktop.releaseButton(MouseButton::Right));
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return window.events.size() >= 4; }));
    const std::string p = at(target);
    EXPECT_THAT(window.events, ElementsAre("L down " + p, "L up " + p, "R down " + p, "R up " + p));
}

TEST_F(Win32DesktopTest, WheelNotchesTurnTheirAxisInOneEvent) {
    const struct {
        WheelAxis axis;
        std::int32_t notches;
        std::string event;
    } cases[] = {
        {WheelAxis::Vertical, 2, "wheel 240"},
        {WheelAxis::Vertical, -1, "wheel -120"},
        {WheelAxis::Horizontal, 3, "hwheel 360"},
        {WheelAxis::Horizontal, -2, "hwheel -240"},
    };
    for (const auto& c : cases) {
        window.reset();
        EXPECT_TRUE(desktop.turnWheel(c.axis, c.notches));
        ASSERT_TRUE(TestWindow::pumpUntil([&] { return !window.events.empty(); })) << c.event;
        EXPECT_THAT(window.events, ElementsAre(c.event));
    }
    // Past the 32-bit range of wheel distance: nothing is sent.
    window.reset();
    EXPECT_FALSE(desktop.turnWheel(WheelAxis::Vertical, 20'000'000));
    EXPECT_TRUE(desktop.turnWheel(WheelAxis::Vertical, 1));
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return !window.events.empty(); }));
    EXPECT_THAT(window.events, ElementsAre("wheel 120"));
}

TEST_F(Win32DesktopTest, AHeldKeyStaysDownThroughTypingUntilReleased) {
    ASSERT_TRUE(desktop.holdKey(vk::kControl));
    ASSERT_TRUE(desktop.typeKeys({KeyStroke::down(vk::kF1 + 7), KeyStroke::up(vk::kF1 + 7)}));
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return window.events.size() >= 3; }));
    EXPECT_TRUE(keyDown(vk::kControl));
    ASSERT_TRUE(desktop.releaseKey(vk::kControl));
    // A key left held goes up with everything else.
    ASSERT_TRUE(desktop.holdKey(vk::kShift));
    desktop.releaseAll();
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return window.events.size() >= 6; }));
    EXPECT_THAT(window.events, ElementsAre("key down 17", "key down 119", "key up 119", "key up 17",
                                           "key down 16", "key up 16"));
    EXPECT_FALSE(keyDown(vk::kControl));
    EXPECT_FALSE(keyDown(vk::kShift));
}

TEST_F(Win32DesktopTest, KeyTextsTypeTheirCharacters) {
    struct Case {
        std::u16string keys;
        std::u16string typed;
    };
    const std::vector<Case> cases = {
        {u"abc XYZ 123", u"abc XYZ 123"},
        {u"+a^c", u"A\x03"},  // Ctrl+C types the control character 3
        {u"{+}{^}{%}{~}{(}{)}{{}{}}~", u"+^%~(){}\r"},
        {u"!@#$_:\"<>?|", u"!@#$_:\"<>?|"},
        {u"中文输入，测试。", u"中文输入，测试。"},
        {u"é€😀", u"é€😀"},  // beyond the BMP: a surrogate pair, one WM_CHAR each
        {u"{a 3}+(xy)", u"aaaXY"},
    };
    for (const auto& c : cases) {
        window.reset();
        const KeystrokeParse parsed = parseKeystrokes(c.keys);
        ASSERT_TRUE(parsed.keys) << parsed.error;
        EXPECT_TRUE(desktop.typeKeys(*parsed.keys));
        EXPECT_TRUE(TestWindow::pumpUntil([&] { return window.text.size() >= c.typed.size(); }))
            << "typed so far: " << window.text.size() << " of " << c.typed.size();
        EXPECT_EQ(window.text, c.typed);
        for (const Key modifier : {vk::kShift, vk::kControl, vk::kMenu}) {
            EXPECT_FALSE(keyDown(modifier)) << "virtual key " << modifier << " is still down";
        }
    }
}

TEST_F(Win32DesktopTest, ExtendedKeysArriveAsThemselves) {
    const KeystrokeParse parsed = parseKeystrokes(u"{LEFT}{DEL}{HOME}{F5}");
    ASSERT_TRUE(parsed.keys);
    ASSERT_TRUE(desktop.typeKeys(*parsed.keys));
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return window.events.size() >= 8; }));
    EXPECT_THAT(window.events,
                ElementsAre("key down 37", "key up 37", "key down 46", "key up 46", "key down 36",
                            "key up 36", "key down 116", "key up 116"));
    // Each press is noted for the key watch, so a typed {F5} is no hotkey.
    EXPECT_TRUE(InjectedKeyLedger::instance().takePress(116));
}

TEST_F(Win32DesktopTest, NothingStaysPressed) {
    // A sequence that leaves its keys down: they go up before typeKeys returns.
    ASSERT_TRUE(desktop.typeKeys({KeyStroke::down(vk::kShift), KeyStroke::down('Q')}));
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return window.events.size() >= 4; }));
    EXPECT_THAT(window.events, ElementsAre("key down 16", "key down 81", "key up 81", "key up 16"));
    EXPECT_FALSE(keyDown(vk::kShift));

    // A button pressed and never released: releaseAll lets it go, and so does the end of the
    // desktop.
    window.reset();
    const POINT p = window.point();
    desktop.pressButton(MouseButton::Left);
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return keyDown(vk::kLButton); }));
    desktop.releaseAll();
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return window.events.size() >= 2; }));
    EXPECT_THAT(window.events, ElementsAre("L down " + at(p), "L up " + at(p)));

    window.reset();
    {
        Win32Desktop another;
        another.pressButton(MouseButton::Right);
    }
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return window.events.size() >= 2; }));
    EXPECT_THAT(window.events, ElementsAre("R down " + at(p), "R up " + at(p)));
    EXPECT_FALSE(keyDown(vk::kRButton));
}

}  // namespace
}  // namespace dolvane
