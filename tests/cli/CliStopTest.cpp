// dolvane-cli stop on the X11 desktop: it ends the plays of this desktop, which let go of
// everything they hold.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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

// A process that only waits, with the stop signal blocked: one sent to it stays pending, for
// the test to see.
class Decoy {
  public:
    Decoy() {
        sigset_t blocked, previous;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        sigprocmask(SIG_BLOCK, &blocked, &previous);
        m_pid = fork();
        if (m_pid == 0) {
            for (;;) {
                pause();
            }
        }
        sigprocmask(SIG_SETMASK, &previous, nullptr);
    }
    ~Decoy() {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    pid_t pid() const { return m_pid; }
    bool signalled() const {
        std::ifstream in("/proc/" + std::to_string(m_pid) + "/status");
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("ShdPnd:") || line.starts_with("SigPnd:")) {
                if (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGUSR1 - 1))) {
                    return true;
                }
            }
        }
        return false;
    }

  private:
    pid_t m_pid = -1;
};

TEST(CliStopTest, SignalsOnlyAPlayThatHoldsTheLockOfItsOwnEntry) {
    namespace fs = std::filesystem;
    const std::string display = probe::testDisplay();
    ASSERT_FALSE(display.empty()) << "no X server: run through ctest";
    testing::TempDir folder;
    // A registry of this test's own.
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + folder.path().string()};
    const fs::path registry = folder.path() / "dolvane-plays";
    const std::string identity = "x11=" + display + "\nwayland=\nplays=decoy.jb\n";
    const auto script = folder.write("wait.jb", encodeGbk(u"延迟:30000\r\n").bytes);
    enum class Entry { LinkToAPlaysEntry, FlockedByAnother, LockedByAnother };
    for (const Entry kind :
         {Entry::LinkToAPlaysEntry, Entry::FlockedByAnother, Entry::LockedByAnother}) {
        SCOPED_TRACE(int(kind));
        Decoy decoy;
        const fs::path entry = registry / (std::to_string(decoy.pid()) + ".play");
        std::unique_ptr<Cli> play;
        int lockedFd = -1;
        if (kind == Entry::LinkToAPlaysEntry) {
            play = std::make_unique<Cli>(std::vector<std::string>{"play", script.string()}, display,
                                         env);
            const fs::path real = registry / (std::to_string(play->pid()) + ".play");
            ASSERT_TRUE(within(10000, [&] { return fs::exists(real); })) << play->stderrText;
            fs::create_symlink(real, entry);
        } else {
            fs::create_directories(registry);
            lockedFd = open(entry.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(lockedFd, 0);
            ASSERT_EQ(write(lockedFd, identity.data(), identity.size()), ssize_t(identity.size()));
            if (kind == Entry::FlockedByAnother) {
                ASSERT_EQ(flock(lockedFd, LOCK_EX), 0);
            } else {
                struct flock lock {};
                lock.l_type = F_WRLCK;
                lock.l_whence = SEEK_SET;
                ASSERT_EQ(fcntl(lockedFd, F_SETLK, &lock), 0);
            }
        }
        Cli stop({"stop"}, display, env);
        const int status = stop.wait();
        EXPECT_FALSE(decoy.signalled()) << stop.stderrText;
        if (play) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(stop.stderrText, "dolvane-cli: stopped 1 play\n");
            EXPECT_EQ(play->wait(), 3) << play->stderrText;
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(stop.stderrText, "dolvane-cli: no play is running on this desktop\n");
            close(lockedFd);
        }
        std::error_code ignored;
        fs::remove(entry, ignored);
    }
}

TEST(CliStopTest, APlayThatDoesNotEndIsNamedAndTheStopFails) {
    const std::string display = probe::testDisplay();
    ASSERT_FALSE(display.empty()) << "no X server: run through ctest";
    testing::TempDir folder;
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + folder.path().string()};
    const auto file = folder.write("wait.jb", encodeGbk(u"延迟:30000\r\n").bytes);
    Cli play({"play", file.string()}, display, env);
    const auto entry = folder.path() / "dolvane-plays" / (std::to_string(play.pid()) + ".play");
    ASSERT_TRUE(within(10000, [&] { return std::filesystem::exists(entry); })) << play.stderrText;
    // Stopped itself, it cannot take the request until it goes on.
    play.signal(SIGSTOP);
    Cli stop({"stop"}, display, env);
    EXPECT_EQ(stop.wait(), 1);
    EXPECT_EQ(stop.stderrText, "dolvane-cli: play " + std::to_string(play.pid()) + " (" +
                                   file.string() + ") was asked to stop and has not ended\n");
    play.signal(SIGCONT);
    EXPECT_EQ(play.wait(), 3) << play.stderrText;
}

}  // namespace
}  // namespace dolvane
