#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "GbkCodec.h"
#include "PictureFile.h"
#include "ScriptFiles.h"
#include "ScriptLine.h"
#include "TempDir.h"
#include "TestWindow.h"
// The process list; it needs <windows.h> before it.
#include <tlhelp32.h>

namespace dolvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using testing::TempDir;
using testing::TestWindow;

// dolvane-cli.exe, started from beside this test with its output in a file.
class Cli {
  public:
    // `job`: a job object the program runs in from its start; null for none.
    Cli(const std::vector<std::wstring>& args, const fs::path& output, HANDLE job = nullptr)
        : m_output(output) {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring command =
            L"\"" + (fs::path(self).parent_path() / L"dolvane-cli.exe").wstring() + L"\"";
        for (const auto& arg : args) {
            command += L" \"" + arg + L"\"";
        }
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE file = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = file;
        startup.hStdError = file;
        m_started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                   job != nullptr ? CREATE_SUSPENDED : 0, nullptr, nullptr,
                                   &startup, &m_process);
        CloseHandle(file);
        if (m_started && job != nullptr) {
            m_started = AssignProcessToJobObject(job, m_process.hProcess) &&
                        ResumeThread(m_process.hThread) != DWORD(-1);
        }
    }
    ~Cli() {
        if (m_started) {
            if (!exited()) {
                TerminateProcess(m_process.hProcess, 99);
            }
            CloseHandle(m_process.hProcess);
            CloseHandle(m_process.hThread);
        }
    }
    Cli(const Cli&) = delete;
    Cli& operator=(const Cli&) = delete;

    bool started() const { return m_started; }
    DWORD processId() const { return m_process.dwProcessId; }
    // As taskkill /F does: no code of the process runs any more.
    void kill() {
        TerminateProcess(m_process.hProcess, 1);
        WaitForSingleObject(m_process.hProcess, INFINITE);
    }
    bool exited() const { return WaitForSingleObject(m_process.hProcess, 0) == WAIT_OBJECT_0; }
    DWORD exitCode() const {
        DWORD code = 0;
        GetExitCodeProcess(m_process.hProcess, &code);
        return code;
    }
    std::string output() const { return TempDir::read(m_output); }

  private:
    fs::path m_output;
    PROCESS_INFORMATION m_process{};
    bool m_started = false;
};

// The ids of the running processes that `parent` started from the image `name`.
std::vector<DWORD> childrenNamed(DWORD parent, const std::wstring& name) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    std::vector<DWORD> children;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == parent && _wcsicmp(entry.szExeFile, name.c_str()) == 0) {
            children.push_back(entry.th32ProcessID);
        }
    }
    CloseHandle(snapshot);
    return children;
}

bool isDown(int virtualKey) {
    return (GetAsyncKeyState(virtualKey) & 0x8000) != 0;
}

std::u16string number(long n) {
    const std::string s = std::to_string(n);
    return {s.begin(), s.end()};
}

class CliWin32Test : public ::testing::Test {
  protected:
    TestWindow window;
    TempDir dir;

    std::vector<std::string> mouseEvents() const {
        std::vector<std::string> out;
        for (const auto& e : window.events) {
            if (e.rfind("L ", 0) == 0 || e.rfind("R ", 0) == 0) {
                out.push_back(e);
            }
        }
        return out;
    }
};

TEST_F(CliWin32Test, PlaysAGbkScriptIntoTheWindow) {
    const POINT p = window.point(-40, 20);
    const std::u16string script = u"坐标:" + number(p.x) + u"-" + number(p.y) +
                                  u"\r\n鼠标:左键\r\n键盘:中文 abc+1~\r\n延迟:5\r\n鼠标:右键\r\n";
    const fs::path file = dir.write(u8"脚本.jb", encodeGbk(script).bytes);
    const POINT away = window.point(150, 120);
    SetCursorPos(away.x, away.y);

    Cli cli({L"play", file.wstring()}, dir.path() / "out.txt");
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return cli.exited(); }, 30000)) << cli.output();
    EXPECT_EQ(cli.exitCode(), 0u) << cli.output();
    // The last click may still wait in this window's queue when the player has exited.
    TestWindow::pumpUntil([&] { return mouseEvents().size() >= 4; }, 2000);
    const std::string at = std::to_string(p.x) + "," + std::to_string(p.y);
    EXPECT_THAT(mouseEvents(),
                ElementsAre("L down " + at, "L up " + at, "R down " + at, "R up " + at));
    EXPECT_EQ(window.text, u"中文 abc!\r");
}

