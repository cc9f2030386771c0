// bench_idle_win32.exe: what dolvane.exe costs while nothing happens, and how soon its cursor
// readout follows a move, under Wine on an X server (run it with wine, DISPLAY set, xdotool
// installed). It prints its figures and asserts nothing.
//
//   bench_idle_win32.exe [SECONDS [MOVES]]    SECONDS of each idle measure (30), MOVES per
//                                             latency set (40)
//
// Idle: Notepad, then dolvane.exe, each alone with the Wine server for SECONDS; the CPU time
// of its process and of the server is read from /proc (Wine's Z: drive), in % of one core. The
// server works for whoever asks it, so it counts with the program.
//
// Latency: xdotool moves the X pointer (another X client, as a user's mouse would), over
// dolvane.exe's window and over the bare X root, where no Windows window is; the time from
// GetCursorPos seeing the new point (Wine asks the X server) to the readout Label3 showing it.
// Then warps of another Windows program (SetCursorPos from here).

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ControlIds.h"

namespace {

namespace fs = std::filesystem;

constexpr wchar_t kMainWindowClass[] = L"DolvaneMainWindow";

double nowMs() {
    static const double perMs = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / perMs;
}

std::string readUnixFile(const std::string& unixPath) {
    std::ifstream in("Z:" + unixPath, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct ProcStat {
    std::string name;
    unsigned long long ticks = 0;  // user + system, in clock ticks (1/100 s on Linux)
    unsigned long long start = 0;  // start time, in clock ticks after boot
};

std::optional<ProcStat> procStat(unsigned pid) {
    const std::string stat = readUnixFile("/proc/" + std::to_string(pid) + "/stat");
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) {
        return std::nullopt;
    }
    ProcStat s;
    s.name = stat.substr(open + 1, close - open - 1);
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> f;
    for (std::string field; fields >> field;) {
        f.push_back(field);
    }
    // Fields from the state on: utime is the 12th of them, stime the 13th, starttime the 20th.
    if (f.size() < 20) {
        return std::nullopt;
    }
    s.ticks = std::stoull(f[11]) + std::stoull(f[12]);
    s.start = std::stoull(f[19]);
    return s;
}

// The newest process named `name` that runs with this Wine prefix (other Wine servers may run
// on the same machine).
std::optional<unsigned> findProcess(const std::vector<std::string>& names) {
    char prefix[1024] = {};
    GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof(prefix));
    const std::string wanted = std::string("WINEPREFIX=") + prefix;
    std::optional<unsigned> best;
    unsigned long long bestStart = 0;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA("Z:\\proc\\*", &entry);
    if (find == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    do {
        char* end = nullptr;
        const unsigned long pid = std::strtoul(entry.cFileName, &end, 10);
        if (end == entry.cFileName || *end != '\0') {
            continue;
        }
        const auto stat = procStat(pid);
        if (!stat || std::find(names.begin(), names.end(), stat->name) == names.end()) {
            continue;
        }
        if (prefix[0] != '\0') {
            const std::string environment =
                readUnixFile("/proc/" + std::to_string(pid) + "/environ");
            if (environment.find(wanted + '\0') == std::string::npos) {
                continue;
            }
        }
        if (!best || stat->start > bestStart) {
            best = pid;
            bestStart = stat->start;
        }
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    return best;
}

// % of one core that `pid` and the Wine server used over `seconds`.
void measureIdle(const char* what, unsigned pid, unsigned server, int seconds) {
    const auto a0 = procStat(pid);
    const auto s0 = procStat(server);
    const double t0 = nowMs();
    Sleep(static_cast<DWORD>(seconds) * 1000);
    const auto a1 = procStat(pid);
    const auto s1 = procStat(server);
    const double elapsedS = (nowMs() - t0) / 1000.0;
    if (!a0 || !a1 || !s0 || !s1) {
        std::printf("%-14s cannot read /proc\n", what);
        return;
    }
    const double program = static_cast<double>(a1->ticks - a0->ticks) / 100.0 / elapsedS * 100.0;
    const double wine = static_cast<double>(s1->ticks - s0->ticks) / 100.0 / elapsedS * 100.0;
    std::printf(
        "%-14s idle %4.0f s: program %5.2f %%, server %5.2f %%, together %5.2f %% of a core\n",
        what, elapsedS, program, wine, program + wine);
    std::fflush(stdout);
}

std::string loadAverage() {
    std::string load = readUnixFile("/proc/loadavg");
    return load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
}

PROCESS_INFORMATION start(const std::wstring& commandLine, const fs::path& folder) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    std::wstring line = commandLine;
    const std::wstring dir = folder.wstring();
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : dir.c_str(), &si, &pi)) {
        std::printf("cannot start %ls (error %lu)\n", commandLine.c_str(), GetLastError());
        std::exit(1);
    }
    return pi;
}

HWND waitForWindow(const wchar_t* className, const wchar_t* title, DWORD pid, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        HWND window = nullptr;
        while ((window = FindWindowExW(nullptr, window, className, title)) != nullptr) {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == pid && IsWindowVisible(window)) {
                return window;
            }
        }
        Sleep(50);
    }
    return nullptr;
}

void endProcess(const PROCESS_INFORMATION& pi, HWND window) {
    if (window != nullptr) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 5000);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

// xdotool is a Unix program: Wine starts it, with no handle to wait on.
void xdotoolMove(POINT to) {
    start(
        L"Z:\\usr\\bin\\xdotool mousemove " + std::to_wstring(to.x) + L" " + std::to_wstring(to.y),
        {});
}

