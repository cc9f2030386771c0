// How fast a script of moves and clicks gets through: 10,000 position lines and 500 left
// clicks ("鼠标:左键", one after every 20 moves) played by ScriptPlayer on the X11 backend, and
// the same moves and clicks done by xdotool in one chained invocation (twice: as it comes,
// and with its 100 ms wait after each click turned off). Each time runs from the
// start until xprobe has received every event (all are counted).
// Target: at least 2× faster than xdotool.

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "BenchSupport.h"
#include "LineList.h"
#include "Player.h"
#include "SleepingEventPump.h"

using namespace dolvane;
using Kind = probe::ProbeEvent::Kind;

namespace {

constexpr int kMoves = 10000;
constexpr int kClicks = 500;
constexpr int kMovesPerClick = kMoves / kClicks;
constexpr int kArrivalTimeoutMs = 120000;

// Consecutive points always differ (x steps by 7 modulo 1200), so every move is a motion.
Point PointOf(int i) {
    return {10 + (i * 7) % 1200, 10 + (i * 13) % 1000};
}

std::u16string Ascii(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

struct Delivery {
    std::size_t motions = 0, presses = 0, releases = 0;
    bool complete() const { return motions == kMoves && presses == kClicks && releases == kClicks; }
};

// Waits for every event, then counts them.
Delivery Await(probe::Probe& probe) {
    probe.waitUntil(
        [](const std::vector<probe::ProbeEvent>& events) {
            std::size_t releases = 0;
            // The last event of the run is the last click's release.
            for (auto it = events.rbegin(); it != events.rend() && releases == 0; ++it) {
                releases += it->kind == Kind::Release;
            }
            if (releases == 0) {
                return false;
            }
            std::size_t n = 0;
            for (const auto& e : events) {
                n += e.kind == Kind::Release;
            }
            return n >= kClicks;
        },
        kArrivalTimeoutMs);
    Delivery d;
    for (const auto& e : probe.events()) {
        d.motions += e.kind == Kind::Motion;
        d.presses += e.kind == Kind::Press;
        d.releases += e.kind == Kind::Release;
    }
    return d;
}

// Puts the cursor at (0,0), which no point of the run uses, and forgets what arrived.
void Reset(bench::Rig& rig) {
    rig.desktop->SetCursorPos(0, 0);
    rig.probe->waitUntil(
        [](const std::vector<probe::ProbeEvent>& events) {
            return !events.empty() && events.back().kind == Kind::Motion && events.back().x == 0 &&
                   events.back().y == 0;
        },
        2000);
    rig.probe->clear();
}

void Report(const char* who, double seconds, const Delivery& d) {
    std::printf("  %-26s %8.3f s  (%zu motions, %zu presses, %zu releases: %s)\n", who, seconds,
                d.motions, d.presses, d.releases,
                d.complete() ? "all delivered" : "EVENTS MISSING");
}

struct XdotoolRun {
    std::string label;
    bool started = false;
    std::size_t arguments = 0;
    int exitStatus = -1;
    double exitedAfter = 0, seconds = 0;
    Delivery delivery;
};

XdotoolRun RunXdotool(bench::Rig& rig, const std::vector<std::string>& args) {
    XdotoolRun run;
    run.label = std::find(args.begin(), args.end(), "--delay") != args.end() ? "(click --delay 0)"
                                                                             : "(as it comes)";
    run.arguments = args.size() - 1;
    Reset(rig);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = probe::spawnProgram(args, rig.server->display(), -1);
    if (pid < 0) {
        return run;
    }
    run.started = true;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitedAfter = bench::secondsSince(start);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.delivery = Await(*rig.probe);
    run.seconds = bench::secondsSince(start);
    return run;
}

}  // namespace

int main() {
    auto rig = bench::startRig();
    if (!rig) {
        return 1;
    }

    VectorLineList lines;
    for (int i = 0; i < kMoves; ++i) {
        const Point p = PointOf(i);
        lines.add(u"坐标:" + Ascii(std::to_string(p.x) + "-" + std::to_string(p.y)));
        if ((i + 1) % kMovesPerClick == 0) {
            lines.add(u"鼠标:左键");
        }
    }
    const auto xdotoolArgs = [](bool noDelay) {
        std::vector<std::string> args{"xdotool"};
        for (int i = 0; i < kMoves; ++i) {
            const Point p = PointOf(i);
            args.insert(args.end(), {"mousemove", std::to_string(p.x), std::to_string(p.y)});
            if ((i + 1) % kMovesPerClick == 0) {
                if (noDelay) {
                    args.insert(args.end(), {"click", "--delay", "0", "1"});
                } else {
                    args.insert(args.end(), {"click", "1"});
                }
            }
        }
        return args;
    };

    // Dolvane.
    Reset(*rig);
    SleepingEventPump pump;
    ScriptPlayer player(*rig->desktop, pump);
    auto start = std::chrono::steady_clock::now();
    player.run(lines);
    const double played = bench::secondsSince(start);
    const Delivery ours = Await(*rig->probe);
    const double oursSeconds = bench::secondsSince(start);

    // xdotool, one invocation with every command chained: as it comes (its click waits
    // 100 ms after each click by default), and with that wait turned off (--delay 0).
    const XdotoolRun plain = RunXdotool(*rig, xdotoolArgs(false));
    const XdotoolRun fast = RunXdotool(*rig, xdotoolArgs(true));

    std::printf("bench_throughput: %d moves and %d left clicks, until xprobe has them all\n",
                kMoves, kClicks);
    Report("dolvane", oursSeconds, ours);
    std::printf("                               (ScriptPlayer::run returned after %.3f s)\n",
                played);
    for (const XdotoolRun* run : {&plain, &fast}) {
        if (!run->started) {
            std::printf("  cannot run xdotool %s\n", run->label.c_str());
            continue;
        }
        Report(("xdotool " + run->label).c_str(), run->seconds, run->delivery);
        std::printf(
            "                               (one invocation, %zu arguments, exit status %d, after "
            "%.3f s)\n",
            run->arguments, run->exitStatus, run->exitedAfter);
    }
    const double plainRatio = oursSeconds > 0 ? plain.seconds / oursSeconds : 0;
    const double fastRatio = oursSeconds > 0 ? fast.seconds / oursSeconds : 0;
    std::printf(
        "  dolvane is %.1f× as fast as xdotool with its default click delay, %.1f× as "
        "fast as xdotool with --delay 0\n",
        plainRatio, fastRatio);
    const bool met =
        ours.complete() && plain.started && fast.started && std::min(plainRatio, fastRatio) >= 2.0;
    std::printf("  target >= 2× faster than xdotool (its fastest form): %s\n", bench::Verdict(met));
    return 0;
}