TEST_F(CliWin32Test, PointsAfterAWindowLineCountFromThatWindowWhereverItIs) {
    SetWindowTextW(window.hwnd(), L"靶窗口 - 测试");
    const fs::path file = dir.write(
        "window.jb", encodeGbk(u"窗口：靶窗口\r\n坐标：10-20\r\n鼠标：左键\r\n窗口：\r\n").bytes);
    for (const POINT place : {POINT{200, 150}, POINT{520, 330}}) {
        SetWindowPos(window.hwnd(), nullptr, place.x, place.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        TestWindow::pumpFor(100);
        window.events.clear();
        Cli cli({L"play", file.wstring()}, dir.path() / "out.txt");
        ASSERT_TRUE(cli.started());
        ASSERT_TRUE(TestWindow::pumpUntil([&] { return cli.exited(); }, 30000)) << cli.output();
        EXPECT_EQ(cli.exitCode(), 0u) << cli.output();
        TestWindow::pumpUntil([&] { return mouseEvents().size() >= 2; }, 2000);
        POINT expected{10, 20};
        ClientToScreen(window.hwnd(), &expected);
        const std::string at = std::to_string(expected.x) + "," + std::to_string(expected.y);
        EXPECT_THAT(mouseEvents(), ElementsAre("L down " + at, "L up " + at));
    }
    // One that never comes stops the play at its limit, with status 4.
    const fs::path missing =
        dir.write("missing.jb", encodeGbk(u"窗口：没有这个窗口 1秒\r\n鼠标：左键\r\n").bytes);
    window.events.clear();
    Cli cli({L"play", missing.wstring()}, dir.path() / "missing.txt");
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return cli.exited(); }, 30000)) << cli.output();
    EXPECT_EQ(cli.exitCode(), 4u) << cli.output();
    EXPECT_TRUE(mouseEvents().empty());
}

TEST_F(CliWin32Test, TheUsersEscStopsAPlayButATypedOneDoesNot) {
    // The script types Esc itself, then waits 20 s: only the Esc sent from here stops it.
    const POINT p = window.point(10, 10);
    const std::u16string script = u"键盘:{ESC}\r\n坐标:" + number(p.x) + u"-" + number(p.y) +
                                  u"\r\n延迟:1000\r\n鼠标:左键\r\n";
    const fs::path file = dir.write("esc.jb", encodeGbk(script).bytes);
    Cli cli({L"play", file.wstring()}, dir.path() / "out.txt");
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(TestWindow::pumpUntil([&] {
        POINT at{};
        GetCursorPos(&at);
        return cli.exited() || (at.x == p.x && at.y == p.y);
    })) << cli.output();
    ASSERT_FALSE(cli.exited()) << "the typed Esc stopped the play: " << cli.output();
    INPUT esc[2]{};
    esc[0].type = esc[1].type = INPUT_KEYBOARD;
    esc[0].ki.wVk = esc[1].ki.wVk = VK_ESCAPE;
    esc[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, esc, sizeof(INPUT));
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return cli.exited(); }, 5000)) << cli.output();
    EXPECT_EQ(cli.exitCode(), 3u) << cli.output();
    EXPECT_TRUE(mouseEvents().empty()) << "the click after the wait ran";
}

