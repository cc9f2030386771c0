// bench_ui: the main window's costs.
//   idle:      window shown, the pointer still, hotkeys and cursor readout woken only by their
//              sockets: at most 0.1 % of a core over 60 s
//   readout:   from a move or a warp of the pointer (another client) to the cursor readout
//              showing it: at most 10 ms
//   F9 wait:   a play started by F9, waiting: at most 3 % of a core
//   long script: a 1,000,000-line script into the reader list, read, decoded and drawn: at most
//              1 s; at most 150 MB more memory than the empty window; scrolling to the end and
//              back at most 50 ms a step; idle with it as idle above, over 10 s
//   long play: scripts of 20,000, 200,000 and 1,000,000 lines, each a move followed by
//              延迟:1 (20 ms), played from the window and by dolvane-cli play: the window
//              keeps the script's pace within 5 % at every length, and costs at most twice
//              the command line's CPU a line. `bench_ui play` measures only this.
// CPU is this process's user + system time (all its threads) over wall time.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DesignNames.h"
#include "ForwardingDesktop.h"
#include "GbkCodec.h"
#include "Hotkeys.h"
#include "MainWindow.h"
#include "ProbeHarness.h"
#include "QtEventLoop.h"
#include "UnavailableCapture.h"
#include "X11Desktop.h"
#include "X11KeyWatch.h"
#include "X11PointerWatch.h"

// Last: Xlib's macros would break the Qt headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace dolvane;

// The core as the program's main builds it for the window; the window is made on it.
struct WindowCore {
    QtEventLoop loop;
    QtSettingsStore settings;
    AppCore core;
    WindowCore(Desktop& desktop, InputCapture& capture, const std::filesystem::path& folder,
               KeyWatch* keys = nullptr, PointerWatch* pointer = nullptr)
        : core({desktop, capture, keys, loop, &settings, pointer}, folder) {}
};

namespace fs = std::filesystem;

constexpr int kMeasureMs = 5000;
constexpr int kIdleMs = 60000;
constexpr int kLongIdleMs = 10000;
constexpr double kIdleTarget = 0.1;  // % of a core
constexpr int kLongLines = 1000000;

class NoDialogs final : public Dialogs {
  public:
    void message(const QString& text, const QString& title) override {
        std::fprintf(stderr, "message: %s (%s)\n", qPrintable(text), qPrintable(title));
    }
    std::optional<QString> saveFileName(const QString&) override { return std::nullopt; }
    Answer ask(const QString&, const QString&) override { return Answer::Cancel; }
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the event loop for `ms` and returns the share of one core the process used.
double cpuShareWhileRunning(int ms) {
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    return (cpuSeconds() - cpu0) / (wall.nsecsElapsed() / 1e9) * 100.0;
}

struct Folder {
    fs::path path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "dolvane-bench-XXXXXX").string();
        path = mkdtemp(pattern.data());
        fs::create_directories(path / u"脚本");
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    void write(const std::u16string& name, const std::u16string& text) const {
        std::ofstream(path / u"脚本" / name, std::ios::binary) << encodeGbk(text).bytes;
    }
};

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The process's resident memory, from /proc.
double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

// Notes when the player last moved the cursor.
class TimedDesktop final : public ForwardingDesktop {
  public:
    using ForwardingDesktop::ForwardingDesktop;
    std::chrono::steady_clock::time_point lastMove;
    int moves = 0;
    bool moveTo(Point to) override {
        lastMove = std::chrono::steady_clock::now();
        ++moves;
        return m_inner.moveTo(to);
    }
};

const char* verdict(bool met) {
    return met ? "MET" : "NOT MET";
}

// CPU time of every thread of a process, in seconds, at the scheduler's nanoseconds: a play
// that waits most of the time uses too little for the clock ticks of /proc/PID/stat.
double processCpuSeconds(pid_t pid) {
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    std::error_code error;
    double total = 0;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (stat >> ns) {
            total += ns / 1e9;
        }
    }
    return total;
}

// The long play's script: move i goes to (1 + i % 1000, 1 + i / 1000), so where the pointer
// is tells how many moves have played.
constexpr int kPlayColumns = 1000;

std::u16string movesScript(int lines) {
    std::u16string text;
    for (int i = 0; i < lines / 2; ++i) {
        text += u"坐标:" + fromUtf8(std::to_string(1 + i % kPlayColumns)) + u"-" +
                fromUtf8(std::to_string(1 + i / kPlayColumns)) + u"\r\n延迟:1\r\n";
    }
    return text;
}

