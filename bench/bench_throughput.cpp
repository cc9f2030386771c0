// How fast a replay gets through, beside its peers in one run: 10,000 moves, 1,000 left clicks
// (one after every 10 moves) and a 1,000-character text, with no waits between them, played by
//   floor           a loop of XTEST calls that flushes only before a wait (there is none) and
//                   at the end, as a careful client does: what the requests themselves cost;
//   flush per event the same loop with an XFlush after every event;
//   dolvane         ScriptPlayer on the X11 backend, set up as dolvane-cli play sets it up (the
//                   key watch that sees the user's Esc, the desktop's loss check, the sleeping
//                   pump woken by both): 10,000 position lines, 1,000 click lines, one key line;
//   xmacroplay      -d 0;
//   xdotool         one chained invocation (click --delay 0, type --delay 0).
// Wall time runs from the start until xprobe has every event and the whole text; CPU is the
// player's own (the playing thread for the loops and dolvane, the process for the peers). The
// loops and dolvane take turns for kRounds rounds and their medians are shown; the peers play
// once.
// Targets (dolvane): wall <= 1.25 × floor, CPU <= 3 × floor.
// Then 1,000,000 lines that do nothing, played the same way: no system call per line.
// Then whole processes, taking turns in one run, each from its start until it has exited (and
// for the replay until xprobe has everything): dolvane-cli play of a one-line move beside
// xdotool mousemove, and dolvane-cli play of the 11,001 lines above beside the floor loop run
// as a process of its own (this program with --floor). Target: dolvane-cli <= 1.25 × each.
// --processes runs only these.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "GbkCodec.h"
#include "LineList.h"
#include "PlayStop.h"
#include "Player.h"
#include "SleepingEventPump.h"
#include "X11KeyWatch.h"

// After the program's headers: Xlib's macros (None, Bool) break their enumerators of those
// names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace dolvane;
using Kind = probe::ProbeEvent::Kind;