// A key the play holds is its own, as one it types: a held Esc does not stop it.
TEST_F(CliWin32Test, AnEscThePlayHoldsDoesNotStopIt) {
    const POINT p = window.point(10, 10);
    const std::u16string script = u"按住:{ESC}\r\n延迟:5\r\n放开:{ESC}\r\n坐标:" + number(p.x) +
                                  u"-" + number(p.y) + u"\r\n鼠标:左键\r\n";
    const fs::path file = dir.write("esc.jb", encodeGbk(script).bytes);
    Cli cli({L"play", file.wstring()}, dir.path() / "out.txt");
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return cli.exited(); }, 30000)) << cli.output();
    EXPECT_EQ(cli.exitCode(), 0u) << cli.output();
    TestWindow::pumpUntil([&] { return mouseEvents().size() >= 2; }, 2000);
    EXPECT_EQ(mouseEvents().size(), 2u) << "the click after the held Esc did not run";
}

// Input aimed at another process's window: under Wine a journal hook would see none of it.
TEST_F(CliWin32Test, RecordsInputAimedAtTheWindowUntilF2AndPlaysItBack) {
    const fs::path file = dir.path() / "rec.jb";
    Cli cli({L"record", file.wstring(), L"--seconds", L"60"}, dir.path() / "out.txt");
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(TestWindow::pumpUntil([&] {
        return cli.exited() || cli.output().find("press F2") != std::string::npos;
    })) << cli.output();
    ASSERT_FALSE(cli.exited()) << cli.output();

    const POINT p = window.point(30, 40);
    SetCursorPos(p.x, p.y);
    auto key = [](WORD vk, bool up) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        return in;
    };
    INPUT click[2]{};
    click[0].type = click[1].type = INPUT_MOUSE;
    click[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    click[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, click, sizeof(INPUT));
    INPUT typed[] = {key('Q', false), key('Q', true)};
    SendInput(2, typed, sizeof(INPUT));
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return window.text == u"q"; }));
    // Held long enough for the 100 ms poll to see it.
    INPUT f2 = key(VK_F2, false);
    SendInput(1, &f2, sizeof f2);
    const bool stopped = TestWindow::pumpUntil([&] { return cli.exited(); }, 20000);
    f2 = key(VK_F2, true);
    SendInput(1, &f2, sizeof f2);
    ASSERT_TRUE(stopped) << cli.output();
    EXPECT_EQ(cli.exitCode(), 0u) << cli.output();

    // What matters of the recording: the click where it happened, then the key.
    std::vector<std::string> played;
    std::string position;
    for (const auto& line : splitScriptLines(decodeGbk(TempDir::read(file)))) {
        const ParsedLine parsed = parseScriptLine(line);
        if (parsed.kind == ScriptLineKind::Position && parsed.point) {
            position = std::to_string(parsed.point->x) + "," + std::to_string(parsed.point->y);
        } else if (parsed.kind == ScriptLineKind::Click) {
            played.push_back(
                (parsed.button == MouseButton::Left ? "left click at " : "right click at ") +
                position);
        } else if (parsed.kind == ScriptLineKind::Keys && parsed.keys) {
            played.push_back("keys " + toUtf8(*parsed.keys));
        }
    }
    const std::string at = std::to_string(p.x) + "," + std::to_string(p.y);
    EXPECT_THAT(played, ::testing::IsSupersetOf({"left click at " + at, std::string("keys q")}));

    // Played back, the window gets the same click and the same key again.
    window.reset();
    SetCursorPos(p.x - 20, p.y - 20);
    Cli replay({L"play", file.wstring()}, dir.path() / "replay.txt");
    ASSERT_TRUE(replay.started());
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return replay.exited(); }, 30000)) << replay.output();
    EXPECT_EQ(replay.exitCode(), 0u) << replay.output();
    EXPECT_TRUE(TestWindow::pumpUntil([&] { return window.text == u"q"; })) << toUtf8(window.text);
    EXPECT_THAT(window.events, ::testing::IsSupersetOf({"L down " + at, "L up " + at}));
}

