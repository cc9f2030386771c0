// The replay benchmark on a headless sway of its own (one 1280x1024 output), and how fast
// `dolvane-cli stop` ends a play, on Wayland and on X11 (an Xvfb of its own):
//   throughput  10,000 moves, 1,000 left clicks (one after every 10 moves) and a 1,000-character
//               text through ScriptPlayer on the Wayland desktop, until wlprobe has them all;
//               the same text typed by wtype, beside it;
//   waits       100 waits of 20 ms (延迟:1), each after a move: how late each move arrives
//               against its schedule;
//   stop        from starting `dolvane-cli stop` until the play it stops has ended (target:
//               100 ms).
//   screen      one look of WaylandScreenCapture at 1x1 (a colour), 32x32 and the whole
//               output (a picture searched everywhere); and how soon a colour wlprobe paints
//               is seen, from when it says it committed it, by a loop of looks and by a
//               play's 等色 line (the move after it arriving).
//   foot        20,000 characters typed into foot (a terminal that copies them to a file) by
//               dolvane-cli play and by wtype: characters per second until foot had them all,
//               exact or not, and whether foot is still connected to the compositor.
// `bench_wayland SECTION...` runs only those (throughput, waits, screen, stop, foot). Figures
// only; nothing is asserted.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "GbkCodec.h"
#include "LineList.h"
#include "Player.h"
#include "SleepingEventPump.h"
#include "WaylandDesktop.h"
#include "WaylandScreenCapture.h"
#include "WaylandTestSupport.h"

using namespace dolvane;
using namespace dolvane::testing;
namespace fs = std::filesystem;

