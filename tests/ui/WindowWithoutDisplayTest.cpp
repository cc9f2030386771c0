// The windowed program started where there is no X display to be had: it says what it needs
// and how to try it on a virtual desktop, and ends with a failure of its own instead of the
// toolkit's abort.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace dolvane {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;  // -1: it did not end in time and was killed
    std::string standardError;
};

// Runs the program with the environment of this test, the display settings left out and
// `display` (when given) in their place.
Outcome runWindow(const std::optional<std::string>& display) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            entry.rfind("XDG_SESSION_TYPE=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0) {
            env.push_back(entry);
        }
    }
    if (display) {
        env.push_back("DISPLAY=" + *display);
    }
    std::vector<char*> envp;
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string program = DOLVANE_WINDOW;
    char* argv[] = {program.data(), nullptr};

    Outcome outcome;
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return outcome;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(err[1]);
    if (spawned != 0) {
        close(err[0]);
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
        return outcome;
    }
    // Read until the program closes its standard error, within the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        pollfd fd{err[0], POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = read(err[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        outcome.standardError.append(buffer, static_cast<std::size_t>(n));
    }
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        outcome.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL) {
        outcome.status = 128 + WTERMSIG(status);
    }
    return outcome;
}

// A local display number that no X server holds: neither its lock file nor its socket is
// there.
std::string displayWithoutServer() {
    for (int number = 1999; number > 1000; --number) {
        const std::string n = std::to_string(number);
        if (!fs::exists("/tmp/.X" + n + "-lock") && !fs::exists("/tmp/.X11-unix/X" + n)) {
            return ":" + n;
        }
    }
    return ":1999";
}

const std::string kAdvice =
    "No display: Dolvane needs an X11 desktop. To try it on a virtual one:\n"
    "  Xvfb :7 -screen 0 1280x1024x24 & DISPLAY=:7 openbox & DISPLAY=:7 dolvane\n";

TEST(WindowWithoutDisplayTest, SaysWhatItNeedsAndFails) {
    const std::string absent = displayWithoutServer();
    struct Case {
        std::optional<std::string> display;
        std::string reason;
    };
    const Case cases[] = {
        {std::nullopt, "dolvane: cannot open the X display: DISPLAY is not set\n"},
        {absent, "dolvane: cannot open the X display \"" + absent + "\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display.value_or("DISPLAY unset"));
        const Outcome outcome = runWindow(c.display);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.standardError, c.reason + kAdvice);
    }
}

}  // namespace
}  // namespace dolvane