// Nothing reached the recorder: it says so, exits with a failure and writes no file, neither
// the target nor a recording of its own beside it.
TEST_F(CliWin32Test, ARecordingThatGotNoInputSaysSo) {
    const fs::path folder = dir.path() / "empty";
    fs::create_directories(folder);
    const fs::path file = folder / "rec.jb";
    Cli cli({L"record", file.wstring(), L"--seconds", L"0.5"}, dir.path() / "out.txt");
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return cli.exited(); }, 20000)) << cli.output();
    EXPECT_EQ(cli.exitCode(), 1u) << cli.output();
    EXPECT_THAT(cli.output(), ::testing::HasSubstr("dolvane-cli: nothing was recorded: no mouse or "
                                                   "keyboard input reached the recorder"));
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(CliWin32Test, NothingStaysHeldWhenAPlayIsEndedOutright) {
    // Ctrl held and let go, Shift held, the left button pressed, then a minute of waiting.
    const fs::path file = dir.write(
        "hold.jb",
        encodeGbk(u"按住:{CTRL}\r\n按住:{SHIFT}\r\n放开:{CTRL}\r\n按下:左键\r\n延迟:3000\r\n")
            .bytes);
    // A job that ends its processes when closed, as a terminal or a test runner may hold; the
    // watcher must not go with it.
    const auto killingJob = [] {
        HANDLE job = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags =
            JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        return job;
    };
    for (const bool inJob : {false, true}) {
        SCOPED_TRACE(inJob ? "its job closed" : "TerminateProcess");
        window.reset();
        HANDLE job = inJob ? killingJob() : nullptr;
        Cli cli({L"play", file.wstring()}, dir.path() / "out.txt", job);
        ASSERT_TRUE(cli.started());
        ASSERT_TRUE(TestWindow::pumpUntil([&] {
            return cli.exited() || (isDown(VK_SHIFT) && isDown(VK_LBUTTON));
        })) << cli.output();
        ASSERT_FALSE(cli.exited()) << cli.output();
        EXPECT_EQ(childrenNamed(cli.processId(), L"dolvane-guard.exe").size(), 1u);
        if (inJob) {
            CloseHandle(job);
            ASSERT_TRUE(TestWindow::pumpUntil([&] { return cli.exited(); }, 2000));
        } else {
            cli.kill();
        }
        EXPECT_TRUE(
            TestWindow::pumpUntil([] { return !isDown(VK_SHIFT) && !isDown(VK_LBUTTON); }, 2000));
        TestWindow::pumpUntil(
            [&] { return !mouseEvents().empty() && mouseEvents().back().starts_with("L up"); },
            500);
        // Released once each: the Ctrl the play let go of gets no second release.
        const auto& events = window.events;
        EXPECT_EQ(std::count(events.begin(), events.end(), "key up 17"), 1);
        EXPECT_EQ(std::count(events.begin(), events.end(), "key up 16"), 1);
        EXPECT_THAT(mouseEvents(), ElementsAre(StartsWith("L down"), StartsWith("L up")));
        EXPECT_TRUE(TestWindow::pumpUntil(
            [&] { return childrenNamed(cli.processId(), L"dolvane-guard.exe").empty(); }, 2000));
    }
}

// dolvane-cli stop ends the plays of this session, which let go of what they hold; a play that
// was killed is none.
TEST_F(CliWin32Test, StopEndsThePlaysOfThisSessionAndSaysHowMany) {
    const fs::path file =
        dir.write("hold.jb", encodeGbk(u"按住:{SHIFT}\r\n按下:左键\r\n延迟:60000\r\n").bytes);
    const auto stop = [&](const char* name) {
        auto cli = std::make_unique<Cli>(std::vector<std::wstring>{L"stop"}, dir.path() / name);
        EXPECT_TRUE(cli->started());
        EXPECT_TRUE(TestWindow::pumpUntil([&] { return cli->exited(); }, 10000));
        return cli;
    };
    Cli killed({L"play", file.wstring()}, dir.path() / "killed.txt");
    Cli play({L"play", file.wstring()}, dir.path() / "out.txt");
    ASSERT_TRUE(killed.started() && play.started());
    ASSERT_TRUE(TestWindow::pumpUntil([&] {
        return play.exited() || (isDown(VK_SHIFT) && isDown(VK_LBUTTON));
    })) << play.output();
    killed.kill();

    const auto first = stop("stop.txt");
    EXPECT_EQ(first->exitCode(), 0u);
    EXPECT_EQ(first->output(), "dolvane-cli: stopped 1 play\r\n");
    // The stop returns once the play has let go of everything.
    EXPECT_TRUE(TestWindow::pumpUntil([&] { return play.exited(); }, 2000));
    EXPECT_EQ(play.exitCode(), 3u) << play.output();
    EXPECT_FALSE(isDown(VK_SHIFT));
    EXPECT_FALSE(isDown(VK_LBUTTON));

    const auto second = stop("none.txt");
    EXPECT_EQ(second->exitCode(), 1u);
    EXPECT_EQ(second->output(), "dolvane-cli: no play is running on this desktop\r\n");
}