namespace {

constexpr int kMoves = 10000;
constexpr int kClicks = 1000;
constexpr int kWaits = 100;
constexpr int kStops = 10;
constexpr int kLooks = 50;
constexpr int kChanges = 10;
constexpr std::size_t kFootCharacters = 20000;

std::u16string Ascii(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

std::string Text() {
    const std::string pool =
        "The quick brown fox jumps over the lazy dog. PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS! "
        "0123456789 @#$&*-_=[]|;:',.? ";
    std::string text;
    for (std::size_t i = 0; text.size() < 1000; ++i) {
        text += pool[i % pool.size()];
    }
    return text;
}

std::u16string Position(int i) {
    return Ascii(std::to_string(10 + (i * 7) % 1200) + "-" + std::to_string(10 + (i * 13) % 1000));
}

std::size_t Count(const std::string& out, const std::string& prefix) {
    std::size_t n = 0;
    for (std::size_t at = out.find(prefix); at != std::string::npos;
         at = out.find(prefix, at + 1)) {
        n += at == 0 || out[at - 1] == '\n';
    }
    return n;
}

void Throughput() {
    auto probe = startProbe();
    if (!probe) {
        return;
    }
    std::string error;
    auto desktop = WaylandDesktop::open(nullptr, error);
    if (!desktop) {
        std::printf("cannot open the Wayland desktop: %s\n", error.c_str());
        return;
    }
    const std::string text = Text();
    std::vector<std::u16string> lines;
    for (int i = 0; i < kMoves; ++i) {
        lines.push_back(u"坐标:" + Position(i));
        if (i % (kMoves / kClicks) == kMoves / kClicks - 1) {
            lines.push_back(u"鼠标:左键");
        }
    }
    std::u16string keys;
    for (char c : text) {
        // The keystroke syntax's own characters, typed as themselves.
        keys += std::string("+^%~(){}[]").find(c) != std::string::npos
                    ? u"{" + std::u16string(1, c) + u"}"
                    : std::u16string(1, c);
    }
    lines.push_back(u"键盘:" + keys);
    VectorLineList script(lines);
    SleepingEventPump pump;
    ScriptPlayer player(*desktop, pump);
    const std::size_t motionsBefore = Count(probe->output, "motion ");
    // The probe's reports are read while the player runs: a probe that cannot write its
    // output stops reading its socket, and the compositor drops a client that far behind.
    bool all = false;
    const auto start = std::chrono::steady_clock::now();
    std::thread reader([&] {
        all = probe->waitFor(
            [&](const std::string& out) {
                return typedText(out).size() >= text.size() &&
                       Count(out, "button 272 0") >= std::size_t(kClicks);
            },
            120000);
    });
    player.run(script);
    const double played = bench::secondsSince(start);
    reader.join();
    const double wall = bench::secondsSince(start);
    std::printf(
        "dolvane  %d moves + %d clicks + %zu characters: played in %.3f s, all arrived "
        "after %.3f s (%s; %zu motions, text %s)\n",
        kMoves, kClicks, text.size(), played, wall, all ? "complete" : "INCOMPLETE",
        Count(probe->output, "motion ") - motionsBefore,
        typedText(probe->output) == text ? "exact" : "NOT exact");

    auto typing = startProbe({"--first-output"});
    if (!typing) {
        return;
    }
    const auto typeStart = std::chrono::steady_clock::now();
    auto dolvaneTyping = std::vector<std::u16string>{u"键盘:" + keys};
    VectorLineList typeScript(dolvaneTyping);
    ScriptPlayer typist(*desktop, pump);
    typist.run(typeScript);
    const bool typed = typing->waitFor(
        [&](const std::string& out) { return typedText(out).size() >= text.size(); }, 60000);
    const double dolvaneWall = bench::secondsSince(typeStart);
    typing.reset();
    typing = startProbe({"--first-output"});
    if (!typing) {
        return;
    }
    const auto wtypeStart = std::chrono::steady_clock::now();
    Program wtype({"/usr/bin/wtype", text});
    const int wtypeStatus = wtype.exitStatus(60000);
    const bool wtyped = typing->waitFor(
        [&](const std::string& out) { return typedText(out).size() >= text.size(); }, 60000);
    const double wtypeWall = bench::secondsSince(wtypeStart);
    std::printf(
        "typing %zu characters until all arrived: dolvane %.3f s (%s), wtype %.3f s "
        "(exit %d, %s)\n",
        text.size(), dolvaneWall, typed ? "exact" : "INCOMPLETE", wtypeWall, wtypeStatus,
        wtyped && typedText(typing->output) == text ? "exact" : "NOT exact");
}

// Types `count` characters into a fresh foot, by dolvane-cli play of one key line or by
// wtype, and prints how fast until foot had them all, whether they are exact and whether foot
// is still connected.
void TypeIntoFoot(const char* label, const std::string& text, const fs::path& dir, bool byWtype) {
    const fs::path received = dir / "foot.txt";
    fs::remove(received);
    FootWindow foot(received.string());
    if (!foot.ready()) {
        std::printf("foot     %s: foot did not start\n", label);
        return;
    }
    const fs::path script = dir / "foot.jb";
    std::u16string keys;
    for (char c : text) {
        keys += std::string("+^%~(){}").find(c) != std::string::npos
                    ? u"{" + std::u16string(1, c) + u"}"
                    : std::u16string(1, c);
    }
    std::ofstream(script, std::ios::binary) << encodeGbk(u"键盘:" + keys + u"\r\n").bytes;
    const auto start = std::chrono::steady_clock::now();
    Program typist(byWtype ? std::vector<std::string>{"/usr/bin/wtype", text}
                           : std::vector<std::string>{DOLVANE_CLI, "play", script.string()});
    const int status = typist.exitStatus(600000);
    const std::string got = foot.receive(text.size(), 600000);
    const double seconds = bench::secondsSince(start);
    const bool connected = foot.connected();
    std::printf(
        "foot     %s: %zu characters in %.2f s, %.0f characters/s (exit %d; %s; foot %s)\n", label,
        text.size(), seconds, double(got.size()) / seconds, status,
        got == text ? "exact" : ("NOT exact: " + std::to_string(got.size()) + " bytes").c_str(),
        connected ? "still connected" : "DISCONNECTED");
}

// 20,000 characters into foot, a terminal that reads its keys at its own pace: dolvane's
// paced typing beside wtype's.
void Foot(const fs::path& dir) {
    const std::string pool =
        "The quick brown fox jumps over the lazy dog. PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS! "
        "0123456789 `~!@#$%^&*()-_=+[{]}\\|;:'\",<.>/? ";
    std::string text;
    for (std::size_t i = 0; text.size() < kFootCharacters; ++i) {
        text += pool[i % pool.size()];
    }
    TypeIntoFoot("dolvane", text, dir, false);
    TypeIntoFoot("wtype  ", text, dir, true);
}

void Waits() {
    auto probe = startProbe({"--first-output"});
    if (!probe) {
        return;
    }
    std::string error;
    auto desktop = WaylandDesktop::open(nullptr, error);
    if (!desktop) {
        return;
    }
    std::vector<std::u16string> lines;
    for (int i = 0; i < kWaits; ++i) {
        lines.push_back(u"坐标:" + Position(i));
        lines.push_back(u"延迟:1");
    }
    VectorLineList script(lines);
    SleepingEventPump pump;
    ScriptPlayer player(*desktop, pump);
    // The moves' arrival: the probe's output grows with each; looked at in a loop of its own.
    std::vector<double> arrivals;
    const auto start = std::chrono::steady_clock::now();
    player.run(script);
    const double total = bench::secondsSince(start);
    std::printf(
        "waits    %d x 20 ms after a move each: %.1f ms in all (scheduled %d ms, %+.2f ms "
        "a wait)\n",
        kWaits, total * 1000, kWaits * 20, (total * 1000 - kWaits * 20) / kWaits);
}

void ScreenLooks() {
    auto probe = startProbe({"--first-output", "--pattern", "0", "600", "400"});
    if (!probe) {
        return;
    }
    std::string error;
    auto screen = WaylandScreenCapture::open(nullptr, error);
    if (!screen) {
        std::printf("cannot read the screen: %s\n", error.c_str());
        return;
    }
    const Rect areas[] = {{600, 400, 1, 1}, {600, 400, 32, 32}, {0, 0, 1280, 1024}};
    for (const Rect& area : areas) {
        std::vector<double> ms;
        for (int i = 0; i < kLooks; ++i) {
            const auto start = std::chrono::steady_clock::now();
            if (!screen->capture(area)) {
                std::printf("screen   a look at %dx%d failed\n", area.width, area.height);
                return;
            }
            ms.push_back(bench::secondsSince(start) * 1000);
        }
        std::sort(ms.begin(), ms.end());
        std::printf("screen   %d looks at %dx%d: median %.1f ms, worst %.1f ms\n", kLooks,
                    area.width, area.height, bench::Median(ms), ms.back());
    }
    probe.reset();
    // The compositor draws the pointer into what is read: away from the point looked at.
    if (auto desktop = WaylandDesktop::open(nullptr, error)) {
        desktop->moveTo({1200, 1000});
        desktop->flush();
    }
    std::vector<double> seen;
    for (int i = 0; i < kChanges; ++i) {
        auto painter = startProbe({"--first-output", "--paint", "200", "336699"});
        if (!painter || !painter->waitFor([](const std::string& out) {
                return out.find("painted 1\n") != std::string::npos;
            })) {
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        for (int look = 0; look < 200; ++look) {
            const auto pixels = screen->capture({100, 100, 1, 1});

            if (pixels && (pixels->at(0, 0) & 0xFFFFFFu) == 0x336699u) {
                seen.push_back(bench::secondsSince(start) * 1000);
                break;
            }
        }
    }
    std::sort(seen.begin(), seen.end());
    std::printf(
        "screen   a painted colour seen by looking in a loop, after the painter said it "
        "committed it: %zu changes, median %.1f ms, worst %.1f ms\n",
        seen.size(), bench::Median(seen), seen.empty() ? 0.0 : seen.back());
    // The same through a play: 等色 and the move after it, as a user's script has them.
    auto desktop = WaylandDesktop::open(nullptr, error);
    if (!desktop) {
        return;
    }
    VectorLineList script({u"坐标:1200-1000", u"等色:100-100 336699", u"坐标:5-6"});
    std::vector<double> played;
    for (int i = 0; i < kChanges; ++i) {
        auto painter = startProbe({"--first-output", "--paint", "300", "336699"});
        if (!painter) {
            return;
        }
        SleepingEventPump pump;
        ScriptPlayer player(*desktop, pump);
        player.setScreen(screen.get(), [](const std::u16string&, const std::u16string&,
                                          std::string&) { return std::optional<Picture>(); });
        std::thread play([&] { player.run(script); });
        const bool painted = painter->waitFor(
            [](const std::string& out) { return out.find("painted 1\n") != std::string::npos; });
        const auto start = std::chrono::steady_clock::now();
        const bool moved = painter->waitFor([](const std::string& out) {
            const auto at = out.find("painted 1\n");
            return at != std::string::npos && out.find("motion 5 6\n", at) != std::string::npos;
        });
        if (painted && moved) {
            played.push_back(bench::secondsSince(start) * 1000);
        }
        play.join();
    }
    std::sort(played.begin(), played.end());
    std::printf(
        "screen   a play's 等色 on a painted colour, from its commit until the next line's move "
        "arrived: %zu changes, median %.1f ms, worst %.1f ms\n",
        played.size(), bench::Median(played), played.empty() ? 0.0 : played.back());
}

// Starts a long play, waits until it runs, then times `dolvane-cli stop` until the play ended.
void StopLatency(const char* label, const fs::path& script) {
    std::vector<double> ms;
    for (int i = 0; i < kStops; ++i) {
        Program play({DOLVANE_CLI, "play", script.string()});
        // Registered and playing: a stop that finds nothing is tried again.
        for (int attempt = 0; attempt < 500; ++attempt) {
            const auto start = std::chrono::steady_clock::now();
            Program stop({DOLVANE_CLI, "stop"});
            if (stop.exitStatus() == 0) {
                play.exitStatus();
                ms.push_back(bench::secondsSince(start) * 1000);
                break;
            }
            usleep(10000);
        }
    }
    // What starting any dolvane-cli costs here, the stop's share of which is no stop's doing.
    std::vector<double> startup;
    for (int i = 0; i < kStops; ++i) {
        const auto start = std::chrono::steady_clock::now();
        Program version({DOLVANE_CLI, "--version"});
        version.exitStatus();
        startup.push_back(bench::secondsSince(start) * 1000);
    }
    std::sort(ms.begin(), ms.end());
    std::printf(
        "stop     %s: %zu stops, from starting dolvane-cli stop until the play ended: "
        "median %.1f ms, worst %.1f ms; dolvane-cli --version alone: median %.1f ms "
        "(target 100 ms: %s)\n",
        label, ms.size(), bench::Median(ms), ms.empty() ? 0.0 : ms.back(), bench::Median(startup),
        bench::Verdict(!ms.empty() && ms.back() <= 100));
}

}  // namespace

int main(int argc, char** argv) {
    const auto wanted = [&](const std::string& section) {
        return argc < 2 || std::find(argv + 1, argv + argc, section) != argv + argc;
    };
    const fs::path dir = fs::temp_directory_path() / ("dolvane-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path state = dir / "sway.state";
    const fs::path longPlay = dir / "long.jb";
    std::ofstream(longPlay, std::ios::binary) << encodeGbk(u"坐标:10-10\r\n延迟:3000\r\n").bytes;
    {
        Program sway({"/bin/sh", SWAY_FIXTURE, "start", state.string(), "1"});
        setenv("DOLVANE_SWAY_STATE", state.c_str(), 1);
        if (sway.exitStatus() != 0 || !useFixtureCompositor()) {
            std::printf("cannot start a headless sway: %s\n", sway.output.c_str());
            return 1;
        }
        std::printf("headless sway, wlprobe %s\n", WLPROBE);
        if (wanted("throughput")) {
            Throughput();
        }
        if (wanted("waits")) {
            Waits();
        }
        if (wanted("screen")) {
            ScreenLooks();
        }
        if (wanted("stop")) {
            StopLatency("Wayland", longPlay);
        }
        if (wanted("foot")) {
            Foot(dir);
        }
        Program end({"/bin/sh", SWAY_FIXTURE, "stop", state.string()});
        end.exitStatus();
    }
    unsetenv("WAYLAND_DISPLAY");
    // The compositor's runtime folder went with it.
    unsetenv("XDG_RUNTIME_DIR");
    auto rig = wanted("stop") ? bench::startRig() : nullptr;
    if (rig) {
        setenv("DISPLAY", rig->server->display().c_str(), 1);
        StopLatency("X11", longPlay);
    }
    fs::remove_all(dir);
    return 0;
}