// How many moves of movesScript have played, from where the pointer is.
int movesPlayed(Display* display) {
    Window root, child;
    int x = 0, y = 0, winX, winY;
    unsigned mask;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &winX, &winY, &mask);
    return (y - 1) * kPlayColumns + (x - 1) + 1;
}

struct PlayPace {
    double msPerMove = 0;
    double cpuUsPerLine = 0;
};

// Where a play stood at one moment: its moves, the CPU its process had used, the time.
struct PlaySample {
    int moves = 0;
    double cpu = 0;
    std::chrono::steady_clock::time_point at;
};

PlaySample samplePlay(Display* display, double cpu) {
    return {movesPlayed(display), cpu, std::chrono::steady_clock::now()};
}

std::optional<PlayPace> paceBetween(const PlaySample& from, const PlaySample& to) {
    const int moves = to.moves - from.moves;
    if (moves <= 0) {
        return std::nullopt;
    }
    const double wall = std::chrono::duration<double>(to.at - from.at).count();
    return PlayPace{wall * 1000 / moves, (to.cpu - from.cpu) * 1e6 / (2.0 * moves)};
}

// A play that has begun runs this long before it is measured, and is measured this long.
constexpr int kPlayWarmUpMs = 1000;
constexpr int kPlayMeasureMs = 4000;

