// dolvane-cli: plays, checks and records scripts from a terminal, on the X11 desktop.

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "CliCommon.h"
#include "InjectionGuard.h"
#include "Player.h"
#include "Recorder.h"
#include "SleepingEventPump.h"
#include "VirtualKeys.h"
#include "X11Desktop.h"
#include "X11InputCapture.h"
#include "X11KeyWatch.h"
#include "X11ScreenCapture.h"

namespace {

using namespace dolvane;
using cli::kExitFailure;
using cli::kExitOk;

// F2 is polled this often where no key watch can be had, as the window polls its hotkeys.
constexpr int kHotkeyPollMs = 100;

volatile sig_atomic_t g_signal = 0;

void onSignal(int signal) {
    g_signal = signal;
}

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a signal must cut a sleep or a poll short.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int signalExitCode() {
    return 128 + g_signal;
}

std::unique_ptr<X11Desktop> openDesktop() {
    std::string error;
    auto desktop = X11Desktop::open(nullptr, error);
    if (!desktop) {
        cli::complain(error);
    }
    return desktop;
}

int play(cli::PlayOptions& options) {
    auto desktop = openDesktop();
    if (!desktop) {
        return kExitFailure;
    }
    installSignalHandlers();
    // The user's Esc stops the play; without the watch only Ctrl+C does.
    std::string error;
    auto keys = X11KeyWatch::open(nullptr, error);
    if (!keys) {
        cli::complain("Esc will not stop the play: " + error);
    }
    SleepingEventPump pump;
    pump.setWakeFd(keys ? keys->pollFd() : -1);
    // A server that goes away during a wait is noticed then, not when the wait is over.
    pump.watch(desktop->connectionFd());
    ScriptPlayer player(*desktop, pump);
    // Without it the colour and picture waits are passed over, each named on standard error.
    auto screen = X11ScreenCapture::open(nullptr, error);
    options.screen = screen.get();
    bool escaped = false;
    std::string lostAt;
    const auto stopped = [&] {
        if (g_signal != 0) {
            return true;
        }
        if (keys && !escaped) {
            for (int key : keys->takePresses()) {
                escaped = escaped || key == vk::kEscape;
            }
        }
        if (lostAt.empty() && desktop->connectionLost()) {
            lostAt = options.files[options.playing] + ":" +
                     std::to_string(std::max(0, player.lineIndex()) + 1);
        }
        return escaped || !lostAt.empty();
    };
    player.setStopCheck(stopped);
    const bool whole = cli::playWithOptions(player, *desktop, options, stopped);
    desktop->releaseAll();
    if (g_signal != 0 || escaped) {
        // The user cut the play short: the keymap goes back now, not after the reading hold.
        desktop->restoreKeymapNow();
    }
    if (g_signal != 0) {
        return signalExitCode();
    }
    if (!lostAt.empty()) {
        cli::complain(lostAt + ": lost the X display; the play stopped here");
        return kExitFailure;
    }
    if (escaped) {
        return cli::kExitStoppedByEsc;
    }
    if (options.notOnScreen) {
        return cli::kExitNotOnScreen;
    }
    return whole ? kExitOk : kExitFailure;
}

int record(const cli::RecordOptions& options) {
    // The capture first: when it is what the desktop lacks, that is what the user hears about.
    std::string error;
    auto capture = X11InputCapture::create(nullptr, error);
    if (!capture) {
        cli::complain("cannot record: " + error);
        return kExitFailure;
    }
    auto desktop = openDesktop();
    if (!desktop) {
        return kExitFailure;
    }
    // Before anything is recorded: a recording must not be made only to be thrown away.
    if (!cli::checkWritable(options.file)) {
        return kExitFailure;
    }
    installSignalHandlers();
    const auto nowMs = [&] { return static_cast<std::uint32_t>(desktop->nowNs() / 1'000'000); };
    Recorder recorder(*capture, nowMs);
    recorder.setSettings(options.settings);
    if (!recorder.start(error)) {
        cli::complain("cannot record: " + error);
        return kExitFailure;
    }
    std::fprintf(stderr, "dolvane-cli: recording; press F2 to stop\n");
    // F2 stops, as it does in the window: the key watch wakes the loop for each press; where
    // the server lacks what the watch needs, F2 is polled every 100 ms instead.
    auto keys = X11KeyWatch::open(nullptr, error);
    const int keysFd = keys ? keys->pollFd() : -1;
    // An idle recorder sleeps until there is input. SIGINT and SIGTERM are let in only while it
    // sleeps, so one that comes between the check of g_signal and the sleep still ends it.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigset_t previousMask;
    sigprocmask(SIG_BLOCK, &stopSignals, &previousMask);
    sigset_t sleepMask = previousMask;
    sigdelset(&sleepMask, SIGINT);
    sigdelset(&sleepMask, SIGTERM);
    const std::uint32_t start = nowMs();
    std::uint32_t lastHotkeyPoll = start;
    bool lost = false;
    while (g_signal == 0) {
        // The server went away (or took the capture with it): what came before is saved. The
        // desktop is asked even when the capture says so, so that it knows before it is
        // closed: a request on a dead connection would not return.
        const bool captureLost = recorder.captureLost();
        if (desktop->connectionLost() || captureLost) {
            lost = true;
            break;
        }
        const std::uint32_t now = nowMs();
        int waitMs = -1;
        if (options.seconds > 0) {
            const auto limit = static_cast<std::uint32_t>(options.seconds * 1000);
            if (now - start >= limit) {
                break;
            }
            waitMs = static_cast<int>(limit - (now - start));
        }
        bool stopKey = false;
        if (keys) {
            for (const int key : keys->takePresses()) {
                stopKey = stopKey || key == vk::kF2;
            }
        } else if (now - lastHotkeyPoll >= kHotkeyPollMs) {
            lastHotkeyPoll = now;
            const KeyState f2 = desktop->keyState(vk::kF2);
            stopKey = f2.down || f2.pressedSinceLastLook;
        }
        if (stopKey) {
            break;
        }
        const auto shorten = [&waitMs](int ms) {
            if (ms >= 0) {
                waitMs = waitMs < 0 ? ms : std::min(waitMs, ms);
            }
        };
        shorten(keys ? -1 : kHotkeyPollMs);
        shorten(capture->dispatchIntervalMs());
        pollfd fds[2] = {{capture->pollFd(), POLLIN, 0}, {keysFd, POLLIN, 0}};
        const timespec wait{waitMs / 1000, (waitMs % 1000) * 1'000'000L};
        ppoll(fds, 2, waitMs < 0 ? nullptr : &wait, &sleepMask);
        capture->dispatch();
    }
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    // Whatever arrived up to the stop is still in the connection: take it in first.
    capture->dispatch();
    const int status = cli::saveRecording(recorder, options.file);
    if (lost) {
        if (status == kExitOk) {
            cli::complain("lost the X display; the recording so far was saved to '" + options.file +
                          "'");
        } else {
            cli::complain("lost the X display");
        }
        return kExitFailure;
    }
    return status;
}

int release() {
    std::string error;
    const int unbound = x11::releaseStuckInput(nullptr, error);
    if (unbound < 0) {
        cli::complain(error);
        return kExitFailure;
    }
    std::fprintf(stderr, "dolvane-cli: released every key and button; removed %d key binding%s\n",
                 unbound, unbound == 1 ? "" : "s");
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    const cli::Backend backend{
        "      Plays each file in turn on the X11 desktop ($DISPLAY), pausing SECONDS\n"
        "      (default 0) after each file. Esc (pressed by the user, not typed by the\n"
        "      script) or Ctrl+C stops at once and releases every key and button.\n",
        "      Releases every key and mouse button that synthetic input holds down, and\n"
        "      removes the temporary key bindings typing leaves, whoever left them: a\n"
        "      recovery step after a stuck key.\n",
        "3 stopped by Esc, 130/143 stopped by SIGINT/SIGTERM.\n",
        play,
        record,
        release,
        [](std::string& error) -> std::unique_ptr<ScreenCapture> {
            return X11ScreenCapture::open(nullptr, error);
        },
    };
    return cli::run(std::vector<std::string>(argv + 1, argv + argc), backend);
}
