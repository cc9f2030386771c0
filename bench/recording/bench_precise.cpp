// Precise recording benchmark:
//   move modes   line counts of a 60 s synthetic session at 125 Hz in each move mode, and
//                whether replaying the thinned recording ends every press and release where
//                the full one does
//   round trip   a session with a drag, a middle click, wheel notches and Shift held over a
//                key, recorded with dolvane-cli record --precise and replayed, beside GNU Xnee
//                (cnee) on the same session. Each tool's replay is measured twice: against the
//                times its recording keeps (for dolvane the running total of the file's
//                waits, for cnee the time stamps of its file), which is what the player
//                controls, and against the times the session was injected at, which adds
//                what the recording lost; the share the file itself lost (20 ms waits) is
//                printed apart.
// Prints its figures and whether each target is met.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Desktop.h"
#include "EventPump.h"
#include "InputCapture.h"
#include "KeyTable.h"
#include "LineList.h"
#include "Player.h"
#include "ProbeHarness.h"
#include "Recorder.h"
#include "ScriptFiles.h"
#include "ScriptLine.h"
#include "VirtualKeys.h"
#include "X11Desktop.h"

using namespace dolvane;
namespace fs = std::filesystem;

namespace {

// The keycode that the X server `display` gives `keysym`; defined at the end of this file,
// after Xlib, whose macros (KeyRelease, Status …) would break the names above.
unsigned keycodeOf(const std::string& display, x11::Keysym keysym);

// ---- move modes -------------------------------------------------------------------------

// Hands events straight to the recorder.
class DirectCapture final : public InputCapture {
  public:
    bool start(EventHandler onEvent, LostHandler, std::string&) override {
        m_onEvent = std::move(onEvent);
        return true;
    }
    void stop() override { m_onEvent = nullptr; }
    bool running() const override { return m_onEvent != nullptr; }
    void send(InputEvent::Kind kind, int x, int y, std::uint32_t time) {
        InputEvent event;
        event.kind = kind;
        event.position = {x, y};
        event.timeMs = time;
        if (m_onEvent) {
            m_onEvent(event);
        }
    }

  private:
    EventHandler m_onEvent;
};

// A desktop on a simulated clock that notes where each press and release lands.
class SimulatedDesktop final : public Desktop, public EventPump {
  public:
    std::uint64_t ns = 0;
    Point cursor;
    std::vector<std::string> presses;

    bool moveTo(Point to) override {
        cursor = to;
        return true;
    }
    std::optional<Point> pointerPosition() override { return cursor; }
    bool pressButton(MouseButton button) override { return note("press", button); }
    bool releaseButton(MouseButton button) override { return note("release", button); }
    bool turnWheel(WheelAxis, std::int32_t, const StopCheck&) override { return true; }
    bool holdKey(Key) override { return true; }
    bool releaseKey(Key) override { return true; }
    bool typeKeys(const KeySequence&, const StopCheck&) override { return true; }
    KeyState keyState(Key) override { return {}; }
    std::uint64_t nowNs() override { return ns; }
    void sleepUntil(std::uint64_t deadlineNs) override { ns = std::max(ns, deadlineNs); }
    void releaseAll() override {}
    void pump(std::uint32_t maxWaitMs) override { ns += std::uint64_t(maxWaitMs) * 1'000'000u; }

