// How fast text is typed: 1,000 ASCII characters (letters, digits, shifted and unshifted
// symbols, blanks), then 100 distinct Chinese characters, each as one keystroke text sent by
// the X11 backend into the xprobe window. Checks that the text arrives exactly and in order,
// and prints the time per character (until typeKeys returned, and until xprobe had it all).
// Then plays a script whose key lines mix ASCII and Chinese 100 times into an xprobe that
// decodes each key 500 ms late, with both cores kept busy, and counts the exact plays.
// Target: 100 of 100.
//
// X11 Chinese over several lines: a script of three key lines, each needing characters of its
// own (more of them in a line than the keymap has spare keycodes), played 100 times, each play
// by a desktop of its own into a receiver started for it: a plain Xlib program that loads its
// keymap at the first key (xprobe --fresh) and xterm, quiet and with both cores kept busy by two
// processes. Counts the exact plays. Target: 100 of 100 each.
//
// Wayland beside it: bench_wayland's foot section (20,000 characters into foot, by dolvane-cli
// and by wtype, exact or not, foot still connected, characters per second), run from the same
// folder, so that one run prints both desktops' typing.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "Keystrokes.h"
#include "LineList.h"
#include "Player.h"
#include "SleepingEventPump.h"

// Xlib after the program's headers: its macros (None, Bool) break enumerators of those names.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

using namespace dolvane;