namespace {

constexpr int kMoves = 10000;
constexpr int kClicks = 1000;
constexpr int kMovesPerClick = kMoves / kClicks;
constexpr int kArrivalTimeoutMs = 120000;
constexpr int kRounds = 9;
constexpr int kIdleLines = 1000000;

// Consecutive points always differ, so every move is a motion.
Point PointOf(int i) {
    return {10 + (i * 7) % 1200, 10 + (i * 13) % 1000};
}

std::u16string Ascii(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

std::string Text() {
    const std::string pool =
        "The quick brown fox jumps over the lazy dog. PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS! "
        "0123456789 `!@#$&*-_=[]\\|;:'\",<.>/? ";
    std::string text;
    for (std::size_t i = 0; text.size() < 1000; ++i) {
        text += pool[i % pool.size()];
    }
    return text;
}

struct Result {
    bool ran = false;
    double wall = 0, cpu = 0;
    bool complete = false;
};

void Reset(bench::Rig& rig) {
    rig.desktop->moveTo({0, 0});
    rig.probe->waitUntil(
        [](const std::vector<probe::ProbeEvent>& events) {
            return !events.empty() && events.back().kind == Kind::Motion && events.back().x == 0 &&
                   events.back().y == 0;
        },
        2000);
    rig.probe->clear();
}

// Waits for every event and the text; true when all of them came.
bool Await(bench::Rig& rig, const std::string& text) {
    rig.probe->waitUntil(
        [&](const std::vector<probe::ProbeEvent>& events) {
            std::size_t bytes = 0, releases = 0;
            for (const auto& e : events) {
                bytes += e.kind == Kind::KeyDown ? e.text.size() : 0;
                releases += e.kind == Kind::Release;
            }
            return bytes >= text.size() && releases >= kClicks;
        },
        kArrivalTimeoutMs);
    std::size_t motions = 0, presses = 0, releases = 0;
    for (const auto& e : rig.probe->events()) {
        motions += e.kind == Kind::Motion;
        presses += e.kind == Kind::Press;
        releases += e.kind == Kind::Release;
    }
    return motions >= kMoves && presses == kClicks && releases == kClicks &&
           probe::typedText(rig.probe->events()) == text;
}

// The XTEST loop: with `flushEachEvent` an XFlush after every event, else one at the end.
void RawPlay(Display* display, const std::string& text, bool flushEachEvent) {
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    const auto sent = [&] {
        if (flushEachEvent) {
            XFlush(display);
        }
    };
    for (int i = 0; i < kMoves; ++i) {
        const Point p = PointOf(i);
        XTestFakeMotionEvent(display, 0, p.x, p.y, CurrentTime);
        sent();
        if ((i + 1) % kMovesPerClick == 0) {
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            sent();
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            sent();
        }
    }
    for (const char c : text) {
        const KeySym keysym = KeySym(static_cast<unsigned char>(c));
        const KeyCode code = XKeysymToKeycode(display, keysym);
        const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != keysym;
        auto key = [&](KeyCode k, bool down) {
            XTestFakeKeyEvent(display, k, down, CurrentTime);
            sent();
        };
        if (shifted) {
            key(shift, true);
        }
        key(code, true);
        key(code, false);
        if (shifted) {
            key(shift, false);
        }
    }
    XFlush(display);
}

Result Raw(bench::Rig& rig, const std::string& text, bool flushEachEvent) {
    Reset(rig);
    Result r;
    Display* display = XOpenDisplay(rig.server->display().c_str());
    const double cpu = bench::ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    RawPlay(display, text, flushEachEvent);
    r.cpu = bench::ThreadCpuSeconds() - cpu;
    r.complete = Await(rig, text);
    r.wall = bench::secondsSince(start);
    XCloseDisplay(display);
    r.ran = true;
    return r;
}

VectorLineList DolvaneScript(const std::string& text) {
    VectorLineList lines;
    for (int i = 0; i < kMoves; ++i) {
        const Point p = PointOf(i);
        lines.add(u"坐标:" + Ascii(std::to_string(p.x) + "-" + std::to_string(p.y)));
        if ((i + 1) % kMovesPerClick == 0) {
            lines.add(u"鼠标:左键");
        }
    }
    std::u16string keys = u"键盘:";
    for (const char c : text) {
        if (std::string_view("+^%~(){}").find(c) != std::string_view::npos) {
            keys += u'{';
            keys += char16_t(c);
            keys += u'}';
        } else {
            keys += char16_t(c);
        }
    }
    lines.add(keys);
    return lines;
}

// The play as dolvane-cli sets it up: the key watch that sees the user's Esc, the desktop's
// loss check, the sleeping pump that either wakes. Counts how often the stop check is asked.
struct CliPlay {
    std::unique_ptr<X11KeyWatch> keys;
    SleepingEventPump pump;
    std::unique_ptr<ScriptPlayer> player;
    std::unique_ptr<PlayStop> stop;
    long checks = 0;

    explicit CliPlay(bench::Rig& rig) {
        std::string error;
        keys = X11KeyWatch::open(rig.server->display().c_str(), error);
        if (!keys) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return;
        }
        pump.setWakeFd(keys->pollFd());
        pump.watch(rig.desktop->connectionFd());
        player = std::make_unique<ScriptPlayer>(*rig.desktop, pump);
        stop = std::make_unique<PlayStop>(*rig.desktop, keys.get());
        player->setStopCheck([this] {
            ++checks;
            return stop->check();
        });
    }
};

Result Dolvane(bench::Rig& rig, const std::string& text, VectorLineList& lines) {
    Reset(rig);
    CliPlay play(rig);
    if (!play.player) {
        return {};
    }
    Result r;
    const double cpu = bench::ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    play.player->run(lines);
    r.cpu = bench::ThreadCpuSeconds() - cpu;
    r.complete = Await(rig, text);
    r.wall = bench::secondsSince(start);
    r.ran = true;
    return r;
}

// Lines that do nothing (comments): what each costs, and how often the stop check (the only
// system calls of such a line: a look at the key watch's socket and the desktop's) is asked.
void IdleLines(bench::Rig& rig) {
    CliPlay play(rig);
    if (!play.player) {
        return;
    }
    VectorLineList lines(std::vector<std::u16string>(kIdleLines, u"注释"));
    const double cpu = bench::ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    play.player->run(lines);
    const double used = bench::ThreadCpuSeconds() - cpu;
    const double wall = bench::secondsSince(start);
    std::printf(
        "  %d lines that do nothing: %.3f s wall, %.3f s CPU (%.0f ns a line); the stop check "
        "asked %ld times\n",
        kIdleLines, wall, used, used * 1e9 / kIdleLines, play.checks);
    std::printf("  target no system call per line (a check at most once a millisecond): %s\n",
                bench::Verdict(play.checks <= long(wall * 1000) + 1));
}

Result Peer(bench::Rig& rig, const std::string& text, const std::vector<std::string>& argv,
            const std::string& input = {}) {
    Reset(rig);
    Result r;
    const auto start = std::chrono::steady_clock::now();
    const bench::PeerRun run = bench::RunPeer(argv, rig.server->display(), input);
    if (!run.started || run.exitStatus != 0) {
        return r;
    }
    r.complete = Await(rig, text);
    r.wall = bench::secondsSince(start);
    r.cpu = run.cpu;
    r.ran = true;
    return r;
}

Result Xmacroplay(bench::Rig& rig, const std::string& text) {
    std::string script;
    for (int i = 0; i < kMoves; ++i) {
        const Point p = PointOf(i);
        script += "MotionNotify " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
        if ((i + 1) % kMovesPerClick == 0) {
            script += "ButtonPress 1\nButtonRelease 1\n";
        }
    }
    script += "String " + text + "\n";
    return Peer(rig, text, {"xmacroplay", "-d", "0", rig.server->display()}, script);
}

Result Xdotool(bench::Rig& rig, const std::string& text) {
    std::vector<std::string> args{"xdotool"};
    for (int i = 0; i < kMoves; ++i) {
        const Point p = PointOf(i);
        args.insert(args.end(), {"mousemove", std::to_string(p.x), std::to_string(p.y)});
        if ((i + 1) % kMovesPerClick == 0) {
            args.insert(args.end(), {"click", "--delay", "0", "1"});
        }
    }
    args.insert(args.end(), {"type", "--delay", "0", text});
    return Peer(rig, text, args);
}

// ---- Whole processes ----------------------------------------------------------------------

constexpr int kOneLineRounds = 101;
constexpr int kReplayRounds = 21;

// Runs `argv` on the rig's display with nothing on its standard streams, and waits for it: the
// seconds from its start until it has exited, or a negative number when it failed.
double ProcessSeconds(bench::Rig& rig, const std::vector<std::string>& argv) {
    static const std::vector<std::string> environment = [&] {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "DISPLAY=", 8) != 0) {
                env.emplace_back(*e);
            }
        }
        env.push_back("DISPLAY=" + rig.server->display());
        return env;
    }();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = probe::spawnProgram(argv, environment, -1, -1);
    if (pid <= 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const double seconds = bench::secondsSince(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// The whole replay as a process: started, exited, and everything at xprobe.
double ReplayProcessSeconds(bench::Rig& rig, const std::string& text,
                            const std::vector<std::string>& argv) {
    Reset(rig);
    const auto start = std::chrono::steady_clock::now();
    if (ProcessSeconds(rig, argv) < 0 || !Await(rig, text)) {
        return -1;
    }
    return bench::secondsSince(start);
}

void WriteScript(const std::filesystem::path& file, const VectorLineList& lines) {
    std::string bytes;
    for (int i = 0; i < lines.count(); ++i) {
        bytes += encodeGbk(lines.item(i)).bytes + "\r\n";
    }
    std::ofstream(file, std::ios::binary) << bytes;
}

struct Pair {
    std::vector<double> ours, theirs;
    int failed = 0;
    void add(double a, double b) {
        if (a < 0 || b < 0) {
            ++failed;
            return;
        }
        ours.push_back(a);
        theirs.push_back(b);
    }
};

void PrintPair(const char* what, const char* theirName, const Pair& pair) {
    const double ours = bench::Median(pair.ours);
    const double theirs = bench::Median(pair.theirs);
    std::printf("  %-34s %10.2f ms   %-22s %10.2f ms   %5.2f×", what, ours * 1e3, theirName,
                theirs * 1e3, theirs > 0 ? ours / theirs : 0);
    std::printf("  (p10 %.2f / %.2f ms)", bench::Percentile(pair.ours, 10) * 1e3,
                bench::Percentile(pair.theirs, 10) * 1e3);
    if (pair.failed > 0) {
        std::printf("  %d rounds FAILED", pair.failed);
    }
    std::printf("\n  target <= 1.25×: %s\n",
                bench::Verdict(pair.failed == 0 && !pair.ours.empty() && ours <= 1.25 * theirs));
}

void WholeProcesses(bench::Rig& rig, const std::string& text, const VectorLineList& script,
                    const char* self) {
    char folderName[] = "/tmp/dolvane-bench-XXXXXX";
    if (mkdtemp(folderName) == nullptr) {
        std::printf("  cannot make a folder for the scripts\n");
        return;
    }
    const std::filesystem::path folder = folderName;
    VectorLineList oneLine;
    oneLine.add(u"坐标:100-200");
    WriteScript(folder / "one.jb", oneLine);
    WriteScript(folder / "replay.jb", script);

    std::printf("whole processes, taking turns: medians of %d rounds (one line), %d (replay)\n",
                kOneLineRounds, kReplayRounds);
    Pair oneMove;
    const std::vector<std::string> ourMove = {DOLVANE_CLI, "play", (folder / "one.jb").string()};
    const std::vector<std::string> theirMove = {"xdotool", "mousemove", "100", "200"};
    for (int round = 0; round < kOneLineRounds; ++round) {
        // Each goes first in every other round.
        const bool oursFirst = round % 2 == 0;
        const double first = ProcessSeconds(rig, oursFirst ? ourMove : theirMove);
        const double second = ProcessSeconds(rig, oursFirst ? theirMove : ourMove);
        oneMove.add(oursFirst ? first : second, oursFirst ? second : first);
    }
    PrintPair("dolvane-cli play (one move)", "xdotool mousemove", oneMove);

    Pair replay;
    const std::vector<std::string> ourReplay = {DOLVANE_CLI, "play",
                                                (folder / "replay.jb").string()};
    const std::vector<std::string> floorReplay = {self, "--floor"};
    for (int round = 0; round < kReplayRounds; ++round) {
        const bool oursFirst = round % 2 == 0;
        const double first = ReplayProcessSeconds(rig, text, oursFirst ? ourReplay : floorReplay);
        const double second = ReplayProcessSeconds(rig, text, oursFirst ? floorReplay : ourReplay);
        replay.add(oursFirst ? first : second, oursFirst ? second : first);
    }
    PrintPair("dolvane-cli play (11,001 lines)", "floor loop process", replay);
    std::filesystem::remove_all(folder);
}

// The medians of several rounds of one player.
struct Rounds {
    std::vector<double> wall, cpu;
    int ran = 0, complete = 0;
    void add(const Result& r) {
        if (r.ran) {
            ++ran;
            complete += r.complete;
            wall.push_back(r.wall);
            cpu.push_back(r.cpu);
        }
    }
    Result median() const {
        Result r;
        r.ran = ran > 0;
        r.complete = ran > 0 && complete == ran;
        r.wall = bench::Median(wall);
        r.cpu = bench::Median(cpu);
        return r;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--floor") {
        // The floor loop as a process of its own, on $DISPLAY.
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            return 1;
        }
        RawPlay(display, Text(), false);
        XCloseDisplay(display);
        return 0;
    }
    auto rig = bench::startRig();
    if (!rig) {
        return 1;
    }
    const std::string text = Text();
    VectorLineList script = DolvaneScript(text);
    if (argc > 1 && std::string_view(argv[1]) == "--processes") {
        // The whole processes only.
        WholeProcesses(*rig, text, script, argv[0]);
        return 0;
    }
    Rounds floorRounds, perEventRounds, ourRounds;
    for (int round = 0; round < kRounds; ++round) {
        floorRounds.add(Raw(*rig, text, false));
        perEventRounds.add(Raw(*rig, text, true));
        ourRounds.add(Dolvane(*rig, text, script));
    }
    const Result floor = floorRounds.median();
    const Result perEvent = perEventRounds.median();
    const Result ours = ourRounds.median();
    const Result xmacro = Xmacroplay(*rig, text);
    const Result xdotool = Xdotool(*rig, text);

    std::printf(
        "bench_throughput: %d moves, %d clicks, a %zu-character text, until xprobe has "
        "them all; medians of %d rounds, peers once\n",
        kMoves, kClicks, text.size(), kRounds);
    std::printf("  %-20s %9s %9s %12s %12s  %s\n", "player", "wall s", "CPU s", "wall / floor",
                "CPU / floor", "arrived");
    for (const auto& [name, r] :
         {std::pair{"floor XTEST loop", &floor}, std::pair{"flush per event", &perEvent},
          std::pair{"dolvane", &ours}, std::pair{"xmacroplay -d 0", &xmacro},
          std::pair{"xdotool", &xdotool}}) {
        if (!r->ran) {
            std::printf("  %-20s did not run\n", name);
            continue;
        }
        std::printf("  %-20s %9.3f %9.4f %12.2f %12.2f  %s\n", name, r->wall, r->cpu,
                    floor.wall > 0 ? r->wall / floor.wall : 0,
                    floor.cpu > 0 ? r->cpu / floor.cpu : 0,
                    r->complete ? "all, text exact" : "MISSING OR WRONG");
    }
    std::printf("  target wall <= 1.25 × floor: %s\n",
                bench::Verdict(ours.complete && ours.wall <= 1.25 * floor.wall));
    std::printf("  target CPU <= 3 × floor: %s\n",
                bench::Verdict(ours.complete && ours.cpu <= 3 * floor.cpu));
    IdleLines(*rig);
    WholeProcesses(*rig, text, script, argv[0]);
    return 0;
}
