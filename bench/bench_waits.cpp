// How even the player's waits are, beside its peers in one run: 100 moves 20 ms apart
// ("延迟:1" is one 20 ms step) played by
//   raw         a loop of XTestFakeMotionEvent + XFlush + nanosleep(20 ms), the floor;
//   xmacroplay  -d 20 (20 ms after each event);
//   xdotool     mousemove ... sleep 0.02, chained in one invocation;
//   dolvane     ScriptPlayer on the X11 backend with the command line's sleeping pump.
// The intervals are taken from when xprobe read each motion (CLOCK_MONOTONIC, µs). Three
// rounds; each figure is the median of the rounds.
// Targets (dolvane): median |interval - 20 ms| no worse than raw's and xmacroplay's, p95 of it
// <= 1 ms, span of the 99 intervals within 1 ms of 1980 ms.

#include <time.h>

#include <cmath>
#include <map>
#include <string>

#include "BenchSupport.h"
#include "LineList.h"
#include "Player.h"
#include "SleepingEventPump.h"

// After the program's headers: Xlib's macros (None, Bool) break their enumerators of those
// names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace dolvane;
using Kind = probe::ProbeEvent::Kind;

namespace {

constexpr int kMoves = 100;
constexpr double kStepMs = 20;
constexpr int kRounds = 3;

Point PointOf(int i) {
    return {100 + (i * 7) % 1000, 200 + i};
}

std::u16string Ascii(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

struct Figures {
    double median = 0, p95 = 0, span = 0;
    bool complete = false;
};

// Puts the cursor where no move of the run goes and forgets what arrived.
void Reset(bench::Rig& rig) {
    rig.desktop->moveTo({5, 5});
    rig.probe->waitUntil(
        [](const std::vector<probe::ProbeEvent>& events) {
            return !events.empty() && events.back().kind == Kind::Motion && events.back().x == 5;
        },
        2000);
    rig.probe->clear();
}

Figures Measure(bench::Rig& rig) {
    const bool complete = rig.probe->waitForCount(Kind::Motion, kMoves, 10000);
    std::vector<double> times;
    const probe::ProbeEvent* previous = nullptr;
    for (const auto& e : rig.probe->events()) {
        // xmacroplay ends with a second motion to its last point: not a move of the run.
        if (e.kind == Kind::Motion && !(previous && previous->x == e.x && previous->y == e.y)) {
            times.push_back(double(e.readUs) / 1000.0);
            previous = &e;
        }
    }
    Figures f;
    f.complete = complete && times.size() == kMoves;
    std::vector<double> errors;
    for (std::size_t i = 1; i < times.size(); ++i) {
        errors.push_back(std::fabs(times[i] - times[i - 1] - kStepMs));
    }
    f.median = bench::Median(errors);
    f.p95 = bench::Percentile(errors, 95);
    f.span = times.empty() ? 0 : times.back() - times.front();
    return f;
}

Figures Raw(bench::Rig& rig) {
    Reset(rig);
    Display* display = XOpenDisplay(rig.server->display().c_str());
    for (int i = 0; i < kMoves; ++i) {
        const Point p = PointOf(i);
        XTestFakeMotionEvent(display, 0, p.x, p.y, CurrentTime);
        XFlush(display);
        if (i + 1 < kMoves) {
            timespec ts{0, long(kStepMs * 1e6)};
            nanosleep(&ts, nullptr);
        }
    }
    XSync(display, False);
    XCloseDisplay(display);
    return Measure(rig);
}

Figures Xmacroplay(bench::Rig& rig) {
    Reset(rig);
    std::string script;
    for (int i = 0; i < kMoves; ++i) {
        const Point p = PointOf(i);
        script += "MotionNotify " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
    }
    const auto run = bench::RunPeer({"xmacroplay", "-d", "20", rig.server->display()},
                                    rig.server->display(), script);
    return run.started ? Measure(rig) : Figures{};
}

Figures Xdotool(bench::Rig& rig) {
    Reset(rig);
    std::vector<std::string> args{"xdotool"};
    for (int i = 0; i < kMoves; ++i) {
        const Point p = PointOf(i);
        args.insert(args.end(), {"mousemove", std::to_string(p.x), std::to_string(p.y)});
        if (i + 1 < kMoves) {
            args.insert(args.end(), {"sleep", "0.02"});
        }
    }
    const auto run = bench::RunPeer(args, rig.server->display());
    return run.started ? Measure(rig) : Figures{};
}

Figures Dolvane(bench::Rig& rig) {
    Reset(rig);
    VectorLineList lines;
    for (int i = 0; i < kMoves; ++i) {
        const Point p = PointOf(i);
        lines.add(u"坐标:" + Ascii(std::to_string(p.x) + "-" + std::to_string(p.y)));
        if (i + 1 < kMoves) {
            lines.add(u"延迟:1");
        }
    }
    SleepingEventPump pump;
    ScriptPlayer player(*rig.desktop, pump);
    player.run(lines);
    return Measure(rig);
}

}  // namespace

int main() {
    auto rig = bench::startRig();
    if (!rig) {
        return 1;
    }
    const char* names[] = {"raw XTEST+nanosleep", "xmacroplay -d 20", "xdotool", "dolvane"};
    Figures (*players[])(bench::Rig&) = {Raw, Xmacroplay, Xdotool, Dolvane};
    std::map<int, std::vector<Figures>> rounds;
    for (int round = 0; round < kRounds; ++round) {
        for (int p = 0; p < 4; ++p) {
            rounds[p].push_back(players[p](*rig));
        }
    }
    std::printf("bench_waits: %d moves %.0f ms apart (nominal span %.0f ms), %d rounds, medians\n",
                kMoves, kStepMs, kStepMs * (kMoves - 1), kRounds);
    std::printf("  %-22s %14s %10s %12s %10s\n", "player", "median|err| ms", "p95 ms", "span ms",
                "complete");
    Figures median[4];
    for (int p = 0; p < 4; ++p) {
        std::vector<double> m, q, s;
        bool complete = true;
        for (const Figures& f : rounds[p]) {
            m.push_back(f.median);
            q.push_back(f.p95);
            s.push_back(f.span);
            complete = complete && f.complete;
        }
        median[p] = {bench::Median(m), bench::Median(q), bench::Median(s), complete};
        std::printf("  %-22s %14.3f %10.3f %12.2f %10s\n", names[p], median[p].median,
                    median[p].p95, median[p].span, complete ? "yes" : "NO");
    }
    const Figures& ours = median[3];
    auto ratio = [&](int p) { return median[p].median > 0 ? ours.median / median[p].median : 0; };
    std::printf("  dolvane median |err| as a ratio: %.2f× raw, %.2f× xmacroplay, %.2f× xdotool\n",
                ratio(0), ratio(1), ratio(2));
    const double nominal = kStepMs * (kMoves - 1);
    std::printf("  target median no worse than raw and xmacroplay: %s\n",
                bench::Verdict(ours.median <= median[0].median && ours.median <= median[1].median));
    std::printf("  target p95 <= 1 ms (quiet machine): %s\n", bench::Verdict(ours.p95 <= 1.0));
    std::printf("  target span within 1 ms of %.0f ms: %s\n", nominal,
                bench::Verdict(std::fabs(ours.span - nominal) <= 1.0));
    return 0;
}