std::wstring label(HWND label3) {
    // The server's copy of the text: no message to the program, which is not disturbed.
    wchar_t text[64] = {};
    InternalGetWindowText(label3, text, 64);
    return text;
}

std::wstring readoutOf(POINT p) {
    return L"X: " + std::to_wstring(p.x) + L"  Y: " + std::to_wstring(p.y);
}

void printSet(const char* what, std::vector<double> ms, int missed) {
    if (ms.empty()) {
        std::printf("%-40s no move shown within 1 s (%d tries)\n", what, missed);
        return;
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&ms](double q) {
        return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * (ms.size() - 1) + 0.5))];
    };
    std::printf("%-40s median %6.2f ms, 90 %% %6.2f ms, max %6.2f ms (%zu moves", what, at(0.5),
                at(0.9), ms.back(), ms.size());
    if (missed > 0) {
        std::printf(", %d not shown within 1 s", missed);
    }
    std::printf(")\n");
    std::fflush(stdout);
}

// Moves to `points` in turn, a quarter second apart so that the readout is at rest before
// each; the time from the pointer being there to the readout saying so.
void measureLatency(const char* what, HWND label3, const std::vector<POINT>& points, bool warp) {
    std::vector<double> ms;
    int missed = 0;
    for (const POINT to : points) {
        Sleep(250);
        const double sent = nowMs();
        if (warp) {
            SetCursorPos(to.x, to.y);
        } else {
            xdotoolMove(to);
        }
        const std::wstring expected = readoutOf(to);
        // A warp is there when it returns; a move of xdotool's once Wine's GetCursorPos,
        // which asks the X server, says so. Negative: not yet.
        double there = warp ? sent : -1;
        double shown = -1;
        while (nowMs() - sent < 1000 && shown < 0) {
            const double now = nowMs();
            if (there < 0) {
                POINT p;
                if (GetCursorPos(&p) && p.x == to.x && p.y == to.y) {
                    there = now;
                }
            }
            if (label(label3) == expected) {
                shown = now;
            }
        }
        if (there >= 0 && shown >= 0) {
            ms.push_back(std::max(0.0, shown - there));
        } else {
            ++missed;
        }
    }
    printSet(what, ms, missed);
}

std::vector<POINT> pointsAround(POINT centre, int count) {
    std::vector<POINT> points;
    for (int i = 0; i < count; ++i) {
        points.push_back({centre.x + (i % 5) * 7 - 14, centre.y + (i / 5 % 4) * 5 - 8 + i % 2});
    }
    return points;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int moves = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
    timeBeginPeriod(1);

    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const fs::path bin = fs::path(self).parent_path();
    // A portable copy with one script, so the window starts without a message.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const fs::path work =
        fs::path(temp) / ("dolvane-bench-idle-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(work / L"\u811a\u672c");
    for (const wchar_t* file : {L"dolvane.exe", L"dolvane-guard.exe"}) {
        fs::copy_file(bin / file, work / file, fs::copy_options::overwrite_existing);
    }
    // GBK: 坐标:10-20
    std::ofstream(work / L"\u811a\u672c" / L"a.jb", std::ios::binary)
        << "\xd7\xf8\xb1\xea:10-20\r\n";

    std::printf("load average at start: %s (2 cores)\n", loadAverage().c_str());
    // The pointer rests on the bare root, away from every window.
    SetCursorPos(1200, 1000);

    const PROCESS_INFORMATION notepad = start(L"notepad.exe", {});
    HWND notepadWindow = waitForWindow(L"Notepad", nullptr, notepad.dwProcessId, 60);
    Sleep(3000);
    const auto server = findProcess({"wineserver", "wineserver64"});
    const auto notepadPid = findProcess({"notepad.exe"});
    if (!server || !notepadPid || notepadWindow == nullptr) {
        std::printf("cannot find Notepad or the Wine server\n");
        return 1;
    }
    measureIdle("Notepad", *notepadPid, *server, seconds);
    endProcess(notepad, notepadWindow);

    const PROCESS_INFORMATION dolvane =
        start(L"\"" + (work / L"dolvane.exe").wstring() + L"\"", work);
    HWND window = waitForWindow(kMainWindowClass, nullptr, dolvane.dwProcessId, 120);
    const auto dolvanePid = findProcess({"dolvane.exe"});
    if (window == nullptr || !dolvanePid) {
        std::printf("dolvane.exe showed no window\n");
        return 1;
    }
    // The splash's hand-over, and the first paint.
    Sleep(3000);
    measureIdle("dolvane.exe", *dolvanePid, *server, seconds);
    std::printf("load average after the idle measures: %s\n", loadAverage().c_str());

    HWND label3 = GetDlgItem(window, dolvane::win32ui::Label3);
    RECT frame;
    GetWindowRect(window, &frame);
    // Over the reader list, inside the window.
    const POINT onWindow{frame.left + 80, frame.top + 120};
    measureLatency("xdotool moves over the window:", label3, pointsAround(onWindow, moves), false);
    measureLatency("xdotool moves over the bare root:", label3,
                   pointsAround(POINT{1100, 900}, moves), false);
    measureLatency("SetCursorPos warps over the window:", label3, pointsAround(onWindow, moves),
                   true);
    measureLatency("SetCursorPos warps over the bare root:", label3,
                   pointsAround(POINT{1100, 900}, moves), true);

    endProcess(dolvane, window);
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return 0;
}
