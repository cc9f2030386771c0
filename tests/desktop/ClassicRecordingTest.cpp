// A classic recording of text another program types into a window, replayed by dolvane-cli into
// the same window. The typing program holds Shift only around each shifted character, a few
// milliseconds: each key line must take the modifiers of its own release.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
// After gtest: Xlib's None macro would break gtest's own None.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ProbeHarness.h"
#include "Recorder.h"
#include "X11InputCapture.h"

namespace dolvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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

// The exit status of `pid`, or -1 when it did not end within `timeoutMs` (it is killed then).
int waitForExit(pid_t pid, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<std::u16string> keyLines(const std::u16string& text) {
    std::vector<std::u16string> lines;
    for (std::size_t start = 0, end; (end = text.find(u"\r\n", start)) != std::u16string::npos;
         start = end + 2) {
        const std::u16string line = text.substr(start, end - start);
        if (line.starts_with(u"键盘:")) {
            lines.push_back(line);
        }
    }
    return lines;
}

class ClassicRecordingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        display = probe::testDisplay();
        ASSERT_FALSE(display.empty()) << "no X server to test with";
        dir = fs::temp_directory_path() / ("dolvane-classic-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // Runs the capture's event loop as the program does until `done` holds; false after 20 s.
    static bool pumpUntil(InputCapture& capture, const std::function<bool()>& done) {
        const auto giveUp = Clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (Clock::now() > giveUp) {
                return false;
            }
            const int interval = capture.dispatchIntervalMs();
            pollfd socket{capture.pollFd(), POLLIN, 0};
            poll(&socket, socket.fd >= 0 ? 1 : 0, interval < 0 ? 100 : interval);
            capture.dispatch();
        }
        return true;
    }

    std::string display;
    fs::path dir;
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
    ASSERT_TRUE(pumpUntil(*capture, [&] { return probe::typedText(window->events()) == text; }))
        << "the window got '" << probe::typedText(window->events()) << "'";
    EXPECT_EQ(waitForExit(typist, 10000), 0);
    // A move of the test's own ends the input: once its line is there, every key before it is.
    Display* inject = XOpenDisplay(display.c_str());
    ASSERT_NE(inject, nullptr);
    XTestFakeMotionEvent(inject, -1, 1201, 1001, CurrentTime);
    XSync(inject, False);
    XCloseDisplay(inject);
    ASSERT_TRUE(pumpUntil(*capture, [&] {
        return recorder.text().find(u"坐标: 1201- 1001") != std::u16string::npos;
    }));
    const fs::path file = dir / "typed.jb";
    ASSERT_EQ(recorder.stopAndSaveTo(file).outcome, Recorder::SaveOutcome::Saved);
    EXPECT_THAT(keyLines(recorder.text()),
                ::testing::ElementsAre(u"键盘:+h", u"键盘:e", u"键盘:l", u"键盘:l", u"键盘:o",
                                       u"键盘:,", u"键盘: ", u"键盘:+w", u"键盘:o", u"键盘:r",
                                       u"键盘:l", u"键盘:d", u"键盘:+1", u"键盘: ", u"键盘:+2",
                                       u"键盘:+3", u"键盘:+4", u"键盘:+5"));

    window->clear();
    const pid_t player = probe::spawnProgram({cliPath(), "play", file.string()}, display, -1);
    ASSERT_GT(player, 0);
    EXPECT_EQ(waitForExit(player, 30000), 0);
    ASSERT_TRUE(window->waitUntil(
        [&](const auto& events) { return probe::typedText(events).size() >= text.size(); },
        10000))
        << "the replay typed '" << probe::typedText(window->events()) << "'";
    EXPECT_EQ(probe::typedText(window->events()), text);
}

}  // namespace
}  // namespace dolvane
