// dolvane-cli: plays, checks and records scripts from a terminal, on the X11 desktop or on a
// wlroots Wayland compositor.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "AppCore.h"
#include "BackendChoice.h"
#include "CliCommon.h"
#include "ConsoleFrontEnd.h"
#include "DesktopSession.h"
#include "DisplayOpen.h"
#include "GbkCodec.h"
#include "InjectionGuard.h"
#include "Monotonic.h"
#include "OnDemandDesktop.h"
#include "OnDemandScreen.h"
#include "PlayRegistry.h"
#include "PlayStop.h"
#include "ServerWatchdog.h"
#include "SleepingEventPump.h"
#include "SwayWindows.h"
#include "UnavailableCapture.h"
#include "VirtualKeys.h"
#include "WaylandDesktop.h"
#include "X11Desktop.h"
#include "X11InputCapture.h"
#include "X11KeyWatch.h"
#include "X11WindowTargets.h"

namespace {

using namespace dolvane;
using cli::kExitFailure;
using cli::kExitOk;

// F2 is polled this often where no key watch can be had, as the window polls its hotkeys.
constexpr int kHotkeyPollMs = 100;
// How long a stop of a recording or a play may wait on the X server, from the stop request
// on, before it takes the server for one that does not answer.
constexpr int kStopMs = 2000;
// How long opening the connections to the X server may take: a server answers within
// milliseconds, a busy one within a fraction of a second.
constexpr int kOpenMs = 5000;

volatile sig_atomic_t g_signal = 0;
// Set by `dolvane-cli stop` (see PlayRegistry.h): a stop like the user's Esc.
volatile sig_atomic_t g_stopAsked = 0;
// A play runs: a stop request ends its waits on the server as a signal does.
volatile sig_atomic_t g_playing = 0;
// While a command opens its connections (see openedInTime): a signal ends the process at
// once, saying this first. Nothing is held yet, and a connection cut then could be one Xlib
// has just opened, whose loss would end the process before it is made quiet.
volatile sig_atomic_t g_opening = 0;
const char* g_openingMessage = nullptr;
std::size_t g_openingLength = 0;
// Written to by the handlers: a wait watches the read end, so a signal that comes after the
// last look at g_signal and before the wait begins still ends the wait at once.
int g_signalPipe[2] = {-1, -1};

BackendRequest g_backend = BackendRequest::Automatic;

void wakeWaits() {
    if (g_signalPipe[1] >= 0) {
        const int saved = errno;
        // Non-blocking: a full pipe already wakes every wait.
        [[maybe_unused]] const ssize_t n = write(g_signalPipe[1], "", 1);
        errno = saved;
    }
}

[[noreturn]] void endWhileOpening(int status) {
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, g_openingMessage, g_openingLength);
    _exit(status);
}

void onSignal(int signal) {
    if (g_opening != 0) {
        endWhileOpening(128 + signal);
    }
    g_signal = signal;
    wakeWaits();
    // A recorder waiting on a server that does not answer would never look at g_signal.
    x11::ServerWatchdog::expireSoonFromSignal();
}

void onStopAsked(int) {
    if (g_opening != 0 && g_playing != 0) {
        endWhileOpening(cli::kExitStoppedByEsc);
    }
    g_stopAsked = 1;
    wakeWaits();
    if (g_playing != 0) {
        x11::ServerWatchdog::expireSoonFromSignal();
    }
}

