// dolvane-cli: plays, checks and records scripts from a terminal.

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GbkCodec.h"
#include "Keystrokes.h"
#include "LineList.h"
#include "Player.h"
#include "Recorder.h"
#include "ScriptFiles.h"
#include "ScriptLine.h"
#include "SystemHook.h"
#include "VirtualKeys.h"
#include "X11Desktop.h"
#include "X11HookApi.h"

namespace {

using namespace dolvane;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

volatile sig_atomic_t g_signal = 0;

void onSignal(int signal) { g_signal = signal; }

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a signal must cut a sleep or a poll short.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int signalExitCode() { return 128 + g_signal; }

const char* kUsage =
    "Usage: dolvane-cli play [--pause SECONDS] FILE...\n"
    "       dolvane-cli check FILE...\n"
    "       dolvane-cli record FILE [--seconds N]\n"
    "       dolvane-cli --help | --version\n";

const char* kHelp =
    "Dolvane plays and records desktop macros written as script lines.\n"
    "\n"
    "  play [--pause SECONDS] FILE...\n"
    "      Plays each file in turn on the X11 desktop ($DISPLAY), pausing SECONDS\n"
    "      (default 0) after each file. Ctrl+C stops at once and releases every key\n"
    "      and button.\n"
    "  check FILE...\n"
    "      Prints each line with its number, its kind and its decoded argument, and\n"
    "      marks the lines that play as nothing.\n"
    "  record FILE [--seconds N]\n"
    "      Records mouse moves, left and right clicks and key releases of the whole\n"
    "      desktop until F2 is pressed, Ctrl+C, or N seconds, then appends the\n"
    "      recording to FILE.\n"
    "\n"
    "Script files are GBK text, one instruction a line:\n"
    "  坐标:X-Y    move the cursor        鼠标:左键 / 鼠标:右键   click at the cursor\n"
    "  键盘:TEXT   type keystrokes        延迟:N                  wait N x 20 ms\n"
    "\n"
    "Exit status: 0 done, 1 a file or the desktop failed, 2 usage error,\n"
    "130/143 stopped by SIGINT/SIGTERM.\n";

std::string display(const std::u16string& text) { return ToUtf8(text); }

std::string quoted(const std::u16string& text) {
    std::string out = "\"";
    for (char c : ToUtf8(text)) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

bool loadFile(const std::string& file, VectorLineList& list) {
    const LoadResult loaded = LoadScriptFile(std::filesystem::u8path(file), list);
    if (!loaded.ok()) {
        std::fprintf(stderr, "dolvane-cli: cannot read '%s': %s\n", file.c_str(),
                     loaded.reason.c_str());
        return false;
    }
    return true;
}

// Waits with the clock, so a wait costs no processor time; a signal cuts it short.
class SleepingPump final : public EventPump {
public:
    void pump(std::uint32_t maxWaitMs) override {
        timespec ts{static_cast<time_t>(maxWaitMs / 1000),
                    static_cast<long>(maxWaitMs % 1000) * 1000000L};
        nanosleep(&ts, nullptr);
    }
};

std::unique_ptr<X11Desktop> openDesktop() {
    std::string error;
    auto desktop = X11Desktop::open(nullptr, error);
    if (!desktop) {
        std::fprintf(stderr, "dolvane-cli: %s\n", error.c_str());
    }
    return desktop;
}

int play(const std::vector<std::string>& args) {
    double pauseSeconds = 0;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--pause") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "dolvane-cli: --pause needs a number of seconds\n%s", kUsage);
                return kExitUsage;
            }
            char* end = nullptr;
            pauseSeconds = std::strtod(args[i + 1].c_str(), &end);
            if (end == args[i + 1].c_str() || *end != '\0' || !(pauseSeconds >= 0) ||
                pauseSeconds > 86400) {
                std::fprintf(stderr, "dolvane-cli: --pause takes seconds from 0 to 86400, not '%s'\n",
                             args[i + 1].c_str());
                return kExitUsage;
            }
            ++i;
        } else if (args[i].size() > 1 && args[i][0] == '-' && args[i] != "--") {
            std::fprintf(stderr, "dolvane-cli: unknown option '%s'\n%s", args[i].c_str(), kUsage);
            return kExitUsage;
        } else if (args[i] == "--") {
            files.insert(files.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "dolvane-cli: play needs at least one file\n%s", kUsage);
        return kExitUsage;
    }
    // Every file is read before anything plays, so a typo in the last name stops nothing
    // half-way.
    std::vector<VectorLineList> scripts(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!loadFile(files[i], scripts[i])) {
            return kExitFailure;
        }
    }
    auto desktop = openDesktop();
    if (!desktop) {
        return kExitFailure;
    }
    installSignalHandlers();
    SleepingPump pump;
    ScriptPlayer player(*desktop, pump);
    player.setStopCheck([] { return g_signal != 0; });
    const auto pauseMs = static_cast<std::int32_t>(std::lround(pauseSeconds * 1000));
    for (auto& script : scripts) {
        player.run(script);
        if (g_signal != 0) {
            break;
        }
        // The pause after each file, the last one included, as the folder play does.
        const std::uint32_t start = desktop->timeGetTime();
        while (g_signal == 0 && desktop->timeGetTime() - start < static_cast<std::uint32_t>(pauseMs)) {
            desktop->Sleep(pauseMs - static_cast<std::int32_t>(desktop->timeGetTime() - start));
        }
    }
    desktop->releaseAll();
    return g_signal != 0 ? signalExitCode() : kExitOk;
}

