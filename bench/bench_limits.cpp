// How dolvane-cli copes with input that asks too much, against an Xvfb of its own:
// - a key line of {ENTER 32767} 100,000 times (1.3 MB), one of groups nested 50,000 deep
//   (100 KB), a wheel line of 17,895,697 notches: each refused, in under 2 s and 300 MB;
// - Ctrl+C during a long typed line (3,000 distinct Chinese characters, Shift held), during a
//   wheel line of 1,000,000 notches, and during the hold of the bindings after the last text:
//   the play ends within 100 ms;
// - kill -9 during the long typed line: the guard has released every key and restored the
//   keymap within 2 s;
// - how long the longest wheel line that plays (1,000,000 notches) lasts.
// Prints each figure and whether its target is met; asserts nothing.

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "BenchSupport.h"

extern char** environ;

using namespace dolvane;
namespace fs = std::filesystem;

namespace {

const std::string kKeys = "\xbc\xfc\xc5\xcc:";   // 键盘: in GBK
const std::string kPos = "\xd7\xf8\xb1\xea:";    // 坐标:
const std::string kWheel = "\xb9\xf6\xc2\xd6:";  // 滚轮:

pid_t startCli(const std::vector<std::string>& args, const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
    std::vector<std::string> argv = {DOLVANE_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> a;
    for (auto& s : argv) {
        a.push_back(s.data());
    }
    a.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    posix_spawn(&pid, a[0], &actions, nullptr, a.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::vector<KeySym> keymapOf(Display* display) {
    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    KeySym* raw = XGetKeyboardMapping(display, KeyCode(minCode), maxCode - minCode + 1, &perCode);
    std::vector<KeySym> rows(raw, raw + (maxCode - minCode + 1) * perCode);
    XFree(raw);
    return rows;
}

bool anyKeyDown(Display* display) {
    char keys[32];
    XQueryKeymap(display, keys);
    for (char c : keys) {
        if (c != 0) {
            return true;
        }
    }
    return false;
}

bool waitFor(int ms, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

// Starts a play of `file` and waits until `started` says it is under way; -1, with the play
// killed, when it never is.
pid_t startPlay(const fs::path& file, const std::string& display,
                const std::function<bool()>& started) {
    const pid_t pid = startCli({"play", file.string()}, display);
    if (!started()) {
        std::printf("the play did not start\n");
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

std::string chineseLine(int count) {
    std::string out = kKeys + "+(";
    for (int i = 0; i < count; ++i) {
        out += static_cast<char>(0xB0 + i / 94);
        out += static_cast<char>(0xA1 + i % 94);
    }
    return out + ")\r\n";
}

}  // namespace

int main() {
    auto rig = bench::startRig();
    if (!rig) {
        return 1;
    }
    const std::string display = rig->server->display();
    Display* check = XOpenDisplay(display.c_str());
    const fs::path dir = fs::temp_directory_path() / ("dolvane-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);

    std::string huge = kKeys;
    for (int i = 0; i < 100000; ++i) {
        huge += "{ENTER 32767}";
    }
    const std::pair<const char*, std::string> refused[] = {
        {"huge key line", huge},
        {"key line nested 50,000 deep",
         kKeys + std::string(50000, '(') + "a" + std::string(50000, ')')},
        {"wheel line of 17,895,697 notches", kWheel + "17895697"},
    };
    for (const auto& [what, line] : refused) {
        std::ofstream(dir / "huge.jb", std::ios::binary) << line << "\r\n";
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = startCli({"play", (dir / "huge.jb").string()}, display);
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        const double seconds = bench::secondsSince(start);
        const double megabytes = double(usage.ru_maxrss) / 1024.0;
        std::printf("%s (%zu bytes): exit %d after %.3f s, peak %.1f MB  [< 2 s, < 300 MB: %s]\n",
                    what, line.size() + 2, WIFEXITED(status) ? WEXITSTATUS(status) : -1, seconds,
                    megabytes, bench::Verdict(seconds < 2 && megabytes < 300));
    }

    std::ofstream(dir / "long.jb", std::ios::binary) << chineseLine(3000);
    const std::vector<KeySym> before = keymapOf(check);
    std::vector<double> stops, cleanups;
    for (int run = 0; run < 5; ++run) {
        for (int signal : {SIGINT, SIGKILL}) {
            // Typing has begun: Shift is down and characters are bound.
            const pid_t pid = startPlay(dir / "long.jb", display, [&] {
                return waitFor(10000,
                               [&] { return anyKeyDown(check) && keymapOf(check) != before; });
            });
            if (pid < 0) {
                continue;
            }
            // Typing through a few batches of bindings.
            std::this_thread::sleep_for(std::chrono::milliseconds(150 + 37 * run));
            const auto start = std::chrono::steady_clock::now();
            kill(pid, signal);
            if (signal == SIGINT) {
                waitpid(pid, nullptr, 0);
                stops.push_back(bench::secondsSince(start) * 1000);
            } else {
                waitpid(pid, nullptr, 0);
                waitFor(5000, [&] { return !anyKeyDown(check) && keymapOf(check) == before; });
                cleanups.push_back(bench::secondsSince(start) * 1000);
            }
        }
    }
    const double stopMax = stops.empty() ? 1e9 : *std::max_element(stops.begin(), stops.end());
    const double cleanupMax =
        cleanups.empty() ? 1e9 : *std::max_element(cleanups.begin(), cleanups.end());
    std::printf("Ctrl+C during a long typed line: median %.1f ms, max %.1f ms  [< 100 ms: %s]\n",
                bench::Median(stops), stopMax, bench::Verdict(stopMax < 100));
    std::printf(
        "kill -9 during it, until nothing is held and the keymap is back: median %.1f ms, "
        "max %.1f ms  [< 2000 ms: %s]\n",
        bench::Median(cleanups), cleanupMax, bench::Verdict(cleanupMax < 2000));

    // A wheel line turns notch by notch into the xprobe window under the pointer.
    const std::string wheel = kPos + "30-40\r\n" + kWheel + "1000000\r\n";
    std::ofstream(dir / "wheel.jb", std::ios::binary) << wheel;
    // The text is typed on spare keycodes, whose bindings the play keeps a second after it.
    std::ofstream(dir / "hold.jb", std::ios::binary)
        << kKeys + "\xc4\xe3\xba\xc3\r\n" + kPos + "5-5\r\n";  // 你好
    const auto wheelTurns = [&] {
        return rig->probe->waitUntil(
            [](const auto& events) {
                return std::any_of(events.begin(), events.end(), [](const probe::ProbeEvent& e) {
                    return e.kind == probe::ProbeEvent::Kind::Press && e.button == 4;
                });
            },
            10000);
    };
    const auto holding = [&] {
        return waitFor(10000, [&] { return rig->desktop->pointerPosition() == Point{5, 5}; });
    };
    const std::tuple<const char*, fs::path, std::function<bool()>> interrupted[] = {
        {"a wheel line of 1,000,000 notches", dir / "wheel.jb", wheelTurns},
        {"the hold after the last text", dir / "hold.jb", holding},
    };
    for (const auto& [what, file, started] : interrupted) {
        std::vector<double> times;
        int status = 0;
        for (int run = 0; run < 5; ++run) {
            rig->probe->clear();
            rig->desktop->moveTo({0, 0});
            const pid_t pid = startPlay(file, display, started);
            if (pid < 0) {
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100 + 37 * run));
            const auto start = std::chrono::steady_clock::now();
            kill(pid, SIGINT);
            waitpid(pid, &status, 0);
            times.push_back(bench::secondsSince(start) * 1000);
        }
        const double worst = times.empty() ? 1e9 : *std::max_element(times.begin(), times.end());
        std::printf("Ctrl+C during %s: exit %d, median %.1f ms, max %.1f ms  [< 100 ms: %s]\n",
                    what, WIFEXITED(status) ? WEXITSTATUS(status) : -1, bench::Median(times), worst,
                    bench::Verdict(worst < 100));
    }
    // On a server of its own, without the xprobe window: it would report two million events.
    std::string error;
    if (const auto bare = probe::XvfbServer::start(error)) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = startCli({"play", (dir / "wheel.jb").string()}, bare->display());
        waitpid(pid, nullptr, 0);
        std::printf("a wheel line of 1,000,000 notches plays in %.1f s\n",
                    bench::secondsSince(start));
    }
    XCloseDisplay(check);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
