// dolvane-cli: plays, checks and records scripts from a console, on the Windows desktop.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AppCore.h"
#include "CliCommon.h"
#include "ConsoleFrontEnd.h"
#include "GbkCodec.h"
#include "PlayRegistryWin32.h"
#include "PolledKeyWatch.h"
#include "UnavailableCapture.h"
#include "VirtualKeys.h"
#include "Win32Api.h"
#include "Win32Desktop.h"
#include "Win32EventPump.h"
#include "Win32HeldInput.h"
#include "Win32HookApi.h"
#include "Win32InputCapture.h"
#include "Win32ScreenCapture.h"
#include "Win32WindowTargets.h"

namespace {

using namespace dolvane;
using cli::kExitFailure;
using cli::kExitOk;

// Set by the console's control handler, which Windows runs on a thread of its own: the exit
// code of the stop (130 as for SIGINT, 143 as for SIGTERM), 0 while none came.
std::atomic<int> g_stop{0};
// Set by `dolvane-cli stop` (see PlayRegistryWin32.h): a stop like the user's Esc.
std::atomic<bool> g_stopAsked{false};
HANDLE g_wake = nullptr;  // set with g_stop and g_stopAsked: cuts waits and sleeps short
HANDLE g_done = nullptr;  // set once every key and button is up
DWORD g_mainThread = 0;

BOOL WINAPI onConsoleControl(DWORD type) {
    const bool closing =
        type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
    int expected = 0;
    g_stop.compare_exchange_strong(expected, closing ? 143 : 130);
    SetEvent(g_wake);
    // The record loop sleeps in GetMessageW; a thread message wakes it.
    PostThreadMessageW(g_mainThread, WM_NULL, 0, 0);
    if (closing) {
        // Windows ends the process once this returns: give the main thread time to release
        // what it holds and to save a recording (the system allows about 5 s).
        WaitForSingleObject(g_done, 4000);
    }
    return TRUE;
}

void installControlHandler() {
    g_mainThread = GetCurrentThreadId();
    g_wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

// The console hands out no key events: a wait looks at Esc at least this often.
constexpr std::uint32_t kEscLookMs = 20;

// Cuts every wait into slices, so the stop check sees the user's Esc within one slice.
class SlicedEventPump final : public EventPump {
  public:
    explicit SlicedEventPump(EventPump& inner) : m_inner(inner) {}
    void pump(std::uint32_t maxWaitMs) override { m_inner.pump(std::min(maxWaitMs, kEscLookMs)); }

  private:
    EventPump& m_inner;
};

int play(cli::PlayOptions& options) {
    Win32Desktop desktop;
    desktop.setWakeEvent(g_wake);
    Win32EventPump events(g_wake);
    SlicedEventPump pump(events);
    // The core of the play, and the command line attached to it as its front end. A play
    // records nothing: the core's capture is none.
    ConsoleEventLoop loop(pump);
    UnavailableCapture noCapture("a play records nothing");
    AppCore core({desktop, noCapture, nullptr, loop, nullptr}, {});
    ConsoleFrontEnd console(core, loop, cli::complain);
    ConsoleFrontEnd::Play request = cli::consolePlay(options);
    Win32ScreenCapture screen;
    request.screen = &screen;
    Win32WindowTargets windows;
    request.windows = [&windows] { return &windows; };
    // The user's Esc stops the play; one the script types is noted by the desktop and is none.
    PolledKeyWatch keys(desktop, {vk::kEscape}, true);
    const Win32PlayRegistration registration([] {
        g_stopAsked = true;
        SetEvent(g_wake);
    });
    bool escaped = false;
    request.stopCheck = [&] {
        if (!escaped && (!keys.takePresses().empty() || g_stopAsked)) {
            escaped = true;
        }
        return g_stop.load() != 0 || escaped;
    };
    const PlaySession::Outcome outcome = console.play(request);
    desktop.releaseAll();
    SetEvent(g_done);
    if (g_stop.load() != 0) {
        return g_stop.load();
    }
    if (escaped) {
        return cli::kExitStoppedByEsc;
    }
    return cli::playStatus(outcome);
}

int record(const cli::RecordOptions& options) {
    Win32Desktop desktop;
    Win32HookApi hooks(hookOptionsFromEnvironment());
    Win32InputCapture capture(hooks);
    const auto nowMs = [&] { return static_cast<std::uint32_t>(desktop.nowNs() / 1'000'000); };
    // The recording makes no play: its pump is never asked to wait.
    Win32EventPump pump(g_wake);
    ConsoleEventLoop loop(pump);
    AppCore core({desktop, capture, nullptr, loop, nullptr}, {});
    ConsoleFrontEnd console(core, loop, cli::complain);
    Win32WindowTargets windows;
    if (!console.startRecording(capture, options.settings, std::filesystem::u8path(options.file),
                                [&windows] { return &windows; })) {
        return kExitFailure;
    }
    if (hooks.capture() == Win32HookApi::Capture::Journal) {
        const std::string why = hooks.lastError();
        cli::complain("recording through the journal hook" + (why.empty() ? "" : " (" + why + ")"));
    }
    std::fprintf(stderr, "dolvane-cli: recording; press F2 to stop\n");
    // The hook procedures run while this thread takes messages, so it waits in GetMessageW
    // (the W form: the A form turns characters outside the ANSI code page into '?').
    const UINT_PTR tick = SetTimer(nullptr, 0, 100, nullptr);
    const std::uint32_t start = nowMs();
    // An F2 pressed before the recording began, which Windows still reports as pressed since
    // the last look, is taken now and does not end the recording at once.
    desktop.keyState(vk::kF2);
    MSG msg;
    while (g_stop.load() == 0 && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == tick) {
            if (options.seconds > 0 &&
                nowMs() - start >= static_cast<std::uint32_t>(options.seconds * 1000)) {
                break;
            }
            // F2 is polled every 100 ms, as the window's hotkey is; a tap between two looks
            // counts too.
            const KeyState f2 = desktop.keyState(vk::kF2);
            if (f2.down || f2.pressedSinceLastLook) {
                break;
            }
            // What was recorded goes to the recording's own file as it comes.
            console.keepRecordedLines();
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    KillTimer(nullptr, tick);
    const int status = console.saveRecording(std::filesystem::u8path(options.file), options.file)
                           ? kExitOk
                           : kExitFailure;
    SetEvent(g_done);
    return g_stop.load() != 0 && status == kExitOk ? g_stop.load() : status;
}

int stop() {
    std::string error;
    // Each play ends within milliseconds of the request; a second is for a loaded machine.
    return cli::reportStopped(stopWin32Plays(1000, error), error);
}

int release() {
    const HeldInputRelease released = releaseHeldInput();
    if (!released.sent) {
        // Windows refuses input while a window of a higher integrity level (one run as
        // administrator) has the focus, or while the secure desktop (a lock or consent screen)
        // is up.
        cli::complain("release: Windows refused the releases (error " +
                      std::to_string(released.error) +
                      "); a window running as administrator may have the focus, or the desktop "
                      "is locked: run release as administrator or focus another window");
        return kExitFailure;
    }
    std::fprintf(stderr, "dolvane-cli: released %d key%s and %d button%s\n", released.keys,
                 released.keys == 1 ? "" : "s", released.buttons, released.buttons == 1 ? "" : "s");
    return kExitOk;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Messages and check's listing are UTF-8; a console shows them right only in that page.
    SetConsoleOutputCP(CP_UTF8);
    UsePhysicalPixels();
    installControlHandler();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(toUtf8(reinterpret_cast<const char16_t*>(argv[i])));
    }
    const cli::Backend backend{
        "      Plays each file in turn on the Windows desktop, pausing SECONDS (default\n"
        "      0) after each file. Esc, Ctrl+C or dolvane-cli stop stops at once and\n"
        "      releases every key and button.\n",
        "      Releases every key and mouse button Windows reports down, whatever pressed\n"
        "      it: a recovery step after a stuck key. A lock key keeps its on or off state.\n"
        "  stop\n"
        "      Stops every play of this user's session (the window's and every\n"
        "      dolvane-cli play), releasing what it holds, and says how many; exits with 1\n"
        "      when none was running.\n",
        "3 stopped by Esc or dolvane-cli stop, 130 by Ctrl+C or Ctrl+Break, 143 by closing the "
        "console.\n"
        "\n"
        "record captures through low-level hooks where Windows allows them, else through a\n"
        "journal hook; DOLVANE_CAPTURE=journal in the environment tries the journal hook\n"
        "first, DOLVANE_CAPTURE=lowlevel takes the low-level hooks only.\n",
        play,
        record,
        release,
        stop,
        false,
        [](std::string&) -> std::unique_ptr<ScreenCapture> {
            return std::make_unique<Win32ScreenCapture>();
        },
    };
    return cli::run(args, backend);
}