std::string describe(const ParsedLine& line, bool& playsNothing) {
    playsNothing = false;
    switch (line.kind) {
        case ScriptLineKind::Position:
            if (!line.point) {
                playsNothing = true;
                return "no point";
            }
            return "(" + std::to_string(line.point->x) + ", " + std::to_string(line.point->y) + ")";
        case ScriptLineKind::Click:
            return line.button == MouseButton::Left ? "left" : "right";
        case ScriptLineKind::Keys: {
            if (!line.keys || line.keys->empty()) {
                playsNothing = true;
                return "no text";
            }
            const KeystrokeParse parsed = ParseKeystrokes(*line.keys);
            if (!parsed.keys) {
                playsNothing = true;
                return quoted(*line.keys) + ": " + parsed.error + " (at character " +
                       std::to_string(parsed.errorPosition + 1) + ")";
            }
            return quoted(*line.keys);
        }
        case ScriptLineKind::Delay: {
            if (!line.count) {
                return "no number: repeats the previous wait";
            }
            const std::int64_t ms = std::int64_t{*line.count} * 20;
            if (ms > INT32_MAX || ms < INT32_MIN) {
                playsNothing = true;
                return std::to_string(*line.count) + ": too long, waits nothing";
            }
            if (ms <= 0) {
                playsNothing = true;
                return std::to_string(*line.count) + ": waits nothing";
            }
            return std::to_string(*line.count) + " (" + std::to_string(ms) + " ms)";
        }
        case ScriptLineKind::Ignored:
            playsNothing = true;
            return "";
    }
    return "";
}

int check(const std::vector<std::string>& files) {
    if (files.empty()) {
        std::fprintf(stderr, "dolvane-cli: check needs at least one file\n%s", kUsage);
        return kExitUsage;
    }
    int status = kExitOk;
    for (const auto& file : files) {
        VectorLineList list;
        if (!loadFile(file, list)) {
            status = kExitFailure;
            continue;
        }
        std::printf("%s: %d lines\n", file.c_str(), list.count());
        for (int i = 0; i < list.count(); ++i) {
            const ParsedLine line = ParseScriptLine(list.item(i));
            bool nothing = false;
            const std::string argument = describe(line, nothing);
            std::printf("%6d  %-8s %s%s%s\n", i + 1, ToString(line.kind), argument.c_str(),
                        argument.empty() || !nothing ? "" : "  ", nothing ? "[plays nothing]" : "");
        }
    }
    return status;
}

