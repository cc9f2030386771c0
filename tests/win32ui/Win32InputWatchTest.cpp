#include <gtest/gtest.h>

#include "Win32Api.h"

#include <string>
#include <vector>

#include "CursorReadout.h"
#include "Hotkeys.h"
#include "KeySequence.h"
#include "TestWindow.h"
#include "VirtualKeys.h"
#include "Win32Desktop.h"
#include "Win32EventLoop.h"
#include "Win32Input.h"
#include "Win32RawInput.h"

namespace dolvane {
namespace {

using testing::TestWindow;

void send(std::initializer_list<INPUT> inputs) {
    std::vector<INPUT> all(inputs);
    ASSERT_EQ(SendInput(static_cast<UINT>(all.size()), all.data(), sizeof(INPUT)), all.size());
}

// The window's hotkeys and cursor readout on the raw input watches, in the window's event loop,
// with a window of the test's own in front: under Wine, input reaches a program only while a
// Wine window has the focus.
class Win32InputWatchTest : public ::testing::Test {
  protected:
    Win32InputWatchTest() {
        std::string error;
        watches = openRawInputWatches({vk::kF9, vk::kF5, vk::kF2, vk::kEscape}, error);
        EXPECT_TRUE(watches.keys && watches.pointer) << error;
    }

    // Dispatches the loop's messages until `done` holds, for at most 10 s.
    bool pumpUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 1000 && !done(); ++i) {
            loop.pump().pump(10);
        }
        return done();
    }

    TestWindow window;
    Win32Desktop desktop;
    Win32EventLoop loop;
    Win32RawInputWatches watches;
};

TEST_F(Win32InputWatchTest, HotkeysActOncePerPressWithNoTimerAndNotOnTheProgramsOwnKeys) {
    ASSERT_TRUE(watches.keys);
    std::vector<std::string> acted;
    Hotkeys hotkeys(
        watches.keys.get(), loop,
        {[&] { acted.push_back("play"); }, [&] { acted.push_back("show/hide"); },
         [&] { acted.push_back("stop recording"); }, [&] { acted.push_back("stop plays"); }});
    hotkeys.start();
    // At rest nothing ticks: the presses wake the loop.
    EXPECT_EQ(loop.timer("Timer1"), nullptr);

    // F9 held (autorepeat sends its press again), then F5 tapped: one play, one show/hide, in
    // that order; F5 coming last shows that every F9 before it was taken.
    send({keyInput(vk::kF9, false), keyInput(vk::kF9, false), keyInput(vk::kF9, false),
          keyInput(vk::kF9, true), keyInput(vk::kF5, false), keyInput(vk::kF5, true)});
    ASSERT_TRUE(pumpUntil([&] { return acted.size() >= 2; }));
    EXPECT_EQ(acted, (std::vector<std::string>{"play", "show/hide"}));

    // A script typing {F9} is no hotkey: the desktop notes its own presses.
    acted.clear();
    KeySequence typed;
    typed.push_back(KeyStroke::down(vk::kF9));
    typed.push_back(KeyStroke::up(vk::kF9));
    ASSERT_TRUE(desktop.typeKeys(typed));
    send({keyInput(vk::kF2, false), keyInput(vk::kF2, true)});
    ASSERT_TRUE(pumpUntil([&] { return !acted.empty(); }));
    EXPECT_EQ(acted, (std::vector<std::string>{"stop recording"}));

    // A play checks for Esc between its lines without dispatching anything: the check itself
    // takes the raw input that waits.
    acted.clear();
    send({keyInput(vk::kEscape, false), keyInput(vk::kEscape, true)});
    for (int i = 0; i < 10000 && acted.empty(); ++i) {
        hotkeys.checkKeys();
        Sleep(1);
    }
    EXPECT_EQ(acted, (std::vector<std::string>{"stop plays"}));
}

TEST_F(Win32InputWatchTest, TheReadoutFollowsMovesAndWarpsAndRestsWithNoTimer) {
    ASSERT_TRUE(watches.pointer);
    std::vector<POINT> shown;
    CursorReadout readout(loop, watches.pointer.get(), [&] {
        POINT p;
        GetCursorPos(&p);
        shown.push_back(p);
    });
    readout.start();
    const auto showing = [&](POINT p) {
        return !shown.empty() && shown.back().x == p.x && shown.back().y == p.y;
    };
    const auto resting = [&] {
        const Win32LoopTimer* timer = loop.timer("Timer2");
        return timer != nullptr && !timer->active();
    };
    ASSERT_TRUE(pumpUntil(resting));

    // A move of the mouse, over the test's window.
    const POINT onWindow = window.point(7, 5);
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    INPUT move{};
    move.type = INPUT_MOUSE;
    move.mi.dx = (onWindow.x * 65535 + width / 2) / (width - 1);
    move.mi.dy = (onWindow.y * 65535 + height / 2) / (height - 1);
    move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    send({move});
    POINT there;
    GetCursorPos(&there);
    ASSERT_TRUE(pumpUntil([&] { return showing(there); }));
    ASSERT_TRUE(pumpUntil(resting));

    // A warp by a program, away from every window of this desktop: no input tells of it, the
    // watch's own looks find it.
    const POINT away{GetSystemMetrics(SM_CXSCREEN) - 20, GetSystemMetrics(SM_CYSCREEN) - 20};
    ASSERT_TRUE(SetCursorPos(away.x, away.y));
    EXPECT_TRUE(pumpUntil([&] { return showing(away); }));
    EXPECT_TRUE(pumpUntil(resting));
}

}  // namespace
}  // namespace dolvane