// The window and the command line on the same long scripts, one after the other.
void benchLongPlay(X11Desktop& desktop, InputCapture& capture, Dialogs& dialogs, KeyWatch* keys,
                   PointerWatch* pointer, const std::string& display) {
    constexpr double kPaceMs = 20;
    Display* watcher = XOpenDisplay(display.c_str());
    for (const int lines : {20000, 200000, 1000000}) {
        Folder folder;
        folder.write(u"long.jb", movesScript(lines));
        const fs::path script = folder.path / u"脚本" / u"long.jb";

        std::optional<PlayPace> window;
        {
            WindowCore core(desktop, capture, folder.path, keys, pointer);
            MainWindow shown(core.core, core.loop, dialogs);
            shown.load();
            shown.showCentred();
            settle(300);
            // The play runs inside the event loop, its waits pumping it: it is measured and
            // stopped from timers that fire in those waits.
            PlaySample from;
            bool measured = false;
            QTimer::singleShot(kPlayWarmUpMs, Qt::PreciseTimer,
                               [&] { from = samplePlay(watcher, cpuSeconds()); });
            QTimer::singleShot(kPlayWarmUpMs + kPlayMeasureMs, Qt::PreciseTimer, [&] {
                window = paceBetween(from, samplePlay(watcher, cpuSeconds()));
                measured = true;
                shown.core().onStopPlaysPressed();
            });
            shown.playReader();
            QEventLoop play;
            QTimer done;
            done.setInterval(50);
            QObject::connect(&done, &QTimer::timeout, [&] {
                if (measured && shown.player().depth() == 0) {
                    play.quit();
                }
            });
            done.start();
            play.exec();
        }

        std::optional<PlayPace> cli;
        const pid_t pid = probe::spawnProgram({DOLVANE_CLI, "play", script.string()}, display, -1);
        if (pid > 0) {
            usleep(kPlayWarmUpMs * 1000);
            const PlaySample from = samplePlay(watcher, processCpuSeconds(pid));
            usleep(kPlayMeasureMs * 1000);
            cli = paceBetween(from, samplePlay(watcher, processCpuSeconds(pid)));
            kill(pid, SIGTERM);
            probe::waitForExit(pid, 5000);
        }
        if (!window || !cli) {
            std::printf("long play, %d lines: %s did not play\n", lines,
                        window ? "dolvane-cli" : "the window");
            continue;
        }
        const bool paceMet = window->msPerMove <= kPaceMs * 1.05;
        const bool cpuMet = window->cpuUsPerLine <= 2 * cli->cpuUsPerLine;
        std::printf(
            "long play, %7d lines: window %.2f ms a move (script %.0f ms, target within 5 %%): "
            "%s; CPU a line: window %.1f us, dolvane-cli %.1f us (%.2f ms a move) "
            "(target <= 2x): %s\n",
            lines, window->msPerMove, kPaceMs, verdict(paceMet), window->cpuUsPerLine,
            cli->cpuUsPerLine, cli->msPerMove, verdict(cpuMet));
    }
    XCloseDisplay(watcher);
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    auto server = probe::XvfbServer::start(error);
    if (!server) {
        std::fprintf(stderr, "bench_ui: cannot start Xvfb: %s\n", error.c_str());
        return 1;
    }
    setenv("DISPLAY", server->display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    auto desktop = X11Desktop::open(nullptr, error);
    if (!desktop) {
        std::fprintf(stderr, "bench_ui: %s\n", error.c_str());
        return 1;
    }
    std::printf("Xvfb %s\n", server->display().c_str());
    NoDialogs dialogs;
    // The window's costs without recording: no capture is needed.
    UnavailableCapture noCapture("not recording here");
    // The window's watches, as the program opens them.
    auto keys = X11KeyWatch::open(nullptr, error);
    auto pointer = X11PointerWatch::open(nullptr, error);
    if (!keys || !pointer) {
        std::fprintf(stderr, "bench_ui: %s\n", error.c_str());
        return 1;
    }

    const bool onlyPlay = argc > 1 && std::string(argv[1]) == "play";
    benchLongPlay(*desktop, noCapture, dialogs, keys.get(), pointer.get(), server->display());
    if (onlyPlay) {
        return 0;
    }

    // A recording of 1,000,000 lines in the reader list: load, memory, scrolling, idle.
    {
        Folder folder;
        folder.write(u"a.jb", u"坐标:1-1\r\n");
        WindowCore core(*desktop, noCapture, folder.path, keys.get(), pointer.get());
        MainWindow window(core.core, core.loop, dialogs);
        window.load();
        window.showCentred();
        settle(500);
        const fs::path longFile = folder.path / "long.jb";
        {
            std::u16string text;
            for (int i = 0; i < kLongLines; ++i) {
                text += i % 2 ? u"延迟:" + fromUtf8(std::to_string(i % 50)) + u"\r\n"
                              : u"坐标:" + fromUtf8(std::to_string(i % 1280)) + u"-" +
                                    fromUtf8(std::to_string(i % 1024)) + u"\r\n";
            }
            std::ofstream(longFile, std::ios::binary) << encodeGbk(text).bytes;
        }
        const double emptyMiB = residentMiB();
        fs::rename(longFile, folder.path / u"脚本" / u"a.jb");
        auto* reader = window.findChild<QListView*>(QStringLiteral("List1"));
        QElapsedTimer timer;
        timer.start();
        window.refreshScripts();
        reader->viewport()->repaint();
        const double loadMs = timer.nsecsElapsed() / 1e6;
        const double moreMiB = residentMiB() - emptyMiB;
        std::printf(
            "load of a %d-line script (%.1f MiB GBK) into the reader, read, decoded and "
            "drawn: %.0f ms (target <= 1000 ms): %s\n",
            reader->model()->rowCount(), fs::file_size(folder.path / u"脚本" / u"a.jb") / 1048576.0,
            loadMs, verdict(loadMs <= 1000));
        std::printf("memory for it: %.1f MiB more than the empty window (target <= 150 MB): %s\n",
                    moreMiB, verdict(moreMiB * 1.048576 <= 150));
        double worstScroll = 0;
        for (int step = 0; step < 10; ++step) {
            timer.restart();
            if (step % 2 == 0) {
                reader->scrollToBottom();
            } else {
                reader->scrollToTop();
            }
            reader->viewport()->repaint();
            worstScroll = std::max(worstScroll, timer.nsecsElapsed() / 1e6);
        }
        std::printf(
            "scrolling to the end and back, drawn: worst %.2f ms a step over 10 (target "
            "<= 50 ms): %s\n",
            worstScroll, verdict(worstScroll <= 50));
        settle(500);
        const double idleLong = cpuShareWhileRunning(kLongIdleMs);
        std::printf(
            "idle, window holding it, the pointer still: %.3f %% of a core over %d s "
            "(target <= %.1f %%): %s\n",
            idleLong, kLongIdleMs / 1000, kIdleTarget, verdict(idleLong <= kIdleTarget));
    }

    Folder folder;
    // 10 s of waiting after one move: the play sits in its wait while it is measured.
    folder.write(u"wait.jb", u"坐标:640-512\r\n延迟:500\r\n");
    WindowCore core(*desktop, noCapture, folder.path, keys.get(), pointer.get());
    MainWindow window(core.core, core.loop, dialogs);
    window.load();
    window.showCentred();
    settle(500);

    const double idle = cpuShareWhileRunning(kIdleMs);
    std::printf(
        "idle, window shown, the pointer still: %.3f %% of a core over %d s (target <= %.1f "
        "%%): %s\n",
        idle, kIdleMs / 1000, kIdleTarget, verdict(idle <= kIdleTarget));

    // Another client moves the pointer, as a mouse does (XTEST) and by warping it (xdotool's
    // mousemove, which only flushes); the readout must show each place within 10 ms.
    Display* keyboard = XOpenDisplay(nullptr);
    {
        auto* readout = window.findChild<QLabel*>(QString::fromLatin1(design::kCursorLabel));
        std::vector<double> delays;
        for (int i = 0; i < 20; ++i) {
            cpuShareWhileRunning(100);
            const int x = 100 + 37 * i, y = 200 + 11 * i;
            const QString expected = QStringLiteral("X: %1  Y: %2").arg(x).arg(y);
            if (i % 2 == 0) {
                XTestFakeMotionEvent(keyboard, 0, x, y, CurrentTime);
                XSync(keyboard, False);
            } else {
                XWarpPointer(keyboard, 0, DefaultRootWindow(keyboard), 0, 0, 0, 0, x, y);
                XFlush(keyboard);
            }
            QElapsedTimer waited;
            waited.start();
            while (readout->text() != expected && waited.elapsed() < 1000) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            }
            delays.push_back(readout->text() == expected ? waited.nsecsElapsed() / 1e6 : 1000.0);
        }
        std::sort(delays.begin(), delays.end());
        std::printf(
            "pointer move or warp to the readout showing it, 20 moves: median %.2f ms, worst %.2f "
            "ms "
            "(target <= 10 ms): %s\n",
            delays[delays.size() / 2], delays.back(), verdict(delays.back() <= 10));
    }

    // F9 through XTEST on a connection of our own, let go once the play has begun.
    const KeyCode f9 = XKeysymToKeycode(keyboard, XK_F9);
    XTestFakeKeyEvent(keyboard, f9, True, CurrentTime);
    XSync(keyboard, False);
    double during = -1;
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (window.player().depth() == 0) {
            return;
        }
        probe.stop();
        XTestFakeKeyEvent(keyboard, f9, False, CurrentTime);
        XSync(keyboard, False);
        // Settle past the key's last tick, then measure between two marks while the play's
        // own wait runs the event loop; then end the play.
        QTimer::singleShot(300, [&] {
            const double cpu0 = cpuSeconds();
            const auto wall0 = std::chrono::steady_clock::now();
            QTimer::singleShot(kMeasureMs, Qt::PreciseTimer, [&, cpu0, wall0] {
                const double wall =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
                during = (cpuSeconds() - cpu0) / wall * 100.0;
                window.player().requestStop();
            });
        });
    });
    probe.start();
    QEventLoop play;
    QTimer done;
    done.setInterval(50);
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (during >= 0 && window.player().depth() == 0) {
            play.quit();
        }
    });
    done.start();
    play.exec();
    std::printf("F9 play waiting: %.2f %% of a core over %d s (target <= 3 %%): %s\n", during,
                kMeasureMs / 1000, verdict(during <= 3));

    // From an F9 tap (another client, 10 ms down) to the play's first move, on an idle window.
    bool latencyMet = true;
    window.hotkeys().stop();
    {
        Folder moveFolder;
        moveFolder.write(u"move.jb", u"坐标:600-500\r\n");
        TimedDesktop timed(*desktop);
        WindowCore moverCore(timed, noCapture, moveFolder.path, keys.get());
        MainWindow mover(moverCore.core, moverCore.loop, dialogs);
        mover.load();
        mover.showCentred();
        std::vector<double> latencies;
        for (int i = 0; i < 20; ++i) {
            cpuShareWhileRunning(200);
            const int before = timed.moves;
            const auto pressed = std::chrono::steady_clock::now();
            XTestFakeKeyEvent(keyboard, f9, True, CurrentTime);
            XSync(keyboard, False);
            QElapsedTimer waited;
            waited.start();
            while (timed.moves == before && waited.elapsed() < 1000) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            }
            cpuShareWhileRunning(10);
            XTestFakeKeyEvent(keyboard, f9, False, CurrentTime);
            XSync(keyboard, False);
            latencies.push_back(
                timed.moves == before
                    ? 1000.0
                    : std::chrono::duration<double, std::milli>(timed.lastMove - pressed).count());
        }
        std::sort(latencies.begin(), latencies.end());
        const double worst = latencies.back();
        latencyMet = worst <= 30;
        std::printf(
            "F9 tap to the first move, 20 taps: median %.2f ms, worst %.2f ms "
            "(target <= 30 ms): %s\n",
            latencies[latencies.size() / 2], worst, verdict(latencyMet));
    }
    XCloseDisplay(keyboard);
    return 0;
}