void installSignalHandlers() {
    if (g_signalPipe[0] < 0 && pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_signalPipe[0] = g_signalPipe[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a signal must cut a sleep or a poll short.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = onStopAsked;
    sigaction(stopSignal(), &action, nullptr);
}

int signalExitCode() {
    return 128 + g_signal;
}

// Runs `open`, which opens the connections a command needs, within kOpenMs of `watchdog`; a
// signal meanwhile ends the process at once. False, once said, when the server did not answer
// in time: `open` failed on connections cut under it.
template <typename Open>
bool openedInTime(x11::ServerWatchdog& watchdog, Open open) {
    const std::string message =
        "dolvane-cli: " + x11::cannotOpenDisplay(nullptr) + ": the X server does not answer\n";
    g_openingMessage = message.c_str();
    g_openingLength = message.size();
    g_opening = 1;
    if (g_signal != 0) {
        endWhileOpening(signalExitCode());
    }
    watchdog.expireBy(x11::monotonicNs() + std::uint64_t{kOpenMs} * 1'000'000u);
    open();
    g_opening = 0;
    watchdog.forgetDeadline();
    if (watchdog.expired()) {
        std::fputs(message.c_str(), stderr);
        return false;
    }
    return true;
}

std::string joined(const std::vector<std::string>& files) {
    std::string text;
    for (const std::string& file : files) {
        text += (text.empty() ? "" : ", ") + file;
    }
    return text;
}

int play(cli::PlayOptions& options) {
    // Before the first wait on the server: a signal, or a stop, ends that wait too.
    installSignalHandlers();
    g_playing = 1;
    // Every wait on the server ends by the deadline a stop request sets, whatever the server
    // does; the destructors' too, as the watchdog outlives everything that waits on it.
    x11::ServerWatchdog watchdog(kStopMs);
    // Registered before the desktop opens and let go after it closed, so that a stop sees
    // the play until it has released everything. The lock is not inherited by the X11
    // desktop's guard.
    const PlayRegistration registration(joined(options.files));
    ChosenDesktop chosen;
    if (!openedInTime(watchdog, [&] { chosen = chooseDesktop(g_backend); })) {
        return kExitFailure;
    }
    if (!chosen.desktop) {
        cli::complain(chosen.error);
        return kExitFailure;
    }
    if (!chosen.notice.empty()) {
        cli::complain(chosen.notice);
    }
    Desktop& desktop = *chosen.desktop;
    // The X11 desktop's extras: its key watch, its connection and its keymap.
    auto* x11 = dynamic_cast<X11Desktop*>(chosen.desktop.get());
    auto* wayland = dynamic_cast<WaylandDesktop*>(chosen.desktop.get());
    SleepingEventPump pump;
    // A desktop that goes away during a wait is noticed then, not when the wait is over.
    pump.watch(x11 != nullptr ? x11->connectionFd() : wayland->connectionFd());
    pump.watchSignals(g_signalPipe[0]);
    PlayStop stop(desktop, nullptr);
    // The X11 desktop's key watch: the user's Esc stops the play; without it only Ctrl+C and
    // `dolvane-cli stop` do. Wayland shows no client the keys meant for others. Opened once
    // the play has gone on long enough for a person to press Esc (see OnDemandDesktop).
    std::unique_ptr<X11KeyWatch> keys;
    const auto watchKeys = [&] {
        if (x11 == nullptr) {
            return;
        }
        std::string keysError;
        keys = X11KeyWatch::open(nullptr, keysError);
        if (!keys) {
            cli::complain("Esc will not stop the play: " + keysError);
            return;
        }
        pump.setWakeFd(keys->pollFd());
        stop.setKeys(keys.get());
    };
    const auto beforeWait = [&] {
        if (x11 != nullptr) {
            x11->startGuard();
        }
        // A guard that dies during a long wait is replaced then, not when the wait is over.
        pump.watchTidyUp(desktop.tidyUpFd());
    };
    OnDemandDesktop playDesktop(desktop, watchKeys, beforeWait);
    // The core of the play, and the command line attached to it as its front end. A play
    // records nothing: the core's capture is none.
    ConsoleEventLoop loop(pump);
    UnavailableCapture noCapture("a play records nothing");
    AppCore core({playDesktop, noCapture, nullptr, loop, nullptr}, {});
    ConsoleFrontEnd console(core, loop, cli::complain);
    ConsoleFrontEnd::Play request = cli::consolePlay(options);
    // Without it the colour and picture waits are passed over, each named on standard error.
    OnDemandScreen screen([&chosen](std::string& error) { return openScreen(chosen, error); });
    request.screen = &screen;
    // Opened at the first 窗口 line: a play without one opens nothing for it. On Wayland only
    // sway tells where windows are.
    std::unique_ptr<WindowTargets> windows;
    request.windows = [&windows, x11]() -> WindowTargets* {
        std::string ignored;
        if (!windows) {
            if (x11 != nullptr) {
                windows = X11WindowTargets::open(nullptr, ignored);
            } else {
                windows = SwayWindows::open(ignored);
            }
        }
        return windows.get();
    };
    // Esc, or `dolvane-cli stop`.
    const auto cutShort = [&] { return stop.escaped() || g_stopAsked != 0; };
    std::string lostAt;
    request.stopCheck = [&] {
        if (g_signal != 0) {
            return true;
        }
        const bool stops = stop.check() || g_stopAsked != 0;
        if (stop.desktopLost() && lostAt.empty()) {
            lostAt = toUtf8(console.lineInHand());
        }
        return stops;
    };
    const PlaySession::Outcome outcome = console.play(request);
    // A desktop lost during the last line is seen by no check between lines: asked once more.
    if (lostAt.empty() && desktop.connectionLost()) {
        lostAt = toUtf8(console.lineInHand());
    }
    desktop.releaseAll();
    if (g_signal == 0 && !cutShort()) {
        // Characters typed on spare keycodes keep their bindings while a receiver may still be
        // reading them, up to a second after the last. A signal ends that hold at once: the
        // sleep ends early when it comes, and a slice bounds the wait for one that came just
        // before it.
        constexpr std::uint64_t kHoldSliceNs = 10'000'000;
        while (g_signal == 0 && g_stopAsked == 0 && !desktop.tidyUp()) {
            desktop.sleepUntil(desktop.nowNs() + kHoldSliceNs);
        }
    }
    if ((g_signal != 0 || cutShort()) && x11 != nullptr) {
        // The user cut the play short: the keymap goes back now, not after the reading hold.
        x11->restoreKeymapNow();
    }
    if (watchdog.expired()) {
        // Only a stop sets a deadline: the play was stopped, and the guard lets go of what it
        // holds once the server answers (see X11Desktop).
        cli::complain(
            "the X server does not answer; what the play holds is released once it answers "
            "again");
        return g_signal != 0 ? signalExitCode() : cli::kExitStoppedByEsc;
    }
    if (g_signal != 0) {
        return signalExitCode();
    }
    if (!lostAt.empty()) {
        cli::complain(
            lostAt +
            (wayland != nullptr ? ": lost the Wayland compositor" : ": lost the X display") +
            "; the play stopped here");
        return kExitFailure;
    }
    if (cutShort()) {
        return cli::kExitStoppedByEsc;
    }
    return cli::playStatus(outcome);
}

int record(const cli::RecordOptions& options) {
    if (const std::string why = recordingUnavailable(g_backend); !why.empty()) {
        cli::complain(why);
        return kExitFailure;
    }
    if (classifySession(readSessionEnvironment()) == SessionKind::WaylandWithXwayland) {
        cli::complain(kXwaylandNotice);
    }
    // Every wait on the server from here on ends by the deadline that a stop request sets,
    // whatever the server does; a signal sets it too. Opening has a deadline of its own.
    x11::ServerWatchdog watchdog(kStopMs);
    // A connection the watchdog cut fails the next write with EPIPE; the signal that comes
    // with it must not end the recorder before it saves.
    signal(SIGPIPE, SIG_IGN);
    installSignalHandlers();
    // The capture first: when it is what the desktop lacks, that is what the user hears about.
    std::string error;
    std::unique_ptr<X11InputCapture> capture;
    std::unique_ptr<X11Desktop> desktop;
    if (!openedInTime(watchdog, [&] {
            capture = X11InputCapture::create(nullptr, error);
            if (capture) {
                desktop = X11Desktop::open(nullptr, error);
            }
        })) {
        return kExitFailure;
    }
    if (!capture) {
        cli::complain("cannot record: " + error);
        return kExitFailure;
    }
    if (!desktop) {
        cli::complain(error);
        return kExitFailure;
    }
    if (g_signal != 0) {
        return signalExitCode();
    }
    // Before anything is recorded: a recording must not be made only to be thrown away.
    if (!cli::checkWritable(options.file)) {
        return kExitFailure;
    }
    const auto nowMs = [] { return static_cast<std::uint32_t>(x11::monotonicNs() / 1'000'000); };
    // The recording makes no play: its pump is never asked to wait.
    SleepingEventPump pump;
    ConsoleEventLoop loop(pump);
    AppCore core({*desktop, *capture, nullptr, loop, nullptr}, {});
    ConsoleFrontEnd console(core, loop, cli::complain);
    // Opened at the first click of a recording of window points.
    std::unique_ptr<X11WindowTargets> windows;
    const auto openWindows = [&windows]() -> WindowTargets* {
        std::string ignored;
        if (!windows) {
            windows = X11WindowTargets::open(nullptr, ignored);
        }
        return windows.get();
    };
    if (!console.startRecording(*capture, options.settings, std::filesystem::u8path(options.file),
                                openWindows)) {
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
    if (options.seconds > 0) {
        watchdog.expireBy(x11::monotonicNs() + static_cast<std::uint64_t>(options.seconds * 1e9) +
                          std::uint64_t{kStopMs} * 1'000'000u);
    }
    std::uint32_t lastHotkeyPoll = start;
    bool lost = false;
    while (g_signal == 0) {
        // The server went away (or took the capture with it): what came before is saved. The
        // desktop is asked even when the capture says so, so that it knows before it is
        // closed: a request on a dead connection would not return.
        const bool captureLost = console.recordingCaptureLost();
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
        // What was recorded goes to the recording's own file as it comes.
        console.keepRecordedLines();
    }
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    watchdog.expireSoon();
    // Whatever arrived up to the stop is still in the connection: take it in first, and into
    // the recording's file before anything waits on the server.
    capture->dispatch();
    console.keepRecordedLines();
    // Everything that waits on the server, within the deadline: the capture lets go, the key
    // watch and the desktop close. Only then is the recording saved, which takes no server
    // and may take long (a copy of a large file).
    console.stopRecording();
    keys.reset();
    desktop.reset();
    const bool silent = watchdog.expired();
    const int status = console.saveRecording(std::filesystem::u8path(options.file), options.file)
                           ? kExitOk
                           : kExitFailure;
    if (lost || silent) {
        const std::string what = silent ? "the X server does not answer" : "lost the X display";
        if (status == kExitOk) {
            cli::complain(what + "; the recording so far was saved to '" + options.file + "'");
        } else {
            cli::complain(what);
        }
        return kExitFailure;
    }
    return status;
}

int stop() {
    std::string error;
    std::vector<std::string> notEnded;
    // Each play ends within milliseconds of the signal, or kStopMs after it on a server that
    // does not answer; a second more is for a loaded machine.
    const int stopped = stopPlays(kStopMs + 1000, notEnded, error);
    return cli::reportStopped(stopped, error, notEnded);
}

int release() {
    if (g_backend == BackendRequest::Wayland ||
        classifySession(readSessionEnvironment()) == SessionKind::WaylandOnly) {
        // Nothing outlives a Wayland client's virtual devices: the compositor lets go of them
        // when their client ends.
        std::fprintf(stderr,
                     "dolvane-cli: on Wayland nothing stays pressed after a play ends; "
                     "nothing to release\n");
        return kExitOk;
    }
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
    // --backend applies to every command that touches the desktop: taken out here, wherever
    // it stands.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string value;
        if (arg == "--backend" && i + 1 < argc) {
            value = argv[++i];
        } else if (arg.rfind("--backend=", 0) == 0) {
            value = arg.substr(10);
        } else if (arg == "--backend") {
            value = "";
        } else {
            args.push_back(arg);
            continue;
        }
        if (!parseBackendRequest(value, g_backend)) {
            cli::complain("--backend takes x11, wayland or auto, not '" + value + "'");
            return cli::kExitUsage;
        }
    }
    if (!args.empty() && args.front() == "play") {
        // Before anything else: a stop request, Ctrl+C or SIGTERM that comes while the play is
        // still reading its files or opening the desktop must stop it as it stops a play under
        // way, before its first line, not end the process by the signal's default.
        installSignalHandlers();
    }
    cli::Backend backend{
        "      Plays each file in turn, pausing SECONDS (default 0) after each file, on\n"
        "      the Wayland compositor ($WAYLAND_DISPLAY) when it offers the wlroots virtual\n"
        "      pointer and keyboard (sway, Hyprland, river, labwc, Wayfire), otherwise on\n"
        "      the X11 desktop ($DISPLAY, Xwayland included); --backend x11|wayland picks\n"
        "      one. Esc (pressed by the user, not typed by the script; X11 only), Ctrl+C or\n"
        "      dolvane-cli stop stops at once and releases every key and button.\n",
        "      Releases every key and mouse button that synthetic input holds down, and\n"
        "      removes the temporary key bindings typing leaves, whoever left them: a\n"
        "      recovery step after a stuck key (X11; on Wayland nothing outlives a play).\n"
        "  stop\n"
        "      Stops every play of this user on this desktop, releasing what it holds,\n"
        "      and says how many once they have ended; exits with 1 when none was\n"
        "      running or one did not end. Bind it to a key of the desktop where no\n"
        "      global key reaches Dolvane (Wayland).\n",
        "3 stopped by Esc or dolvane-cli stop, 130/143 stopped by SIGINT/SIGTERM.\n",
        play,
        record,
        release,
        stop,
        true,
        [](std::string& error) { return openScreen(g_backend, error); },
    };
    return cli::run(args, backend);
}