// A watcher ended on its own (from the Task Manager, say) is replaced: what the play presses
// afterwards still goes up when the play is ended outright.
TEST_F(CliWin32Test, AWatcherThatEndsIsReplaced) {
    // Ctrl held and let go starts the watcher; the button goes down after two seconds.
    const fs::path file = dir.write(
        "hold.jb",
        encodeGbk(u"按住:{CTRL}\r\n放开:{CTRL}\r\n延迟:100\r\n按下:左键\r\n延迟:3000\r\n").bytes);
    Cli cli({L"play", file.wstring()}, dir.path() / "out.txt");
    ASSERT_TRUE(cli.started());
    std::vector<DWORD> watchers;
    ASSERT_TRUE(TestWindow::pumpUntil([&] {
        watchers = childrenNamed(cli.processId(), L"dolvane-guard.exe");
        return cli.exited() || !watchers.empty();
    })) << cli.output();
    ASSERT_EQ(watchers.size(), 1u) << cli.output();
    HANDLE watcher = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, watchers.front());
    ASSERT_NE(watcher, nullptr);
    TerminateProcess(watcher, 1);
    WaitForSingleObject(watcher, INFINITE);
    CloseHandle(watcher);
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return cli.exited() || isDown(VK_LBUTTON); }))
        << cli.output();
    ASSERT_FALSE(cli.exited()) << cli.output();
    const auto replaced = childrenNamed(cli.processId(), L"dolvane-guard.exe");
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_NE(replaced.front(), watchers.front());
    cli.kill();
    EXPECT_TRUE(TestWindow::pumpUntil([] { return !isDown(VK_LBUTTON); }, 2000));
    TestWindow::pumpUntil(
        [&] { return !mouseEvents().empty() && mouseEvents().back().starts_with("L up"); }, 500);
    EXPECT_THAT(mouseEvents(), ElementsAre(StartsWith("L down"), StartsWith("L up")));
}

TEST_F(CliWin32Test, ReleaseLetsGoOfAKeyAndAButtonLeftDown) {
    // Pressed here and never released: what a sender that was ended outright leaves behind.
    INPUT held[2]{};
    held[0].type = INPUT_KEYBOARD;
    held[0].ki.wVk = VK_SHIFT;
    held[0].ki.wScan = static_cast<WORD>(MapVirtualKeyW(VK_SHIFT, MAPVK_VK_TO_VSC));
    held[1].type = INPUT_MOUSE;
    held[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    ASSERT_EQ(SendInput(2, held, sizeof(INPUT)), 2u);
    ASSERT_TRUE(TestWindow::pumpUntil([] { return isDown(VK_SHIFT) && isDown(VK_LBUTTON); }));

    Cli cli({L"release"}, dir.path() / "out.txt");
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return cli.exited(); })) << cli.output();
    EXPECT_EQ(cli.exitCode(), 0u) << cli.output();
    // Shift is down both as itself and as the left Shift: one key all the same.
    // stderr is in text mode: its line ends are CR LF.
    EXPECT_EQ(cli.output(), "dolvane-cli: released 1 key and 1 button\r\n");
    EXPECT_TRUE(
        TestWindow::pumpUntil([] { return !isDown(VK_SHIFT) && !isDown(VK_LBUTTON); }, 2000));
    TestWindow::pumpUntil(
        [&] { return !mouseEvents().empty() && mouseEvents().back().starts_with("L up"); }, 500);
    const auto& events = window.events;
    EXPECT_EQ(std::count(events.begin(), events.end(), "key up 16"), 1);
    EXPECT_THAT(mouseEvents(), ElementsAre(StartsWith("L down"), StartsWith("L up")));
}

