// dolvane-cli stop on the X11 desktop: it ends the plays of this desktop, which let go of
// everything they hold.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "CliRunner.h"
#include "GbkCodec.h"
#include "ProbeHarness.h"
#include "TempDir.h"
#include "VirtualKeys.h"
#include "X11Desktop.h"

namespace dolvane {
namespace {

using testing::Cli;

// True once `done` says so, looked at every few milliseconds until the deadline.
template <typename Done>
bool within(int ms, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        usleep(2000);
    }
    return true;
}

TEST(CliStopTest, StopsThePlaysOfThisDesktopAndTheyReleaseWhatTheyHold) {
    const std::string display = probe::testDisplay();
    ASSERT_FALSE(display.empty()) << "no X server: run through ctest";
    std::string error;
    auto desktop = X11Desktop::open(display.c_str(), error);
    ASSERT_TRUE(desktop) << error;
    testing::TempDir folder;
    const auto file = folder.write(
        "held.jb", encodeGbk(u"坐标:10-10\r\n按住:{SHIFT}\r\n按下:左键\r\n延迟:3000\r\n").bytes);
    Cli play({"play", file.string()}, display);
    ASSERT_TRUE(within(10000, [&] {
        return desktop->keyState(vk::kShift).down && desktop->keyState(vk::kLButton).down;
    })) << "the play did not hold its keys";
    Cli stop({"stop"}, display);
    EXPECT_EQ(stop.wait(), 0);
    EXPECT_EQ(stop.stderrText, "dolvane-cli: stopped 1 play\n");
    EXPECT_EQ(play.wait(), 3) << play.stderrText;
    EXPECT_FALSE(desktop->keyState(vk::kShift).down);
    EXPECT_FALSE(desktop->keyState(vk::kLButton).down);
    Cli none({"stop"}, display);
    EXPECT_EQ(none.wait(), 1);
    EXPECT_EQ(none.stderrText, "dolvane-cli: no play is running on this desktop\n");
}

}  // namespace
}  // namespace dolvane
