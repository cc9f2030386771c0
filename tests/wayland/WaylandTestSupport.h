#pragma once

// What the Wayland tests share: the headless sway of the fixture (sway-fixture.sh), the wlprobe
// window that reports what arrives, and programs started on that compositor.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace dolvane::testing {

// Points this process, and every program it starts, at the fixture's compositor and away from
// any X display. False when the fixture left no state.
inline bool useFixtureCompositor() {
    const char* stateFile = std::getenv("DOLVANE_SWAY_STATE");
    std::ifstream state(stateFile != nullptr ? stateFile : "");
    std::string line;
    bool found = false;
    while (std::getline(state, line)) {
        const auto eq = line.find('=');
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "wayland_display") {
            setenv("WAYLAND_DISPLAY", value.c_str(), 1);
            found = true;
        } else if (key == "runtime_dir") {
            setenv("XDG_RUNTIME_DIR", value.c_str(), 1);
        } else if (key == "swaysock") {
            setenv("SWAYSOCK", value.c_str(), 1);
        }
    }
    unsetenv("DISPLAY");
    return found;
}

// A program started with this process's environment, its standard output and error collected.
class Program {
  public:
    explicit Program(const std::vector<std::string>& argv) {
        int out[2];
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        std::vector<char*> args;
        for (const auto& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ), 0)
            << argv[0];
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        m_out = out[0];
    }
    ~Program() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            exitStatus();
        }
        close(m_out);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return m_pid; }
    void signal(int s) { kill(m_pid, s); }
    // The exit status once it ended (128 + a signal), or -1 when it did not end in time.
    int exitStatus(int timeoutMs = 30000) {
        const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_pid > 0) {
            read(10);
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                while (read(0)) {
                }
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else if (clock::now() > deadline) {
                return -1;
            }
        }
        return m_status;
    }
    // Waits until `done` says yes of the output so far.
    bool waitFor(const std::function<bool(const std::string&)>& done, int timeoutMs = 10000) {
        const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done(output)) {
            if (clock::now() > deadline) {
                return false;
            }
            read(10);
        }
        return true;
    }
    std::string output;

  private:
    using clock = std::chrono::steady_clock;
    bool read(int timeoutMs) {
        pollfd fd{m_out, POLLIN, 0};
        if (poll(&fd, 1, timeoutMs) <= 0) {
            return false;
        }
        char buf[65536];
        const ssize_t n = ::read(m_out, buf, sizeof buf);
        if (n > 0) {
            output.append(buf, std::size_t(n));
        }
        return n > 0;
    }
    pid_t m_pid = -1;
    int m_out = -1;
    int m_status = -1;
};

inline std::vector<std::string> outputLines(const std::string& output) {
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(output.substr(start, end - start));
    }
    return lines;
}

// What wlprobe reported (see wlprobe.cpp): the lines of one kind, without their word.
inline std::vector<std::string> reported(const std::string& output, const std::string& kind) {
    std::vector<std::string> values;
    for (const std::string& line : outputLines(output)) {
        if (line.rfind(kind + " ", 0) == 0) {
            values.push_back(line.substr(kind.size() + 1));
        }
    }
    return values;
}

inline std::string typedText(const std::string& output) {
    std::string text;
    for (const auto& character : reported(output, "text")) {
        text += character;
    }
    return text;
}

// The count of the last "keys" or "buttons" line; 0 when there was none.
inline int lastCount(const std::string& output, const std::string& kind) {
    const auto values = reported(output, kind);
    return values.empty() ? 0 : std::atoi(values.back().c_str());
}

// The events of the pointer, in order: motion, button and wheel lines.
inline std::vector<std::string> pointerEvents(const std::string& output) {
    std::vector<std::string> events;
    for (const std::string& line : outputLines(output)) {
        if (line.rfind("motion ", 0) == 0 || line.rfind("button ", 0) == 0 ||
            line.rfind("wheel ", 0) == 0) {
            events.push_back(line);
        }
    }
    return events;
}

// A wlprobe window, up and ready.
inline std::unique_ptr<Program> startProbe(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {WLPROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    auto probe = std::make_unique<Program>(argv);
    if (!probe->waitFor(
            [](const std::string& out) { return out.find("ready\n") != std::string::npos; })) {
        ADD_FAILURE() << "wlprobe did not start: " << probe->output;
        return nullptr;
    }
    return probe;
}

// A foot terminal (a real receiver, which reads its keys at its own pace) whose shell copies
// what is typed into it to a file, byte for byte: raw mode, since a terminal's line discipline
// keeps at most 4,095 characters of a line.
class FootWindow {
  public:
    explicit FootWindow(const std::string& file)
        : m_file(file),
          m_foot({"/usr/bin/foot", "sh", "-c", "stty raw -echo && exec cat > '" + file + "'"}) {}

    // Waits until the shell copies and this window (not one of an earlier foot, which may still
    // be going) has the keyboard's focus.
    bool ready(int timeoutMs = 10000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (access(m_file.c_str(), F_OK) == 0 &&
                Program({"/usr/bin/swaymsg", "[pid=" + std::to_string(m_foot.pid()) + "] focus"})
                        .exitStatus() == 0) {
                return true;
            }
            usleep(20000);
        }
        return false;
    }
    // Still connected to the compositor: foot ends when it loses its connection.
    bool connected() { return m_foot.exitStatus(0) == -1; }
    std::string received() const {
        std::ifstream in(m_file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Waits until `size` bytes arrived or foot ended; what arrived.
    std::string receive(std::size_t size, int timeoutMs = 30000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string got = received();
        while (got.size() < size && connected() && std::chrono::steady_clock::now() < deadline) {
            usleep(20000);
            got = received();
        }
        return got;
    }

  private:
    std::string m_file;
    Program m_foot;
};

}  // namespace dolvane::testing
