#pragma once

// What every benchmark starts with: its own Xvfb, the backend, and an xprobe window that
// reports what arrives.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ProbeHarness.h"
#include "X11Desktop.h"

namespace dolvane::bench {

struct Rig {
    std::unique_ptr<probe::XvfbServer> server;
    std::unique_ptr<X11Desktop> desktop;
    std::unique_ptr<probe::Probe> probe;
};

// Null after printing what failed.
inline std::unique_ptr<Rig> startRig() {
    auto rig = std::make_unique<Rig>();
    std::string error;
    rig->server = probe::XvfbServer::start(error);
    if (!rig->server) {
        std::fprintf(stderr, "cannot start Xvfb: %s\n", error.c_str());
        return nullptr;
    }
    rig->desktop = X11Desktop::open(rig->server->display().c_str(), error);
    if (!rig->desktop) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return nullptr;
    }
    rig->probe = probe::Probe::start(probe::xprobePath(), rig->server->display(), error);
    if (!rig->probe) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return nullptr;
    }
    std::printf("Xvfb %s, xprobe %s\n", rig->server->display().c_str(),
                probe::xprobePath().c_str());
    return rig;
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline const char* Verdict(bool met) {
    return met ? "MET" : "NOT MET";
}

inline double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto i = std::size_t(p / 100.0 * double(values.size() - 1) + 0.5);
    return values[std::min(i, values.size() - 1)];
}

inline double Seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// CPU time (user + system) of the calling thread.
inline double ThreadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// What a peer program did: whether it ran, when it exited, the CPU it used.
struct PeerRun {
    bool started = false;
    int exitStatus = -1;
    double exitedAfter = 0;  // s
    double cpu = 0;          // s, user + system
};

// Runs `argv` on `display`, with `input` (when not empty) as its standard input, and waits for it.
inline PeerRun RunPeer(const std::vector<std::string>& argv, const std::string& display,
                       const std::string& input = {}) {
    PeerRun run;
    std::vector<std::string> args;
    std::string inputFile;
    if (!input.empty()) {
        char name[] = "/tmp/dolvane-bench-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) {
            return run;
        }
        close(fd);
        inputFile = name;
        std::ofstream(inputFile) << input;
    }
    // Peers echo what they play (xmacroplay does): not into the report.
    args = {"sh", "-c", "exec \"$0\" \"$@\" > /dev/null"};
    args.insert(args.end(), argv.begin(), argv.end());
    if (!inputFile.empty()) {
        args[2] = "exec \"$0\" \"$@\" > /dev/null < " + inputFile;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = probe::spawnProgram(args, display, -1);
    if (pid > 0) {
        run.started = true;
        int status = 0;
        rusage usage{};
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        run.exitedAfter = secondsSince(start);
        run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    }
    if (!inputFile.empty()) {
        std::remove(inputFile.c_str());
    }
    return run;
}

}  // namespace dolvane::bench