TEST_F(CliWin32Test, APlayThatEndsLeavesNoWatcherBehind) {
    const fs::path file = dir.write("hold.jb", encodeGbk(u"按住:a\r\n延迟:25\r\n放开:a\r\n").bytes);
    Cli cli({L"play", file.wstring()}, dir.path() / "out.txt");
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return cli.exited() || isDown('A'); })) << cli.output();
    EXPECT_EQ(childrenNamed(cli.processId(), L"dolvane-guard.exe").size(), 1u);
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return cli.exited(); })) << cli.output();
    EXPECT_EQ(cli.exitCode(), 0u) << cli.output();
    EXPECT_TRUE(childrenNamed(cli.processId(), L"dolvane-guard.exe").empty());
}

// A top-most window of its own that shows `pixels` at (x, y) from show() on, without taking
// the focus from the test window: what a program's window looks like once it is drawn.
class PaintedWindow {
  public:
    PaintedWindow(int x, int y, Picture pixels) : m_pixels(std::move(pixels)) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &PaintedWindow::windowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"DolvanePaintedWindow";
        RegisterClassW(&windowClass);
        m_hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW,
                                 windowClass.lpszClassName, L"", WS_POPUP, x, y, m_pixels.width,
                                 m_pixels.height, nullptr, nullptr, windowClass.hInstance, this);
    }
    ~PaintedWindow() { DestroyWindow(m_hwnd); }
    PaintedWindow(const PaintedWindow&) = delete;
    PaintedWindow& operator=(const PaintedWindow&) = delete;

    // Shows it and draws it at once; the time it was done (GetTickCount).
    DWORD show() {
        ShowWindow(m_hwnd, SW_SHOWNOACTIVATE);
        UpdateWindow(m_hwnd);
        GdiFlush();
        return GetTickCount();
    }

  private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(
                                  reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        }
        auto* self = reinterpret_cast<PaintedWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (message == WM_PAINT && self != nullptr) {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(hwnd, &paint);
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof info.bmiHeader;
            info.bmiHeader.biWidth = self->m_pixels.width;
            info.bmiHeader.biHeight = -self->m_pixels.height;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            SetDIBitsToDevice(dc, 0, 0, self->m_pixels.width, self->m_pixels.height, 0, 0, 0,
                              self->m_pixels.height, self->m_pixels.pixels.data(), &info,
                              DIB_RGB_COLORS);
            EndPaint(hwnd, &paint);
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    Picture m_pixels;
    HWND m_hwnd = nullptr;
};

// Pixels of a colour each, so that a picture found one pixel off does not match.
Picture patterned(int width, int height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.pixels.push_back(0xFF000000u | std::uint32_t(x * 9) << 16 |
                                     std::uint32_t(y * 7) << 8 | 0x33u);
        }
    }
    return picture;
}