  private:
    bool note(const char* what, MouseButton button) {
        presses.push_back(std::string(what) + " " + std::to_string(int(button)) + "@" +
                          std::to_string(cursor.x) + "," + std::to_string(cursor.y));
        return true;
    }
};

std::vector<std::u16string> splitLines(const std::u16string& text) {
    std::vector<std::u16string> lines;
    for (std::size_t start = 0, end; (end = text.find(u"\r\n", start)) != std::u16string::npos;
         start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// 60 s of a hand moving at 125 Hz, at varying speed, with a press and a release every 2 s
// (so half of the presses start drags).
std::u16string recordSynthetic(MoveMode moves) {
    DirectCapture capture;
    std::uint32_t local = 0;
    Recorder recorder(capture, [&] { return local; });
    recorder.setSettings({RecordingMode::Precise, moves});
    std::string error;
    recorder.start(error);
    for (int i = 0; i < 60 * 125; ++i) {
        const std::uint32_t t = 100000 + static_cast<std::uint32_t>(i) * 8;
        const double s = i / 125.0;
        const int x = 640 + static_cast<int>(400 * std::sin(s / 1.7) + 30 * std::sin(s * 3));
        const int y = 500 + static_cast<int>(300 * std::cos(s / 2.3));
        local = t;
        capture.send(InputEvent::Kind::Move, x, y, t);
        if (i % 250 == 100) {
            capture.send(InputEvent::Kind::ButtonDown, x, y, t + 2);
        } else if (i % 250 == 110) {
            capture.send(InputEvent::Kind::ButtonUp, x, y, t + 2);
        }
    }
    local += 8;
    recorder.stop();
    return recorder.text();
}

std::vector<std::string> replayPresses(const std::u16string& text, std::uint32_t& duration) {
    SimulatedDesktop desktop;
    ScriptPlayer player(desktop, desktop);
    VectorLineList list(splitLines(text));
    player.run(list);
    duration = static_cast<std::uint32_t>(desktop.ns / 1'000'000);
    return desktop.presses;
}

bool moveModes() {
    const std::u16string all = recordSynthetic(MoveMode::All);
    std::uint32_t allDuration = 0;
    const auto allPresses = replayPresses(all, allDuration);
    bool ok = true;
    for (const MoveMode mode : {MoveMode::All, MoveMode::Thin, MoveMode::Ends}) {
        const std::u16string text = recordSynthetic(mode);
        std::uint32_t duration = 0;
        const auto presses = replayPresses(text, duration);
        const bool same = presses == allPresses;
        std::printf(
            "moves %-4s: %6zu lines for 60 s at 125 Hz (7,500 moves, 60 presses and "
            "releases); replay: %zu presses and releases, %s as with all, %.3f s long\n",
            moveModeName(mode), splitLines(text).size(), presses.size(),
            same ? "each where" : "NOT all where", duration / 1000.0);
        if (mode == MoveMode::Thin && !same) {
            ok = false;
        }
    }
    std::printf("thin replay ends every press and release where all does  [target] %s\n",
                ok ? "MET" : "MISSED");
    return ok;
}

// ---- round trip ---------------------------------------------------------------------------

void sleepMs(int d) {
    std::this_thread::sleep_for(std::chrono::milliseconds(d));
}

// The session, injected from outside: moves, a drag, a middle click, wheel notches up and down,
// and Shift held over the A key.
void playSession(Desktop& injector) {
    for (int i = 0; i < 10; ++i) {
        injector.moveTo({200 + i * 10, 300});
        sleepMs(23);
    }
    injector.pressButton(MouseButton::Left);
    sleepMs(47);
    for (int i = 0; i < 12; ++i) {
        injector.moveTo({300 + i * 15, 300 + i * 8});
        sleepMs(21);
    }
    sleepMs(33);
    injector.releaseButton(MouseButton::Left);
    sleepMs(91);
    injector.pressButton(MouseButton::Middle);
    sleepMs(64);
    injector.releaseButton(MouseButton::Middle);
    sleepMs(107);
    for (int i = 0; i < 3; ++i) {
        injector.turnWheel(WheelAxis::Vertical, 1);
        sleepMs(38);
    }
    for (int i = 0; i < 2; ++i) {
        injector.turnWheel(WheelAxis::Vertical, -1);
        sleepMs(45);
    }
    sleepMs(80);
    injector.holdKey(vk::kShift);
    sleepMs(73);
    injector.holdKey('A');
    sleepMs(86);
    injector.releaseKey('A');
    sleepMs(55);
    injector.releaseKey(vk::kShift);
    sleepMs(120);
}

// One press or release as a window saw it.
struct Edge {
    std::string what;  // "press 1", "release 1", "keydown 50" ...
    double at = 0;     // server ms
};

struct Seen {
    std::vector<Edge> edges;
    int dragMotions = 0;  // motions that arrived while button 1 was down
    // When the first event of any kind came (moves included): where a recording's running
    // total and a play's schedule begin.
    std::optional<double> start;
};

Seen edgesOf(const std::vector<probe::ProbeEvent>& events) {
    Seen seen;
    for (const auto& e : events) {
        using Kind = probe::ProbeEvent::Kind;
        if (!seen.start &&
            (e.kind == Kind::Motion || e.kind == Kind::Press || e.kind == Kind::Release ||
             e.kind == Kind::KeyDown || e.kind == Kind::KeyUp)) {
            seen.start = double(e.time);
        }
        if (e.kind == Kind::Press || e.kind == Kind::Release) {
            seen.edges.push_back(
                {(e.kind == Kind::Press ? "press " : "release ") + std::to_string(e.button),
                 double(e.time)});
        } else if (e.kind == Kind::KeyDown || e.kind == Kind::KeyUp) {
            seen.edges.push_back(
                {(e.kind == Kind::KeyDown ? "keydown " : "keyup ") + std::to_string(e.keycode),
                 double(e.time)});
        } else if (e.kind == Kind::Motion && (e.state & (1u << 8))) {
            ++seen.dragMotions;
        }
    }
    return seen;
}

// The kinds of presses and releases the figures are given for.
enum class EdgeKind { Button, Wheel, Key };

EdgeKind kindOf(const std::string& what) {
    if (what.rfind("key", 0) == 0) {
        return EdgeKind::Key;
    }
    const int button = std::atoi(what.c_str() + what.find(' ') + 1);
    return button >= 4 ? EdgeKind::Wheel : EdgeKind::Button;
}

struct Figures {
    std::size_t recorded = 0, replayed = 0, misplaced = 0;
    double median = 0, worst = 0, holdWorst = 0;
    int recordedDrag = 0, replayedDrag = 0;
    // Each matched edge's error, by kind, and each hold's.
    std::map<EdgeKind, std::vector<double>> errors;
    std::vector<double> holdErrors;
};

double median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Where the times of both sides count from.
enum class Origin {
    FirstPress,  // each side's first press or release
    Start,       // each side's first event, as the player's schedule does
};

Figures compare(const Seen& recorded, const Seen& replayed, Origin origin = Origin::FirstPress) {
    Figures f;
    f.recorded = recorded.edges.size();
    f.recordedDrag = recorded.dragMotions;
    f.replayedDrag = replayed.dragMotions;
    // Matched in order by what they are.
    std::vector<double> errors;
    struct Pair {
        double recorded, replayed;  // times
        EdgeKind kind;
    };
    std::vector<Pair> pairs;
    std::size_t j = 0;
    for (std::size_t i = 0; i < recorded.edges.size(); ++i) {
        std::size_t k = j;
        while (k < replayed.edges.size() && replayed.edges[k].what != recorded.edges[i].what) {
            ++k;
        }
        if (k == replayed.edges.size()) {
            continue;
        }
        f.misplaced += k - j;
        j = k + 1;
        pairs.push_back(
            {recorded.edges[i].at, replayed.edges[k].at, kindOf(recorded.edges[i].what)});
    }
    f.replayed = pairs.size();
    if (pairs.empty()) {
        f.median = f.worst = f.holdWorst = 1e9;
        return f;
    }
    const bool fromStart = origin == Origin::Start && recorded.start && replayed.start;
    const double recordedOrigin = fromStart ? *recorded.start : pairs.front().recorded;
    const double replayedOrigin = fromStart ? *replayed.start : pairs.front().replayed;
    for (const Pair& p : pairs) {
        const double a = p.recorded - recordedOrigin;
        const double b = p.replayed - replayedOrigin;
        if (std::getenv("BENCH_VERBOSE")) {
            std::printf("  edge at %.0f replayed at %.0f\n", a, b);
        }
        errors.push_back(std::abs(a - b));
        f.errors[p.kind].push_back(errors.back());
    }
    f.median = median(errors);
    f.worst = *std::max_element(errors.begin(), errors.end());
    // Holds: from each press to the next release of the same button or key.
    auto releaseOf = [](const std::string& down) -> std::string {
        if (down.rfind("press ", 0) == 0) {
            return "release " + down.substr(6);
        }
        if (down.rfind("keydown ", 0) == 0) {
            return "keyup " + down.substr(8);
        }
        return {};
    };
    // The hold of the nth press `down` among `edges`.
    auto holdOf = [&](const std::vector<Edge>& edges, const std::string& down,
                      std::size_t nth) -> std::optional<double> {
        std::size_t count = 0;
        for (std::size_t a = 0; a < edges.size(); ++a) {
            if (edges[a].what != down || count++ != nth) {
                continue;
            }
            for (std::size_t b = a + 1; b < edges.size(); ++b) {
                if (edges[b].what == releaseOf(down)) {
                    return edges[b].at - edges[a].at;
                }
            }
            return std::nullopt;
        }
        return std::nullopt;
    };
    for (std::size_t i = 0; i < recorded.edges.size(); ++i) {
        const std::string& down = recorded.edges[i].what;
        if (releaseOf(down).empty()) {
            continue;
        }
        std::size_t nth = 0;
        for (std::size_t a = 0; a < i; ++a) {
            nth += recorded.edges[a].what == down;
        }
        const auto r = holdOf(recorded.edges, down, nth);
        const auto p = holdOf(replayed.edges, down, nth);
        f.holdWorst = (r && p) ? std::max(f.holdWorst, std::abs(*r - *p)) : 1e9;
        if (r && p) {
            f.holdErrors.push_back(std::abs(*r - *p));
        }
    }
    return f;
}

// The presses and releases a dolvane script plays, at the running total of its waits: the
// times the recording keeps. Keys are named by the keycode that `display` gives their keysym.
Seen scheduleOfScript(const fs::path& file, const std::string& display) {
    Seen schedule;
    VectorLineList lines;
    if (!loadScriptFile(file, lines).ok()) {
        return schedule;
    }
    // The first line plays at once.
    schedule.start = 0;
    double at = 0;
    std::int32_t units = 0;
    auto add = [&](const std::string& what) { schedule.edges.push_back({what, at}); };
    for (int i = 0; i < lines.count(); ++i) {
        const ParsedLine line = parseScriptLine(lines.item(i));
        switch (line.kind) {
            case ScriptLineKind::Delay:
                units = line.count.value_or(units);
                at += std::max(units, 0) * 20.0;
                break;
            case ScriptLineKind::ButtonDown:
            case ScriptLineKind::ButtonUp:
                if (line.pressed) {
                    // X numbers the buttons 1 left, 2 middle, 3 right.
                    const int button = *line.pressed == MouseButton::Left     ? 1
                                       : *line.pressed == MouseButton::Middle ? 2
                                                                              : 3;
                    add((line.kind == ScriptLineKind::ButtonDown ? "press " : "release ") +
                        std::to_string(button));
                }
                break;
            case ScriptLineKind::Wheel:
            case ScriptLineKind::HorizontalWheel: {
                const int notches = line.count.value_or(0);
                const bool vertical = line.kind == ScriptLineKind::Wheel;
                const int button = vertical ? (notches > 0 ? 4 : 5) : (notches > 0 ? 7 : 6);
                for (int n = 0; n < std::abs(notches); ++n) {
                    add("press " + std::to_string(button));
                    add("release " + std::to_string(button));
                }
                break;
            }
            case ScriptLineKind::KeyHold:
            case ScriptLineKind::KeyRelease:
                if (line.key) {
                    const unsigned code = keycodeOf(display, x11::keysymForVirtualKey(*line.key));
                    add((line.kind == ScriptLineKind::KeyHold ? "keydown " : "keyup ") +
                        std::to_string(code));
                }
                break;
            default:
                break;
        }
    }
    return schedule;
}

// The presses and releases of a cnee recording at their recorded server times. Its lines are
// "0,type,x,y,button,keycode,0,time[,device id,device name]"; with device names, each press
// and release is there twice, for the XTEST device and for the core device, and the core one
// is kept.
Seen scheduleOfXns(const fs::path& file) {
    std::vector<std::vector<std::string>> events;
    bool named = false;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] < '0' || line[0] > '9') {
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, ',');) {
            fields.push_back(field);
        }
        if (fields.size() >= 8) {
            named = named || fields.size() >= 10;
            events.push_back(std::move(fields));
        }
    }
    Seen schedule;
    for (const auto& f : events) {
        const int type = std::atoi(f[1].c_str());
        const double at = std::atof(f[7].c_str());
        // Types 2 to 6: key press and release, button press and release, motion (which only
        // the XTEST device has).
        if (type >= 2 && type <= 6 && !schedule.start) {
            schedule.start = at;
        }
        if (named && (f.size() < 10 || f[9].find("XTEST") != std::string::npos)) {
            continue;
        }
        if (type == 4 || type == 5) {
            schedule.edges.push_back({(type == 4 ? "press " : "release ") + f[4], at});
        } else if (type == 2 || type == 3) {
            schedule.edges.push_back({(type == 2 ? "keydown " : "keyup ") + f[5], at});
        }
    }
    return schedule;
}

