#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "Recorder.h"
#include "SystemHook.h"
#include "TestWindow.h"
#include "VirtualKeys.h"
#include "Win32HookApi.h"
#include "Win32InputCapture.h"

namespace dolvane {
namespace {

using ::testing::ElementsAre;
using testing::TestWindow;

INPUT keyInput(WORD key, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = key;
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
}

INPUT mouseInput(DWORD flags, LONG dx = 0, LONG dy = 0) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = dx;
    in.mi.dy = dy;
    in.mi.dwFlags = flags;
    return in;
}

Win32CapturePath pathOf(bool lowLevel) {
    return lowLevel ? Win32CapturePath::LowLevel : Win32CapturePath::Journal;
}

// The automatic choice takes the low-level hooks, which see the input of every process; the
// journal hook, where it installs at all, may not (Wine calls it for the recording process's
// own windows only).
TEST(Win32CapturePathTest, TheLowLevelHooksComeFirst) {
    Win32HookApi hooks;
    Win32InputCapture capture(hooks);
    std::string error;
    ASSERT_TRUE(capture.start([](const InputEvent&) {}, [] {}, error)) << error;
    EXPECT_EQ(hooks.capture(), Win32HookApi::Capture::LowLevel) << hooks.lastError();
}

// Runs once through the journal hook and once through the low-level hooks. The same input must
// come out as the same events.
class Win32HookTest : public ::testing::TestWithParam<bool> {
  protected:
    bool lowLevel() const { return GetParam(); }

    void SetUp() override {
        HookModule::setHookApi(&hooks);
        sh = SystemHook::create();
        auto mouse = [this](const char* what) {
            return [this, what](std::int16_t& button, std::int16_t& shift, float& x, float& y) {
                events.push_back(std::string(what) + " " + std::to_string(button) + " shift " +
                                 std::to_string(shift) + " at " + at(x, y));
            };
        };
        sh->mouseDown = mouse("press");
        sh->mouseUp = mouse("release");
        sh->mouseMove = [this](std::int16_t&, std::int16_t&, float& x, float& y) {
            lastMove = at(x, y);
        };
        auto key = [this](const char* what) {
            return [this, what](std::int16_t& keyCode, std::int16_t& shift) {
                events.push_back(std::string(what) + " " + std::to_string(keyCode) + " shift " +
                                 std::to_string(shift));
            };
        };
        sh->keyDown = key("key down");
        sh->keyUp = key("key up");
        sh->installHooks();
        ASSERT_NE(HookModule::journalHook, 0u) << hooks.lastError();
        ASSERT_EQ(hooks.capture(),
                  lowLevel() ? Win32HookApi::Capture::LowLevel : Win32HookApi::Capture::Journal)
            << hooks.lastError();
    }

    void TearDown() override {
        sh.reset();
        HookModule::setHookApi(nullptr);
    }

    static std::string at(float x, float y) {
        return std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y));
    }
    static std::string cursor() {
        POINT p;
        GetCursorPos(&p);
        return at(static_cast<float>(p.x), static_cast<float>(p.y));
    }

    // One input at a time, each handled before the next goes in: the key states that a record
    // carries are read when it is handled.
    bool send(INPUT input) {
        const std::size_t before = events.size();
        SendInput(1, &input, sizeof input);
        return TestWindow::pumpUntil([&] { return events.size() > before; });
    }

    bool moveTo(POINT p) {
        // Absolute moves count in 65536ths of the primary screen.
        const int width = GetSystemMetrics(SM_CXSCREEN);
        const int height = GetSystemMetrics(SM_CYSCREEN);
        INPUT in = mouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE,
                              MulDiv(p.x, 65536, width) + 1, MulDiv(p.y, 65536, height) + 1);
        lastMove.clear();
        SendInput(1, &in, sizeof in);
        return TestWindow::pumpUntil([&] { return !lastMove.empty() && lastMove == cursor(); });
    }

    Win32HookApi hooks{Win32HookOptions{pathOf(GetParam()), 100}};
    TestWindow window;
    std::shared_ptr<SystemHook> sh;
    std::vector<std::string> events;  // everything but moves
    std::string lastMove;
};

