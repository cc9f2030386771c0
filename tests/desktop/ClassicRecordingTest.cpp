// A classic recording of text another program types into a window, replayed by dolvane-cli into
// the same window. The typing program holds Shift only around each shifted character, a few
// milliseconds: each key line must take the modifiers of its own release.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ProbeHarness.h"
#include "Recorder.h"
#include "Recordings.h"
#include "TempDir.h"
#include "X11InputCapture.h"
#include "XClient.h"

namespace dolvane {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using testing::TempDir;

// dolvane-cli: $DOLVANE_CLI, else the one this build made.
std::string cliPath() {
    const char* path = std::getenv("DOLVANE_CLI");
    return path != nullptr && *path != '\0' ? path : DOLVANE_CLI;
}

std::uint32_t steadyMs() {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
            .count());
}

class ClassicRecordingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        display = probe::testDisplay();
        ASSERT_FALSE(display.empty()) << "no X server to test with";
    }

    std::string display;
    TempDir dir;
};

TEST_F(ClassicRecordingTest, TextTypedWithShiftedCharactersReplaysAsTyped) {
    const std::string text = "Hello, World! @#$%";
    std::string error;
    auto window = probe::Probe::start(probe::xprobePath(), display, error, 120);
    ASSERT_TRUE(window) << error;
    auto capture = X11InputCapture::create(display.c_str(), error);
    ASSERT_TRUE(capture) << error;
    Recorder recorder(*capture, steadyMs);
    ASSERT_EQ(recorder.settings().mode, RecordingMode::Classic);
    ASSERT_TRUE(recorder.start(error)) << error;

    const pid_t typist = probe::spawnProgram({"xdotool", "type", text}, display, -1);
    ASSERT_GT(typist, 0);
    ASSERT_TRUE(
        probe::pumpUntil(*capture, [&] { return probe::typedText(window->events()) == text; }))
        << "the window got '" << probe::typedText(window->events()) << "'";
    EXPECT_EQ(probe::waitForExit(typist, 10000), 0);
    // A move of the test's own ends the input: once its line is there, every key before it is.
    probe::XClient(display).moveTo(probe::kEndMarkX, probe::kEndMarkY);
    ASSERT_TRUE(probe::pumpUntil(*capture, [&] {
        return recorder.text().find(u"坐标: 1201- 1001") != std::u16string::npos;
    }));
    const fs::path file = dir.path() / "typed.jb";
    ASSERT_EQ(recorder.stopAndSaveTo(file).outcome, Recorder::SaveOutcome::Saved);
    std::vector<std::u16string> keyLines;
    for (const std::u16string& line : probe::recordedEvents(file)) {
        if (line.starts_with(u"键盘:")) {
            keyLines.push_back(line);
        }
    }
    EXPECT_THAT(keyLines,
                ::testing::ElementsAre(u"键盘:+h", u"键盘:e", u"键盘:l", u"键盘:l", u"键盘:o",
                                       u"键盘:,", u"键盘: ", u"键盘:+w", u"键盘:o", u"键盘:r",
                                       u"键盘:l", u"键盘:d", u"键盘:+1", u"键盘: ", u"键盘:+2",
                                       u"键盘:+3", u"键盘:+4", u"键盘:+5"));

    window->clear();
    const pid_t player = probe::spawnProgram({cliPath(), "play", file.string()}, display, -1);
    ASSERT_GT(player, 0);
    EXPECT_EQ(probe::waitForExit(player, 30000), 0);
    ASSERT_TRUE(window->waitUntil(
        [&](const auto& events) { return probe::typedText(events).size() >= text.size(); }, 10000))
        << "the replay typed '" << probe::typedText(window->events()) << "'";
    EXPECT_EQ(probe::typedText(window->events()), text);
}

}  // namespace
}  // namespace dolvane