int waitChild(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A session as it was injected, and as its replay arrived.
struct RoundTrip {
    Seen original;
    Seen replayed;
};

std::optional<RoundTrip> recordAndReplay(const std::string& display, Desktop& injector,
                                         const std::vector<std::string>& recordCommand,
                                         bool stopWithSignal,
                                         const std::vector<std::string>& replayCommand) {
    std::string error;
    auto probe = probe::Probe::start(DOLVANE_XPROBE, display, error, 120);
    if (!probe) {
        std::printf("round trip: %s\n", error.c_str());
        return std::nullopt;
    }
    injector.moveTo({100, 100});
    const pid_t recorder = probe::spawnProgram(recordCommand, display, -1);
    if (recorder < 0) {
        std::printf("round trip: cannot run %s\n", recordCommand.front().c_str());
        return std::nullopt;
    }
    sleepMs(800);
    probe->clear();
    playSession(injector);
    sleepMs(200);
    const Seen recorded = edgesOf(probe->events());
    if (stopWithSignal) {
        kill(recorder, SIGINT);
    }
    waitChild(recorder);

    injector.moveTo({100, 100});
    sleepMs(100);
    probe->clear();
    waitChild(probe::spawnProgram(replayCommand, display, -1));
    sleepMs(300);
    return RoundTrip{recorded, edgesOf(probe->events())};
}

void print(const char* who, const Figures& f) {
    std::printf(
        "round trip (%s):%*s%zu of %zu presses and releases replayed, %zu misplaced; "
        "median %.1f ms, worst %.1f ms off their recorded time; holds worst %.1f ms off; "
        "drag: %d of %d moves while the button was down\n",
        who, int(8 - std::string(who).size()), "", f.replayed, f.recorded, f.misplaced, f.median,
        f.worst, f.holdWorst, f.replayedDrag, f.recordedDrag);
}

std::string spread(const std::vector<double>& errors) {
    if (errors.empty()) {
        return "-";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%5.1f / %5.1f", median(errors),
                  *std::max_element(errors.begin(), errors.end()));
    return text;
}

// Each tool's three comparisons, by kind: (a) the replay against the times its file keeps,
// (b) the replay against the injected times, and what the file itself lost.
struct Comparisons {
    Figures againstFile, againstOriginal, fileAgainstOriginal;
};

Comparisons compareAll(const RoundTrip& trip, const Seen& file, Origin origin) {
    return {compare(file, trip.replayed, origin), compare(trip.original, trip.replayed, origin),
            compare(trip.original, file, origin)};
}

std::vector<double> allErrors(const Figures& f) {
    std::vector<double> all;
    for (const auto& [kind, errors] : f.errors) {
        all.insert(all.end(), errors.begin(), errors.end());
    }
    return all;
}

// The rows by kind count from each side's first event, where the recording's running total
// and the play's schedule both begin; the last row counts every press and release from each
// side's first press, as the lines above the table do.
void printTable(const char* who, const Comparisons& fromStart, const Comparisons& fromPress) {
    const std::pair<const char*, EdgeKind> kinds[] = {
        {"buttons", EdgeKind::Button}, {"wheel", EdgeKind::Wheel}, {"keys", EdgeKind::Key}};
    auto row = [&](const std::string& name, const Comparisons& c, auto errorsOf) {
        std::printf("  %-8s %-18s %-24s %-24s %s\n", who, name.c_str(),
                    spread(errorsOf(c.againstFile)).c_str(),
                    spread(errorsOf(c.againstOriginal)).c_str(),
                    spread(errorsOf(c.fileAgainstOriginal)).c_str());
    };
    for (const auto& [name, kind] : kinds) {
        auto of = [kind = kind](const Figures& f) {
            const auto it = f.errors.find(kind);
            return it == f.errors.end() ? std::vector<double>{} : it->second;
        };
        row(name + std::string(" (") + std::to_string(of(fromStart.againstOriginal).size()) + ")",
            fromStart, of);
    }
    row("all", fromStart, allErrors);
    row("holds (" + std::to_string(fromStart.againstOriginal.holdErrors.size()) + ")", fromStart,
        [](const Figures& f) { return f.holdErrors; });
    row("all, from 1st press", fromPress, allErrors);
}

bool roundTrip(const std::string& display, const fs::path& work) {
    std::string error;
    auto injector = X11Desktop::open(display.c_str(), error);
    if (!injector) {
        std::printf("round trip: %s\n", error.c_str());
        return false;
    }
    const fs::path script = work / "precise.jb";
    const auto dolvaneTrip =
        recordAndReplay(display, *injector, {DOLVANE_CLI, "record", "--precise", script.string()},
                        true, {DOLVANE_CLI, "play", script.string()});
    const fs::path xns = work / "session.xns";
    const auto cneeTrip = recordAndReplay(
        display, *injector,
        {"cnee", "--record", "--mouse", "--keyboard", "--out-file", xns.string(), "--err-file",
         "/dev/null", "--seconds-to-record", "4", "--feedback-none"},
        false,
        {"cnee", "--replay", "--file", xns.string(), "--err-file", "/dev/null", "--feedback-none"});
    if (!dolvaneTrip) {
        return false;
    }
    const Seen dolvaneFile = scheduleOfScript(script, display);
    const Comparisons dolvane = compareAll(*dolvaneTrip, dolvaneFile, Origin::Start);
    const Comparisons dolvaneFromPress = compareAll(*dolvaneTrip, dolvaneFile, Origin::FirstPress);
    const Figures& d = dolvaneFromPress.againstOriginal;
    print("dolvane", d);
    std::optional<Comparisons> cnee, cneeFromPress;
    if (cneeTrip) {
        const Seen cneeFile = scheduleOfXns(xns);
        cnee = compareAll(*cneeTrip, cneeFile, Origin::Start);
        cneeFromPress = compareAll(*cneeTrip, cneeFile, Origin::FirstPress);
        print("cnee", cneeFromPress->againstOriginal);
    }
    std::printf(
        "error in ms, median / worst,      (a) replay vs the times  (b) replay vs the    "
        "the file vs the\n"
        "from each side's first event:     its file keeps           injected times       "
        "injected times\n");
    printTable("dolvane", dolvane, dolvaneFromPress);
    if (cnee) {
        printTable("cnee", *cnee, *cneeFromPress);
    }
    bool ok = d.replayed == d.recorded && d.misplaced == 0 && d.median <= 5 && d.worst <= 10 &&
              d.holdWorst <= 5 && d.replayedDrag > 0 && d.replayedDrag == d.recordedDrag;
    std::printf(
        "precise round trip  [target: 0 lost or misplaced, median <= 5 ms, worst <= 10 "
        "ms, holds <= 5 ms, the drag a drag] %s\n",
        ok ? "MET" : "MISSED");
    auto within = [](const Figures& f) {
        return f.replayed == f.recorded && f.median <= 5 && f.worst <= 10 && f.holdWorst <= 5;
    };
    std::printf(
        "  (a) alone, the replay against its file: median <= 5 ms, worst <= 10 ms, "
        "holds <= 5 ms: %s from the first event, %s from the first press\n",
        within(dolvane.againstFile) ? "yes" : "no",
        within(dolvaneFromPress.againstFile) ? "yes" : "no");
    if (cnee) {
        const Figures& c = cneeFromPress->againstOriginal;
        const bool ahead = d.median <= c.median && d.worst <= c.worst &&
                           d.holdWorst <= c.holdWorst && d.replayed >= c.replayed;
        std::printf("ahead of cnee on each figure in this run  [target] %s\n",
                    ahead ? "MET" : "MISSED");
        auto aheadOnFile = [](const Figures& ours, const Figures& theirs) {
            return ours.median <= theirs.median && ours.worst <= theirs.worst &&
                           ours.holdWorst <= theirs.holdWorst
                       ? "yes"
                       : "no";
        };
        std::printf(
            "  (a) alone, ahead of cnee's replay against its file: %s from the first "
            "event, %s from the first press\n",
            aheadOnFile(dolvane.againstFile, cnee->againstFile),
            aheadOnFile(dolvaneFromPress.againstFile, cneeFromPress->againstFile));
        ok = ok && ahead;
    }
    return ok;
}

}  // namespace

int main() {
    bool ok = moveModes();
    std::string error;
    auto server = probe::XvfbServer::start(error);
    if (!server) {
        std::printf("cannot start Xvfb: %s\n", error.c_str());
        return 1;
    }
    const fs::path work =
        fs::temp_directory_path() / ("dolvane-bench-precise-" + std::to_string(getpid()));
    fs::create_directories(work);
    ok = roundTrip(server->display(), work) && ok;
    if (const char* keep = std::getenv("BENCH_KEEP")) {
        fs::copy_file(work / "precise.jb", keep, fs::copy_options::overwrite_existing);
    }
    fs::remove_all(work);
    std::printf("%s\n",
                ok ? "all precise recording targets met" : "some precise recording targets missed");
    return ok ? 0 : 1;
}

#include <X11/Xlib.h>

namespace {

unsigned keycodeOf(const std::string& display, x11::Keysym keysym) {
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) {
        return 0;
    }
    const unsigned code = XKeysymToKeycode(connection, keysym);
    XCloseDisplay(connection);
    return code;
}

}  // namespace