TEST_P(Win32HookTest, InputBecomesDecodedEvents) {
    const POINT target = window.point(50, -30);
    ASSERT_TRUE(moveTo(target)) << "last move at " << lastMove << ", cursor at " << cursor();
    const std::string p = cursor();
    ASSERT_TRUE(send(mouseInput(MOUSEEVENTF_LEFTDOWN)));
    ASSERT_TRUE(send(mouseInput(MOUSEEVENTF_LEFTUP)));
    ASSERT_TRUE(send(keyInput(VK_CONTROL, false)));
    ASSERT_TRUE(send(mouseInput(MOUSEEVENTF_RIGHTDOWN)));
    ASSERT_TRUE(send(mouseInput(MOUSEEVENTF_RIGHTUP)));
    ASSERT_TRUE(send(keyInput(VK_CONTROL, true)));
    ASSERT_TRUE(send(keyInput(VK_SHIFT, false)));
    ASSERT_TRUE(send(keyInput('A', false)));
    ASSERT_TRUE(send(keyInput('A', true)));
    ASSERT_TRUE(send(keyInput(VK_SHIFT, true)));
    EXPECT_THAT(events,
                ElementsAre("press 1 shift 0 at " + p, "release 1 shift 0 at " + p,
                            "key down 17 shift 2", "press 2 shift 2 at " + p,
                            "release 2 shift 2 at " + p, "key up 17 shift 0", "key down 16 shift 1",
                            "key down 65 shift 1", "key up 65 shift 1", "key up 16 shift 0"));
    // The window gets the input as well: the hooks only watch.
    EXPECT_TRUE(TestWindow::pumpUntil([&] {
        return std::find(window.events.begin(), window.events.end(), "L up " + p) !=
               window.events.end();
    }));
}

TEST_P(Win32HookTest, RemovedHooksDeliverNothing) {
    sh->removeHooks();
    EXPECT_EQ(hooks.capture(), Win32HookApi::Capture::None);
    INPUT in[] = {keyInput('B', false), keyInput('B', true)};
    SendInput(2, in, sizeof(INPUT));
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return window.events.size() >= 2; }));
    TestWindow::pumpFor(200);
    EXPECT_THAT(events, ElementsAre());
}

TEST_P(Win32HookTest, CancelledJournalIsInstalledAgain) {
    // What the system posts when the user presses Ctrl+Esc or Ctrl+Alt+Del.
    const HookHandle before = HookModule::journalHook;
    const HookHandle getMessage = HookModule::getMessageHook;
    PostThreadMessageW(GetCurrentThreadId(), WM_CANCELJOURNAL, 0, 0);
    ASSERT_TRUE(TestWindow::pumpUntil([&] { return HookModule::journalHook != before; }));
    EXPECT_NE(HookModule::journalHook, 0u);
    EXPECT_EQ(HookModule::getMessageHook, getMessage);
    ASSERT_TRUE(send(keyInput('C', false)));
    EXPECT_THAT(events, ElementsAre("key down 67 shift 0"));
}

// Only low-level hooks time out.
class Win32LowLevelHookTest : public Win32HookTest {};

TEST_P(Win32LowLevelHookTest, HooksThatTheSystemDroppedComeBack) {
    hooks.dropLowLevelHooksForTest();
    // This fixture renews the hooks every 100 ms.
    TestWindow::pumpFor(300);
    ASSERT_TRUE(send(keyInput('D', false)));
    ASSERT_TRUE(send(keyInput('D', true)));
    EXPECT_THAT(events, ElementsAre("key down 68 shift 0", "key up 68 shift 0"));
}

