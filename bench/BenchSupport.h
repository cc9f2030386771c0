#pragma once

// What every benchmark starts with: its own Xvfb, the backend, and an xprobe window that
// reports what arrives.


#include <algorithm>
#include <chrono>
#include <cstdio>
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

}  // namespace dolvane::bench