int record(const std::vector<std::string>& args) {
    std::string file;
    double seconds = -1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--seconds") {
            char* end = nullptr;
            if (i + 1 >= args.size() ||
                (seconds = std::strtod(args[i + 1].c_str(), &end), *end != '\0') ||
                end == args[i + 1].c_str() || !(seconds > 0)) {
                std::fprintf(stderr, "dolvane-cli: --seconds takes a positive number\n");
                return kExitUsage;
            }
            ++i;
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            std::fprintf(stderr, "dolvane-cli: unknown option '%s'\n%s", args[i].c_str(), kUsage);
            return kExitUsage;
        } else if (file.empty()) {
            file = args[i];
        } else {
            std::fprintf(stderr, "dolvane-cli: record takes one file\n%s", kUsage);
            return kExitUsage;
        }
    }
    if (file.empty()) {
        std::fprintf(stderr, "dolvane-cli: record needs a file\n%s", kUsage);
        return kExitUsage;
    }
    std::string error;
    auto hooks = X11HookApi::create(nullptr, error);
    if (!hooks) {
        std::fprintf(stderr, "dolvane-cli: cannot record: %s\n", error.c_str());
        return kExitFailure;
    }
    auto desktop = openDesktop();
    if (!desktop) {
        return kExitFailure;
    }
    mHook::SetHookApi(hooks.get());
    installSignalHandlers();
    Recorder recorder([&] { return desktop->timeGetTime(); });
    if (!recorder.luzhi(error)) {
        std::fprintf(stderr, "dolvane-cli: cannot record: %s\n", error.c_str());
        mHook::SetHookApi(nullptr);
        return kExitFailure;
    }
    std::fprintf(stderr, "dolvane-cli: recording; press F2 to stop\n");
    const std::uint32_t start = desktop->timeGetTime();
    std::uint32_t lastHotkeyPoll = start;
    while (g_signal == 0) {
        const std::uint32_t now = desktop->timeGetTime();
        if (seconds > 0 && now - start >= static_cast<std::uint32_t>(seconds * 1000)) {
            break;
        }
        // F2 is polled every 100 ms, as the window's hotkey is.
        if (now - lastHotkeyPoll >= 100) {
            lastHotkeyPoll = now;
            if (desktop->GetAsyncKeyState(vk::kF2) != 0) {
                break;
            }
        }
        pollfd fd{hooks->pollFd(), POLLIN, 0};
        if (fd.fd >= 0) {
            poll(&fd, 1, HookApi::kDispatchIntervalMs);
        } else {
            timespec ts{0, HookApi::kDispatchIntervalMs * 1000000L};
            nanosleep(&ts, nullptr);
        }
        hooks->dispatch();
    }
    // Whatever arrived up to the stop is still in the connection: take it in first.
    hooks->dispatch();
    const Recorder::SaveReport report = recorder.StopAndSaveRecordingTo(std::filesystem::u8path(file));
    mHook::SetHookApi(nullptr);
    if (report.outcome == Recorder::SaveOutcome::Failed) {
        std::fprintf(stderr, "dolvane-cli: cannot write '%s': %s\n", file.c_str(),
                     report.reason.c_str());
        return kExitFailure;
    }
    if (report.unmappable > 0) {
        std::fprintf(stderr, "dolvane-cli: %zu characters GBK cannot hold were written as '?'\n",
                     report.unmappable);
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        std::fputs("\n", stdout);
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (command == "--version") {
        std::printf("dolvane-cli %s\n", DOLVANE_VERSION);
        return kExitOk;
    }
    try {
        if (command == "play") {
            return play(args);
        }
        if (command == "check") {
            return check(args);
        }
        if (command == "record") {
            return record(args);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dolvane-cli: %s\n", e.what());
        return kExitFailure;
    }
    std::fprintf(stderr, "dolvane-cli: unknown command '%s'\n%s", command.c_str(), kUsage);
    return kExitUsage;
}