// The lines after a colour or picture wait run once the window shows it, and not before; 找图
// leaves the cursor on the picture's centre for the click after it.
TEST_F(CliWin32Test, WaitsForAColourAndAPictureAWindowPaints) {
    Picture colour;
    colour.width = colour.height = 20;
    colour.pixels.assign(400, 0xFF12AB34u);
    PaintedWindow colourWindow(20, 20, colour);
    const Picture picture = patterned(24, 24);
    std::string error;
    ASSERT_TRUE(savePicture(dir.path() / "button.png", picture, error)) << error;
    PaintedWindow pictureWindow(window.point(60, 40).x - 12, window.point(60, 40).y - 12, picture);

    const POINT p = window.point(-50, -30);
    const std::u16string script = u"等色:30-30 12AB34 10秒\r\n坐标:" + number(p.x) + u"-" +
                                  number(p.y) +
                                  u"\r\n鼠标:左键\r\n找图:button.png 10秒\r\n"
                                  u"鼠标:右键\r\n";
    const fs::path file = dir.write("wait.jb", encodeGbk(script).bytes);
    Cli cli({L"play", file.wstring()}, dir.path() / "out.txt");
    ASSERT_TRUE(cli.started());
    // Each window is drawn 700 ms after the last thing the play was seen to do.
    DWORD colourShown = 0, pictureShown = 0;
    bool clickedEarly = false;
    const DWORD start = GetTickCount();
    ASSERT_TRUE(TestWindow::pumpUntil(
        [&] {
            const auto clicks = mouseEvents();
            if (colourShown == 0 && GetTickCount() - start >= 700) {
                clickedEarly = clickedEarly || !clicks.empty();
                colourShown = colourWindow.show();
            }
            if (pictureShown == 0 && clicks.size() >= 2 && GetTickCount() - colourShown >= 700) {
                clickedEarly = clickedEarly || clicks.size() > 2;
                pictureShown = pictureWindow.show();
            }
            return cli.exited();
        },
        30000))
        << cli.output();
    EXPECT_EQ(cli.exitCode(), 0u) << cli.output();
    EXPECT_FALSE(clickedEarly) << "a click after a wait came before the window was drawn";
    TestWindow::pumpUntil([&] { return mouseEvents().size() >= 4; }, 2000);
    const POINT centre = window.point(60, 40);
    const std::string at = std::to_string(p.x) + "," + std::to_string(p.y);
    const std::string found = std::to_string(centre.x) + "," + std::to_string(centre.y);
    // The right click lands on the painted window, not the test window: only the cursor shows it.
    EXPECT_THAT(mouseEvents(), ElementsAre("L down " + at, "L up " + at));
    POINT cursor{};
    GetCursorPos(&cursor);
    EXPECT_EQ(std::to_string(cursor.x) + "," + std::to_string(cursor.y), found);
}

TEST_F(CliWin32Test, AWaitThatRunsOutOfTimeStopsThePlayWithStatus4) {
    const POINT p = window.point(10, 10);
    const std::u16string script = u"等色:5-5 123456 ~2 0.5秒\r\n坐标:" + number(p.x) + u"-" +
                                  number(p.y) + u"\r\n鼠标:左键\r\n";
    const fs::path file = dir.write("limit.jb", encodeGbk(script).bytes);
    Cli cli({L"play", file.wstring()}, dir.path() / "out.txt");
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return cli.exited(); }, 10000)) << cli.output();
    EXPECT_EQ(cli.exitCode(), 4u) << cli.output();
    EXPECT_THAT(cli.output(), ::testing::HasSubstr("limit.jb:1: the colour 123456 at (5, 5)"));
    TestWindow::pumpFor(300);
    EXPECT_TRUE(mouseEvents().empty()) << "the click after the wait ran";
}

TEST_F(CliWin32Test, PickAndSnapReadWhatAWindowShows) {
    const Picture picture = patterned(16, 12);
    PaintedWindow painted(40, 30, picture);
    painted.show();
    TestWindow::pumpFor(100);
    Cli pick({L"pick", L"45-33"}, dir.path() / "pick.txt");
    ASSERT_TRUE(pick.started());
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return pick.exited(); })) << pick.output();
    EXPECT_EQ(pick.exitCode(), 0u) << pick.output();
    // Pixel (5, 3): red 45, green 21, blue 51; stdout is in text mode.
    EXPECT_EQ(pick.output(), "2D1533\r\n");

    const fs::path file = dir.path() / "snap.png";
    Cli snap({L"snap", L"40-30-16-12", file.wstring()}, dir.path() / "snap.txt");
    ASSERT_TRUE(snap.started());
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return snap.exited(); })) << snap.output();
    EXPECT_EQ(snap.exitCode(), 0u) << snap.output();
    std::string error;
    const auto saved = loadPicture(file, error);
    ASSERT_TRUE(saved) << error;
    EXPECT_EQ(saved->width, 16);
    EXPECT_EQ(saved->height, 12);
    EXPECT_EQ(saved->pixels, picture.pixels);
}

}  // namespace
}  // namespace dolvane
