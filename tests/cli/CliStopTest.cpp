// dolvane-cli stop on the X11 desktop: it ends the plays of this desktop, which let go of
// everything they hold.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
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

// An X display that takes connections and answers none until it is let through, then relays
// each connection to a real server: a program that opens it waits in its first X call for as
// long as the test likes.
class HeldBackDisplay {
  public:
    HeldBackDisplay() {
        // A display number of its own, in the abstract namespace where Xlib looks first.
        for (int number = 600; number < 700 && m_listener < 0; ++number) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un address = abstractAddress(number);
            if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length(address)) == 0 &&
                listen(fd, 16) == 0) {
                m_listener = fd;
                m_number = number;
            } else {
                close(fd);
            }
        }
        EXPECT_EQ(pipe2(m_wake, O_CLOEXEC), 0);
    }
    ~HeldBackDisplay() {
        if (m_relay.joinable()) {
            [[maybe_unused]] const ssize_t n = write(m_wake[1], "", 1);
            m_relay.join();
        }
        for (const auto& [a, b] : m_pairs) {
            close(a);
            close(b);
        }
        for (int fd : {m_listener, m_wake[0], m_wake[1]}) {
            close(fd);
        }
    }
    std::string name() const { return ":" + std::to_string(m_number); }
    // True once a client connected, within `ms`; it is held until letThrough().
    bool waitForClient(int ms) {
        pollfd listener{m_listener, POLLIN, 0};
        if (poll(&listener, 1, ms) != 1) {
            return false;
        }
        m_held.push_back(accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC));
        return m_held.back() >= 0;
    }
    // From now on every connection, held or new, goes to the server of `display`.
    void letThrough(const std::string& display) {
        m_server = std::stoi(display.substr(display.find(':') + 1));
        for (int client : m_held) {
            m_pairs.emplace_back(client, connectServer());
        }
        m_relay = std::thread([this] { relay(); });
    }

  private:
    static sockaddr_un abstractAddress(int number) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        std::memcpy(address.sun_path + 1, path.data(), path.size());
        return address;
    }
    // An abstract name is all of its bytes: no more may be given.
    static socklen_t length(const sockaddr_un& address) {
        return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::strlen(address.sun_path + 1));
    }
    int connectServer() const {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = abstractAddress(m_server);
        EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), length(address)), 0);
        return fd;
    }
    void relay() {
        for (;;) {
            std::vector<pollfd> fds = {{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (const auto& [a, b] : m_pairs) {
                fds.push_back({a, POLLIN, 0});
                fds.push_back({b, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), -1) < 0 || fds[0].revents != 0) {
                return;
            }
            if (fds[1].revents & POLLIN) {
                const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    m_pairs.emplace_back(client, connectServer());
                }
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (fds[i].revents == 0) {
                    continue;
                }
                auto& pair = m_pairs[(i - 2) / 2];
                const int to = fds[i].fd == pair.first ? pair.second : pair.first;
                char buffer[65536];
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0 || write(to, buffer, std::size_t(n)) != n) {
                    // Either end gone: the other goes too, as a direct connection would.
                    shutdown(pair.first, SHUT_RDWR);
                    shutdown(pair.second, SHUT_RDWR);
                }
            }
        }
    }

    int m_listener = -1;
    int m_number = -1;
    int m_server = -1;
    int m_wake[2] = {-1, -1};
    std::vector<int> m_held;
    std::vector<std::pair<int, int>> m_pairs;
    std::thread m_relay;
};

// A stop, Ctrl+C or SIGTERM that comes before the play has begun (here while it opens the
// desktop) stops it as it would stop one under way: at once, with the same status, and before
// its first line; the process is not ended by the signal.
TEST(CliStopTest, ASignalBeforeThePlayBeginsStopsIt) {
    const std::string display = probe::testDisplay();
    ASSERT_FALSE(display.empty()) << "no X server: run through ctest";
    std::string error;
    auto desktop = X11Desktop::open(display.c_str(), error);
    ASSERT_TRUE(desktop) << error;
    testing::TempDir folder;
    const auto file =
        folder.write("late.jb", encodeGbk(u"坐标:10-10\r\n延迟:500\r\n坐标:20-20\r\n").bytes);
    for (const auto& [signal, status] :
         std::vector<std::pair<int, int>>{{SIGUSR1, 3}, {SIGINT, 130}, {SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        desktop->moveTo({0, 0});
        HeldBackDisplay held;
        Cli play({"play", file.string()}, held.name());
        ASSERT_TRUE(held.waitForClient(10000)) << "the play did not open the display";
        play.signal(signal);
        held.letThrough(display);
        EXPECT_EQ(play.wait(5000), status) << play.stderrText;
        EXPECT_EQ(desktop->pointerPosition(), (Point{0, 0})) << "a line played";
    }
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