// A whole recording on each capture path: the middle button and both wheels go through the
// hook's own messages into the precise recording, and the classic one writes none of them.
class Win32RecordingTest : public ::testing::TestWithParam<bool> {
  protected:
    // The lines of a recording of `input`, without its waits and positions, which depend on
    // the moment; a tap of Z ends the input, so everything before it has been handled.
    std::vector<std::u16string> record(RecordingMode mode, const std::vector<INPUT>& input) {
        window.reset();
        Recorder recorder(capture, [] { return static_cast<std::uint32_t>(GetTickCount()); });
        recorder.setSettings({mode, MoveMode::All});
        std::string error;
        EXPECT_TRUE(recorder.start(error)) << error;
        for (INPUT in : input) {
            SendInput(1, &in, sizeof in);
            TestWindow::pumpFor(30);
        }
        INPUT z[] = {keyInput('Z', false), keyInput('Z', true)};
        SendInput(2, z, sizeof(INPUT));
        const std::u16string end = mode == RecordingMode::Precise ? u"放开:z" : u"键盘:z";
        EXPECT_TRUE(TestWindow::pumpUntil(
            [&] { return recorder.text().find(end) != std::u16string::npos; }));
        recorder.stop();
        std::vector<std::u16string> lines;
        const std::u16string& t = recorder.text();
        for (std::size_t start = 0, stop; (stop = t.find(u"\r\n", start)) != std::u16string::npos;
             start = stop + 2) {
            const std::u16string line = t.substr(start, stop - start);
            if (line.rfind(u"延迟:", 0) != 0 && line.rfind(u"坐标:", 0) != 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    Win32HookApi hooks{Win32HookOptions{pathOf(GetParam()), 100}};
    Win32InputCapture capture{hooks};
    TestWindow window;
};

TEST_P(Win32RecordingTest, MiddleButtonAndWheelsArePreciseOnly) {
    auto wheel = [](DWORD flags, int delta) {
        INPUT in = mouseInput(flags);
        in.mi.mouseData = static_cast<DWORD>(delta);
        return in;
    };
    const std::vector<INPUT> input = {
        mouseInput(MOUSEEVENTF_MIDDLEDOWN),     mouseInput(MOUSEEVENTF_MIDDLEUP),
        wheel(MOUSEEVENTF_WHEEL, -WHEEL_DELTA), wheel(MOUSEEVENTF_WHEEL, 2 * WHEEL_DELTA),
        wheel(MOUSEEVENTF_HWHEEL, WHEEL_DELTA), wheel(MOUSEEVENTF_HWHEEL, -3 * WHEEL_DELTA),
        mouseInput(MOUSEEVENTF_LEFTDOWN),       mouseInput(MOUSEEVENTF_LEFTUP)};
    EXPECT_THAT(record(RecordingMode::Classic, input), ElementsAre(u"鼠标:左键", u"键盘:z"));
    const std::vector<std::u16string> precise = record(RecordingMode::Precise, input);
    if (GetParam()) {
        EXPECT_THAT(precise,
                    ElementsAre(u"按下:中键", u"松开:中键", u"滚轮:-1", u"滚轮:2", u"横滚:1",
                                u"横滚:-3", u"按下:左键", u"松开:左键", u"按住:z", u"放开:z"));
    } else {
        // A journal record has no field for the wheel's distance: the journal path passes
        // the wheels over rather than guess it.
        EXPECT_THAT(precise, ElementsAre(u"按下:中键", u"松开:中键", u"按下:左键", u"松开:左键",
                                         u"按住:z", u"放开:z"));
    }
}

// Shift let go between the letter's press and its release, as typing programs do: the letter
// was typed under Shift, and its line says so.
TEST_P(Win32RecordingTest, ClassicKeyLinesTakeTheModifiersOfTheKeysPress) {
    const std::vector<INPUT> input = {keyInput(VK_SHIFT, false), keyInput('H', false),
                                      keyInput(VK_SHIFT, true), keyInput('H', true)};
    EXPECT_THAT(record(RecordingMode::Classic, input), ElementsAre(u"键盘:+h", u"键盘:z"));
}

INSTANTIATE_TEST_SUITE_P(Paths, Win32HookTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "LowLevel" : "Journal";
                         });

INSTANTIATE_TEST_SUITE_P(Paths, Win32RecordingTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "LowLevel" : "Journal";
                         });

INSTANTIATE_TEST_SUITE_P(Paths, Win32LowLevelHookTest, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool>&) { return "LowLevel"; });

}  // namespace
}  // namespace dolvane
