#pragma once

// dolvane-cli as the command-line tests run it: a process of its own on the test's display,
// its standard output and error collected.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "ProbeHarness.h"

namespace dolvane::testing {

// A running dolvane-cli with its output collected.
class Cli {
  public:
    // `extraEnv` holds NAME=value texts.
    Cli(const std::vector<std::string>& args, const std::string& display,
        const std::vector<std::string>& extraEnv = {}) {
        int out[2], err[2];
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
        std::vector<std::string> argv = {DOLVANE_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        m_pid =
            probe::spawnProgram(argv, probe::programEnvironment(display, extraEnv), out[1], err[1]);
        EXPECT_GT(m_pid, 0);
        close(out[1]);
        close(err[1]);
        m_out = out[0];
        m_err = err[0];
    }
    ~Cli() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            wait();
        }
        close(m_out);
        close(m_err);
    }
    void signal(int s) { kill(m_pid, s); }
    // -1 once it has ended.
    pid_t pid() const { return m_pid; }
    // Waits for the end; the exit status, or -1 when it did not end within `timeoutMs`.
    int wait(int timeoutMs = 30000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_pid > 0) {
            drain(10);
            int status = 0;
            const pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_pid = -1;
                // Whatever is still in the pipes, however long.
                while (drain(0)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return -1;
            }
        }
        return -1;
    }
    // Waits until stderr holds `text`.
    bool waitForError(const std::string& text, int timeoutMs = 10000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (stderrText.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            drain(10);
        }
        return true;
    }
    std::string stdoutText, stderrText;

  private:
    // True when something was read.
    bool drain(int timeoutMs) {
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        if (poll(fds, 2, timeoutMs) <= 0) {
            return false;
        }
        bool got = false;
        char buf[65536];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    (i == 0 ? stdoutText : stderrText).append(buf, static_cast<std::size_t>(n));
                    got = true;
                }
            }
        }
        return got;
    }
    pid_t m_pid = -1;
    int m_out = -1, m_err = -1;
};

}  // namespace dolvane::testing
