// The windowed program as a user runs it, in a process of its own on an X server of the test's
// own, for what only the whole program shows: how it ends when the server does, and how a stop
// from outside reaches its plays.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CliRunner.h"
#include "ProbeHarness.h"
#include "Recordings.h"
#include "TempDir.h"
#include "XClient.h"
// Xlib last.
#include <X11/keysym.h>

namespace dolvane {
namespace {

namespace fs = std::filesystem;
using probe::readFile;

class WindowProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A copy of the program in a folder of its own keeps its scripts beside itself.
        fs::create_directories(dir() / "prog");
        fs::copy_file(DOLVANE_WINDOW, dir() / "prog" / "dolvane");
        fs::create_directories(scripts());
        // A script in the folder, or the first start warns that there is none.
        folder.write(fs::path("prog") / u8"脚本" / "a.jb", "\xd1\xd3\xb3\xd9:1\r\n");
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    const fs::path& dir() const { return folder.path(); }
    fs::path scripts() const { return dir() / "prog" / u8"脚本"; }

    // Starts the program on `display`, its standard error into a file. Settings go to a home of
    // the test's own.
    void start(const std::string& display, const std::vector<std::string>& extraEnv = {}) {
        const int errors =
            open((dir() / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(errors, 0);
        std::vector<std::string> env = {"HOME=" + dir().string(),
                                        "XDG_CONFIG_HOME=" + (dir() / "config").string()};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        pid = probe::spawnProgram(
            {(dir() / "prog" / "dolvane").string()},
            probe::programEnvironment(display, env, {"QT_QPA_PLATFORM", "HOME", "XDG_CONFIG_HOME"}),
            -1, errors);
        close(errors);
        ASSERT_GT(pid, 0);
    }

    // The exit status once the program has ended, or -1 after `ms`, when it is killed.
    int waitForExit(int ms) {
        const int status = probe::waitForExit(pid, ms);
        pid = -1;
        return status;
    }

    testing::TempDir folder;
    pid_t pid = -1;
};

TEST_F(WindowProgramTest, ARecordingIsSavedWhenTheServerGoesAway) {
    std::string error;
    auto server = probe::XvfbServer::start(error);
    ASSERT_TRUE(server) << error;
    start(server->display());
    {
        // Closed before the server goes: a connection to a server that is gone ends its client.
        probe::XClient user(server->display());
        ASSERT_TRUE(user.connected());

        // The splash hands over to the main window; 录制脚本 starts the recording and hides the
        // window.
        std::optional<probe::XClient::ShownWindow> window;
        ASSERT_TRUE(probe::within(20000, [&] {
            window = user.shownWindowTitled("Dolvane");
            return window.has_value();
        })) << readFile(dir() / "stderr");
        // Its place in the form: left 240, top 8160, 1215 × 255 twips, 15 twips a pixel.
        user.moveTo(window->x + (240 + 1215 / 2) / 15, window->y + (8160 + 255 / 2) / 15);
        user.click();
        ASSERT_TRUE(probe::within(5000, [&] { return !user.shownWindowTitled("Dolvane"); }))
            << readFile(dir() / "stderr");

        user.moveTo(100, 100);
        user.moveTo(200, 150);
        user.click();
        user.moveTo(300, 300);
    }
    // Kept on purpose: the program must have taken the input in before the server goes, or it
    // has nothing to save, and nothing outside it shows when it has (its window is hidden).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server.reset();

    EXPECT_EQ(waitForExit(10000), 1);
    std::vector<fs::path> saved;
    for (const auto& entry : fs::directory_iterator(scripts())) {
        if (entry.path().filename() != "a.jb") {
            saved.push_back(entry.path());
        }
    }
    ASSERT_EQ(saved.size(), 1u) << readFile(dir() / "stderr");
    EXPECT_TRUE(saved[0].filename().u8string().starts_with(u8"录制-"));
    const std::string errors = readFile(dir() / "stderr");
    EXPECT_NE(errors.find("X 服务器已断开，录制已保存到 " + saved[0].string() + "\n"),
              std::string::npos)
        << errors;

    // Every event, each line in GBK with CR LF; the waits between them depend on the pace.
    EXPECT_TRUE(readFile(saved[0]).ends_with("\r\n\r\n"));
    const std::vector<std::u16string> expected = {u"坐标: 100- 100", u"坐标: 200- 150",
                                                  u"坐标: 200- 150", u"鼠标:左键",
                                                  u"坐标: 300- 300", u""};
    EXPECT_EQ(probe::recordedEvents(saved[0]), expected);
}

TEST_F(WindowProgramTest, DolvaneCliStopEndsThePlayOfTheWindow) {
    std::string error;
    auto server = probe::XvfbServer::start(error);
    ASSERT_TRUE(server) << error;
    // The script F9 plays: a wait far longer than the test.
    folder.write(fs::path("prog") / u8"脚本" / "a.jb", "\xd1\xd3\xb3\xd9:60000\r\n");
    const fs::path runtime = dir() / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::string runtimeEnv = "XDG_RUNTIME_DIR=" + runtime.string();
    start(server->display(), {runtimeEnv});
    probe::XClient user(server->display());
    ASSERT_TRUE(user.connected());
    ASSERT_TRUE(probe::within(20000, [&] { return user.shownWindowTitled("Dolvane").has_value(); }))
        << readFile(dir() / "stderr");

    const auto registered = [&] {
        std::error_code ignored;
        const fs::path plays = runtime / "dolvane-plays";
        return fs::exists(plays, ignored) && !fs::is_empty(plays, ignored);
    };
    // F9 again until the play is under way: the hotkeys start once the window has loaded.
    ASSERT_TRUE(probe::within(20000, [&] {
        if (!registered()) {
            user.tap(XK_F9);
        }
        return probe::within(500, registered);
    })) << readFile(dir() / "stderr");

    testing::Cli stop({"stop"}, server->display(), {runtimeEnv});
    EXPECT_EQ(stop.wait(), 0);
    EXPECT_EQ(stop.stderrText, "dolvane-cli: stopped 1 play\n");
    // The stop returns once the play has ended: its registration is gone, the title is back.
    EXPECT_FALSE(registered());
    EXPECT_TRUE(probe::within(5000, [&] { return user.shownWindowTitled("Dolvane").has_value(); }));
    EXPECT_TRUE(user.nothingHeld());

    // The window goes on; a second stop finds nothing to stop.
    testing::Cli none({"stop"}, server->display(), {runtimeEnv});
    EXPECT_EQ(none.wait(), 1);
    EXPECT_EQ(none.stderrText, "dolvane-cli: no play is running on this desktop\n");
}

}  // namespace
}  // namespace dolvane
