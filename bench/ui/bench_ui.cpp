// bench_ui: the main window's costs.
//   idle:      window shown, hotkey poll and cursor readout running: at most 2 % of a core
//   F9 wait:   a play started by F9, waiting: at most 3 % of a core
//   load step: the load with a 32,767-line first script, split and decoded: at most 100 ms
// CPU is this process's user + system time (all its threads) over wall time.

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GbkCodec.h"
#include "MainWindow.h"
#include "ProbeHarness.h"
#include "X11Desktop.h"

// Last: Xlib's macros would break the Qt headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace dolvane;
namespace fs = std::filesystem;

constexpr int kMeasureMs = 5000;

class NoDialogs final : public Dialogs {
  public:
    void message(const QString& text, const QString& title) override {
        std::fprintf(stderr, "message: %s (%s)\n", qPrintable(text), qPrintable(title));
    }
    std::optional<QString> saveFileName(const QString&) override { return std::nullopt; }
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

const char* verdict(bool met) {
    return met ? "MET" : "NOT MET";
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

    // Load step: a first script of 32,767 lines, as long as a list holds.
    bool loadMet = true;
    {
        Folder folder;
        std::u16string text;
        for (int i = 0; i < 32767; ++i) {
            text += i % 2 ? u"延迟:" + fromUtf8(std::to_string(i % 50)) + u"\r\n"
                          : u"坐标:" + fromUtf8(std::to_string(i % 1280)) + u"-" +
                                fromUtf8(std::to_string(i % 1024)) + u"\r\n";
        }
        folder.write(u"长脚本.jb", text);
        std::vector<double> times;
        for (int run = 0; run < 5; ++run) {
            MainWindow window(*desktop, dialogs, folder.path);
            QElapsedTimer timer;
            timer.start();
            window.load();
            times.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::printf("load step, 32767-line first script (%zu KiB GBK): first %.1f ms, then",
                    encodeGbk(text).bytes.size() / 1024, times[0]);
        for (std::size_t i = 1; i < times.size(); ++i) {
            std::printf(" %.1f", times[i]);
        }
        double worst = 0;
        for (double t : times) {
            worst = std::max(worst, t);
        }
        loadMet = worst <= 100;
        std::printf(" ms; worst %.1f ms (target <= 100 ms): %s\n", worst, verdict(loadMet));
    }

    Folder folder;
    // 10 s of waiting after one move: the play sits in its wait while it is measured.
    folder.write(u"wait.jb", u"坐标:640-512\r\n延迟:500\r\n");
    MainWindow window(*desktop, dialogs, folder.path);
    window.load();
    window.showCentred();
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();

    const double idle = cpuShareWhileRunning(kMeasureMs);
    std::printf(
        "idle, window shown, timers running: %.2f %% of a core over %d s (target <= 2 %%): %s\n",
        idle, kMeasureMs / 1000, verdict(idle <= 2));

    // F9 through XTEST on a connection of our own, let go once the play has begun.
    Display* keyboard = XOpenDisplay(nullptr);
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
    XCloseDisplay(keyboard);
    std::printf("F9 play waiting: %.2f %% of a core over %d s (target <= 3 %%): %s\n", during,
                kMeasureMs / 1000, verdict(during <= 3));
    return 0;
}