namespace {

std::string Utf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The keystroke text that types `text` literally: the syntax characters go in braces.
std::u16string Literal(std::u32string_view text) {
    std::u16string out;
    for (char32_t c : text) {
        if (std::u16string_view(u"+^%~(){}").find(char16_t(c)) != std::u16string_view::npos) {
            out += u'{';
            out += char16_t(c);
            out += u'}';
        } else {
            out += char16_t(c);  // all of them are in the Basic Multilingual Plane
        }
    }
    return out;
}

bool TypeAndCheck(bench::Rig& rig, const char* label, std::u32string_view text) {
    rig.probe->clear();
    const auto parsed = parseKeystrokes(Literal(text));
    if (!parsed.keys) {
        std::printf("  %s: the text does not parse: %s\n", label, parsed.error.c_str());
        return false;
    }
    const std::string expected = Utf8(text);
    const auto start = std::chrono::steady_clock::now();
    const bool sent = rig.desktop->typeKeys(*parsed.keys);
    const double sendSeconds = bench::secondsSince(start);
    const bool arrived = rig.probe->waitUntil(
        [&](const std::vector<probe::ProbeEvent>& events) {
            std::size_t bytes = 0;
            for (const auto& e : events) {
                bytes += e.kind == probe::ProbeEvent::Kind::KeyDown ? e.text.size() : 0;
            }
            return bytes >= expected.size();
        },
        60000);
    const double arrivalSeconds = bench::secondsSince(start);
    const std::string got = probe::typedText(rig.probe->events());
    const bool exact = sent && arrived && got == expected;
    std::printf(
        "  %-22s %4zu chars: %7.3f ms/char until typeKeys returned, %7.3f ms/char until "
        "received; %s\n",
        label, text.size(), 1e3 * sendSeconds / double(text.size()),
        1e3 * arrivalSeconds / double(text.size()), exact ? "arrived exactly, in order" : "WRONG");
    if (!exact) {
        std::printf("    typeKeys %s; received %zu of %zu bytes\n", sent ? "true" : "false",
                    got.size(), expected.size());
    }
    return exact;
}

// Plays mixed key lines `plays` times into a probe that reads 500 ms late while two threads
// spin; returns the number of plays whose text arrived exactly.
int LatePlays(bench::Rig& rig, int plays) {
    rig.probe.reset();
    std::string error;
    rig.probe =
        probe::Probe::start(probe::xprobePath(), rig.server->display(), error, 600, 10000, 500);
    if (!rig.probe) {
        std::printf("  late reader: %s\n", error.c_str());
        return 0;
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> spinners;
    for (int i = 0; i < 2; ++i) {
        spinners.emplace_back([&] {
            volatile unsigned long n = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                n = n + 1;
            }
        });
    }
    VectorLineList lines({u"键盘:abc中文", u"键盘:键盘测试 Hello", u"键盘:ü€ 脚本录制!"});
    const std::string once = "abc中文键盘测试 Helloü€ 脚本录制!";
    SleepingEventPump pump;
    ScriptPlayer player(*rig.desktop, pump);
    int exact = 0;
    for (int play = 0; play < plays; ++play) {
        rig.probe->clear();
        player.run(lines);
        rig.probe->waitUntil(
            [&](const std::vector<probe::ProbeEvent>& events) {
                return probe::typedText(events).size() >= once.size();
            },
            10000);
        exact += probe::typedText(rig.probe->events()) == once;
    }
    stop = true;
    for (auto& t : spinners) {
        t.join();
    }
    return exact;
}

// --- X11: Chinese over several lines ---

// Two processes that spin until the object goes.
class BusyCores {
  public:
    BusyCores() {
        for (pid_t& pid : m_pids) {
            pid = fork();
            if (pid == 0) {
                volatile unsigned long n = 0;
                for (;;) {
                    n = n + 1;
                }
            }
        }
    }
    ~BusyCores() {
        for (const pid_t pid : m_pids) {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

  private:
    pid_t m_pids[2] = {-1, -1};
};

// Leaves `spare` keycodes without keysyms on `display`, as a keymap that uses nearly every
// keycode does.
void LimitSpareKeycodes(Display* display, int spare) {
    int first = 0, last = 0, columns = 0;
    XDisplayKeycodes(display, &first, &last);
    KeySym* syms = XGetKeyboardMapping(display, KeyCode(first), last - first + 1, &columns);
    KeySym filler = 0x100E000;
    for (int code = first; code <= last; ++code) {
        const KeySym* row = syms + std::size_t(code - first) * std::size_t(columns);
        if (std::all_of(row, row + columns, [](KeySym s) { return s == NoSymbol; }) &&
            spare-- <= 0) {
            XChangeKeyboardMapping(display, code, 1, &filler, 1);
            ++filler;
        }
    }
    XFree(syms);
    XSync(display, False);
}

enum class Receiver { FreshXlib, Xterm };

bool IsXterm(Display* display, Window window) {
    XClassHint hint{};
    if (window == None || !XGetClassHint(display, window, &hint)) {
        return false;
    }
    const bool xterm = hint.res_class != nullptr && std::string(hint.res_class) == "XTerm";
    XFree(hint.res_name);
    XFree(hint.res_class);
    return xterm;
}

// One play of `lines` by a desktop of its own into a receiver started for it; true when the
// receiver got exactly `expected`. The keymap goes back at once when the text has arrived.
bool PlayLinesOnce(const std::string& display, Receiver receiver, LineList& lines,
                   const std::string& expected) {
    std::string error;
    std::unique_ptr<probe::Probe> fresh;
    pid_t xterm = -1;
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("bench_typing-" + std::to_string(getpid()));
    std::filesystem::remove(out.string() + ".txt");
    std::filesystem::remove(out.string() + ".ready");
    if (receiver == Receiver::FreshXlib) {
        fresh = probe::Probe::start(probe::xprobePath(), display, error, {"--fresh"}, 120);
        if (!fresh) {
            std::printf("    %s\n", error.c_str());
            return false;
        }
    } else {
        const std::string shell = "stty -icanon -echo && touch '" + out.string() +
                                  ".ready' && exec cat > '" + out.string() + ".txt'";
        xterm =
            probe::spawnProgram({"xterm", "-u8", "-geometry", "80x24+0+0", "-e", "sh", "-c", shell},
                                probe::programEnvironment(display, {"LC_ALL=C.UTF-8"}), -1, -1);
        Display* look = XOpenDisplay(display.c_str());
        const bool shown =
            xterm > 0 && look != nullptr && probe::within(10000, [&] {
                XSetInputFocus(look, PointerRoot, RevertToPointerRoot, CurrentTime);
                XWarpPointer(look, None, DefaultRootWindow(look), 0, 0, 0, 0, 100, 100);
                Window root = 0, child = 0;
                int rx = 0, ry = 0, wx = 0, wy = 0;
                unsigned mask = 0;
                XQueryPointer(look, DefaultRootWindow(look), &root, &child, &rx, &ry, &wx, &wy,
                              &mask);
                return IsXterm(look, child) && std::filesystem::exists(out.string() + ".ready");
            });
        if (look != nullptr) {
            XCloseDisplay(look);
        }
        if (!shown) {
            std::printf("    xterm did not show\n");
            if (xterm > 0) {
                kill(xterm, SIGTERM);
                probe::waitForExit(xterm, 5000);
            }
            return false;
        }
    }
    auto desktop = X11Desktop::open(display.c_str(), error);
    if (!desktop) {
        std::printf("    %s\n", error.c_str());
        return false;
    }
    SleepingEventPump pump;
    ScriptPlayer player(*desktop, pump);
    player.run(lines);
    // The last character, once there, came after all the others.
    std::string got;
    const auto received = [&] {
        got = fresh ? probe::typedText(fresh->events()) : probe::readFile(out.string() + ".txt");
        return got.ends_with("x");
    };
    probe::within(10000, received);
    received();
    desktop->restoreKeymapNow();
    desktop.reset();
    if (xterm > 0) {
        kill(xterm, SIGTERM);
        probe::waitForExit(xterm, 5000);
    }
    std::filesystem::remove(out.string() + ".txt");
    std::filesystem::remove(out.string() + ".ready");
    return got == expected;
}

// Prints the exact plays out of `plays` for each receiver, quiet and with both cores busy; true
// when every play was exact.
bool X11ChineseLinePlays(const std::string& display, int plays) {
    // Four spare keycodes: the second line needs five.
    Display* setup = XOpenDisplay(display.c_str());
    if (setup == nullptr) {
        std::printf("  X11 Chinese lines: cannot open %s\n", display.c_str());
        return false;
    }
    LimitSpareKeycodes(setup, 4);
    XCloseDisplay(setup);
    VectorLineList lines({u"键盘:ab中文cd{ENTER}", u"键盘:你好，世界 ok{TAB}", u"键盘:再见x"});
    struct Kind {
        Receiver receiver;
        const char* name;
        std::string expected;
    };
    const Kind kinds[] = {
        {Receiver::FreshXlib, "core-protocol (fresh Xlib)", "ab中文cd\r你好，世界 ok\t再见x"},
        {Receiver::Xterm, "xterm", "ab中文cd\n你好，世界 ok\t再见x"},
    };
    std::printf("  X11 Chinese, 3 key lines (4 spare keycodes), each play a new receiver:\n");
    bool all = true;
    for (const Kind& kind : kinds) {
        for (const bool loaded : {false, true}) {
            std::unique_ptr<BusyCores> busy;
            if (loaded) {
                busy = std::make_unique<BusyCores>();
            }
            int exact = 0;
            const auto start = std::chrono::steady_clock::now();
            for (int play = 0; play < plays; ++play) {
                exact += PlayLinesOnce(display, kind.receiver, lines, kind.expected);
            }
            std::printf("    %-27s %-17s %3d of %d plays exact (%.1f s a play)\n", kind.name,
                        loaded ? "both cores busy:" : "quiet:", exact, plays,
                        bench::secondsSince(start) / plays);
            std::fflush(stdout);
            all = all && exact == plays;
        }
    }
    std::printf("  target %d of %d each: %s\n", plays, plays, bench::Verdict(all));
    return all;
}

}  // namespace

int main() {
    auto rig = bench::startRig();
    if (!rig) {
        return 1;
    }
    const std::u32string pool =
        U"The quick brown fox jumps over the lazy dog. PACK MY BOX WITH FIVE DOZEN LIQUOR "
        U"JUGS! 0123456789 `~!@#$%^&*()-_=+[{]}\\|;:'\",<.>/? ";
    std::u32string ascii;
    for (std::size_t i = 0; ascii.size() < 1000; ++i) {
        ascii += pool[i % pool.size()];
    }
    const std::u32string chinese =
        U"的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之"
        U"过家学对可她里后小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如"
        U"前所本见经头面公同三已老从动两长";

    std::printf("bench_typing\n");
    bool ok = TypeAndCheck(*rig, "ASCII", ascii);
    ok = TypeAndCheck(*rig, "Chinese (100 distinct)", chinese) && ok;
    constexpr int kPlays = 100;
    const int exact = LatePlays(*rig, kPlays);
    std::printf("  late reader (500 ms), both cores busy: %d of %d plays exact\n", exact, kPlays);
    std::printf("  target %d of %d: %s\n", kPlays, kPlays, bench::Verdict(exact == kPlays));
    // The receivers come and go with each play: the window and the bindings above go first.
    rig->probe.reset();
    rig->desktop->restoreKeymapNow();
    const bool lines = X11ChineseLinePlays(rig->server->display(), kPlays);
    std::fflush(stdout);
    // bench_wayland starts a headless compositor of its own.
    const std::filesystem::path wayland =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "bench_wayland";
    const bool foot = std::system(("'" + wayland.string() + "' foot").c_str()) == 0;
    return ok && exact == kPlays && lines && foot ? 0 : 1;
}
