#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Fakes.h"
#include "InjectedKeyLedger.h"
#include "PolledKeyWatch.h"
#include "VirtualKeys.h"

namespace dolvane {
namespace {

TEST(PolledKeyWatch, EachPressOnceAndTapsBetweenLooks) {
    testing::FakeDesktop desktop;
    PolledKeyWatch watch(desktop, {vk::kF9, vk::kEscape});
    constexpr KeyState kUp{};
    constexpr KeyState kDown{true, false};
    constexpr KeyState kTapped{false, true};  // up, but went down since the previous look
    struct Look {
        KeyState f9, esc;
        std::vector<int> presses;
    };
    const std::vector<Look> looks = {
        {kDown, kUp, {}},  // held when the watch started: no press
        {kUp, kUp, {}},
        {kDown, kUp, {vk::kF9}},
        {kDown, kUp, {}},  // still held
        {kDown, kDown, {vk::kEscape}},
        {kUp, kTapped, {vk::kEscape}},
        {kTapped, kUp, {vk::kF9}},
        {kUp, kUp, {}},
    };
    for (std::size_t i = 0; i < looks.size(); ++i) {
        SCOPED_TRACE(i);
        desktop.keyStates = {{vk::kF9, looks[i].f9}, {vk::kEscape, looks[i].esc}};
        EXPECT_EQ(watch.takePresses(), looks[i].presses);
    }
}

// A key pressed and let go before the watch began, which the desktop still reports as pressed
// since the last look, is no press: a program that starts must not act on an old F5.
TEST(PolledKeyWatch, APressFromBeforeTheWatchIsNone) {
    testing::FakeDesktop desktop;
    constexpr KeyState kTapped{false, true};
    desktop.keyStates = {{vk::kF5, kTapped}};
    PolledKeyWatch watch(desktop, {vk::kF5});
    EXPECT_TRUE(watch.takePresses().empty());
    desktop.keyStates = {{vk::kF5, kTapped}};
    EXPECT_EQ(watch.takePresses(), std::vector<int>{vk::kF5});
}

TEST(PolledKeyWatch, PressesTheDesktopNotedAreNotHotkeys) {
    testing::FakeDesktop desktop;
    PolledKeyWatch watch(desktop, {vk::kF9}, true);
    InjectedKeyLedger& ledger = InjectedKeyLedger::instance();
    while (ledger.takePress(vk::kF9)) {
    }
    constexpr KeyState kTapped{false, true};
    desktop.keyStates = {{vk::kF9, KeyState{}}};
    EXPECT_TRUE(watch.takePresses().empty());
    ledger.notePress(vk::kF9);  // a script typed {F9}
    desktop.keyStates = {{vk::kF9, kTapped}};
    EXPECT_TRUE(watch.takePresses().empty());
    desktop.keyStates = {{vk::kF9, kTapped}};  // then the user's own tap
    EXPECT_EQ(watch.takePresses(), std::vector<int>{vk::kF9});
}

TEST(InjectedKeyLedger, EachNoteAccountsForOnePressInOrder) {
    InjectedKeyLedger& ledger = InjectedKeyLedger::instance();
    while (ledger.takePress(9) || ledger.takePress(67) || ledger.takePress(24)) {
    }
    EXPECT_FALSE(ledger.takePress(67));
    ledger.notePress(67);
    ledger.notePress(67);
    EXPECT_TRUE(ledger.takePress(67));
    EXPECT_TRUE(ledger.takePress(67));
    EXPECT_FALSE(ledger.takePress(67)) << "the user's own press after the program's two";
    // A note that was never seen come back goes when a later one is taken.
    ledger.notePress(9);
    ledger.notePress(24);
    EXPECT_TRUE(ledger.takePress(24));
    EXPECT_FALSE(ledger.takePress(9));
}

}  // namespace
}  // namespace dolvane
