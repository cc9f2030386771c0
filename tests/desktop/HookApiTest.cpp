#include <gtest/gtest.h>
// After gtest: Xlib's None macro would break gtest's own None.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <thread>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ProbeHarness.h"
#include "VirtualKeys.h"
#include "X11HookApi.h"

namespace dolvane {
namespace {

struct KeyState {
    bool shift = false;
    bool leftShift = false;
    bool leftButton = false;
    bool operator==(const KeyState&) const = default;
};

// What the hook procedures saw. They are plain function pointers, so they report here.
struct Seen {
    std::vector<EVENTMSG> records;
    std::vector<KeyState> states;
    int cancels = 0;
    std::uintptr_t cancelRemoveFlag = 0;
    bool unhookOnFirstRecord = false;
    bool rearmOnCancel = false;
};

Seen* g_seen = nullptr;
X11HookApi* g_api = nullptr;
HookHandle g_journal = 0;

std::intptr_t journalProc(int code, std::uintptr_t, std::intptr_t lParam) {
    EXPECT_EQ(code, HC_ACTION);
    g_seen->records.push_back(*reinterpret_cast<const EVENTMSG*>(lParam));
    g_seen->states.push_back({g_api->GetAsyncKeyState(vk::kShift) != 0,
                              g_api->GetAsyncKeyState(vk::kLShift) != 0,
                              g_api->GetAsyncKeyState(vk::kLButton) != 0});
    if (g_seen->unhookOnFirstRecord) {
        g_seen->unhookOnFirstRecord = false;
        EXPECT_TRUE(g_api->UnhookWindowsHookEx(g_journal));
    }
    return 0;
}

std::intptr_t getMessageProc(int code, std::uintptr_t wParam, std::intptr_t lParam) {
    const auto& message = *reinterpret_cast<const HookMSG*>(lParam);
    if (message.message == WM_CANCELJOURNAL) {
        ++g_seen->cancels;
        g_seen->cancelRemoveFlag = wParam;
        if (g_seen->rearmOnCancel) {
            g_journal = g_api->SetWindowsHookEx(WH_JOURNALRECORD, journalProc);
        }
    }
    return 0;
}

// Where each test's input ends: the record of this move tells that all before it arrived.
constexpr int kEndX = 1201;
constexpr int kEndY = 1001;

struct Record {
    std::uint32_t message;
    std::uint32_t paramL;
    std::uint32_t paramH;
    bool operator==(const Record&) const = default;
};

void PrintTo(const Record& record, std::ostream* out) {
    *out << "{" << record.message << ", 0x" << std::hex << record.paramL << std::dec << ", "
         << record.paramH << "}";
}

class HookApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(probe::testDisplay().empty()) << "no X server to test with";
        std::string error;
        m_api = X11HookApi::create(probe::testDisplay().c_str(), error);
        ASSERT_TRUE(m_api) << error;
        m_inject = XOpenDisplay(probe::testDisplay().c_str());
        ASSERT_NE(m_inject, nullptr);
        g_seen = &m_seen;
        g_api = m_api.get();
        g_journal = m_api->SetWindowsHookEx(WH_JOURNALRECORD, journalProc);
        ASSERT_NE(g_journal, 0u) << m_api->lastError();
    }

    void TearDown() override {
        m_api.reset();
        if (m_inject) {
            XCloseDisplay(m_inject);
        }
        g_api = nullptr;
        g_seen = nullptr;
        g_journal = 0;
    }

    // Every injected event is synced. The X server itself now and then drops RECORD device
    // events when it handles several injected events at once (measured with a plain blocking
    // XRecordEnableContext too; far more often while another client selects pointer motion).
    // The capture still receives the records in bulk: nothing reads them meanwhile.
    void move(int x, int y) {
        XTestFakeMotionEvent(m_inject, -1, x, y, CurrentTime);
        XSync(m_inject, False);
    }
    void button(unsigned number, bool down) {
        XTestFakeButtonEvent(m_inject, number, down, CurrentTime);
        XSync(m_inject, False);
    }
    void key(KeySym keysym, bool down) {
        XTestFakeKeyEvent(m_inject, keycode(keysym), down, CurrentTime);
        XSync(m_inject, False);
    }
    std::uint32_t keycode(KeySym keysym) { return XKeysymToKeycode(m_inject, keysym); }

    // Runs the event loop as the program does: dispatch when the socket is readable and every
    // dispatchIntervalMs() unless that is -1. The time limit only stops a broken capture from
    // hanging the test.
    bool pumpUntil(const std::function<bool()>& done) {
        using std::chrono::steady_clock;
        const auto giveUp = steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - steady_clock::now());
            if (left.count() < 0) {
                return false;
            }
            const int interval = m_api->dispatchIntervalMs();
            const int wait = static_cast<int>(left.count()) + 1;
            pollfd socket{m_api->pollFd(), POLLIN, 0};
            poll(&socket, socket.fd >= 0 ? 1 : 0,
                 interval < 0 ? wait : std::min(interval, wait));
            m_api->dispatch();
        }
        return true;
    }

    // Ends the injected input with the end mark and returns the records before it.
    std::vector<Record> recordUntilEnd() {
        move(kEndX, kEndY);
        const Record end{WM_MOUSEMOVE, kEndX, kEndY};
        const bool ended = pumpUntil(
            [&] { return !m_seen.records.empty() && toRecord(m_seen.records.back()) == end; });
        EXPECT_TRUE(ended) << "the end mark never arrived";
        std::vector<Record> records;
        for (const EVENTMSG& message : m_seen.records) {
            records.push_back(toRecord(message));
        }
        if (ended) {
            records.pop_back();
        }
        return records;
    }

    void clearSeen() { m_seen = Seen{}; }

    static Record toRecord(const EVENTMSG& message) {
        return {message.message, message.paramL, message.paramH};
    }

    std::unique_ptr<X11HookApi> m_api;
    Display* m_inject = nullptr;
    Seen m_seen;
};

TEST_F(HookApiTest, MovesArriveAsRootPositionsInOrder) {
    const std::vector<std::pair<int, int>> points = {{10, 20}, {300, 400}, {1279, 1023}, {0, 0}};
    for (const auto& [x, y] : points) {
        move(x, y);
    }
    std::vector<Record> expected;
    for (const auto& [x, y] : points) {
        expected.push_back({WM_MOUSEMOVE, std::uint32_t(x), std::uint32_t(y)});
    }
    EXPECT_EQ(recordUntilEnd(), expected);
    for (std::size_t i = 1; i < m_seen.records.size(); ++i) {
        EXPECT_LE(m_seen.records[i - 1].time, m_seen.records[i].time) << "server time at " << i;
        EXPECT_EQ(m_seen.records[i].hwnd, 0u);
    }
}

// With XInput 2.1 no timer runs: on an otherwise idle desktop each single input event wakes
// the loop by itself until its record is delivered, a move after the pointer came to rest too.
TEST_F(HookApiTest, EachInputAloneWakesTheLoop) {
    ASSERT_EQ(m_api->dispatchIntervalMs(), -1);
    const auto rest = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
    const std::vector<std::pair<std::function<void()>, Record>> cases = {
        {[&] { move(40, 50); }, {WM_MOUSEMOVE, 40, 50}},
        {[&] { button(1, true); }, {WM_LBUTTONDOWN, 40, 50}},
        {[&] { button(1, false); }, {WM_LBUTTONUP, 40, 50}},
        {[&] { key(XK_a, true); }, {WM_KEYDOWN, 'A' | (keycode(XK_a) << 8), 0}},
        {[&] { key(XK_a, false); }, {WM_KEYUP, 'A' | (keycode(XK_a) << 8), 0}},
        {[&] { rest(); move(41, 52); }, {WM_MOUSEMOVE, 41, 52}},
    };
    for (const auto& [inject, expected] : cases) {
        m_seen.records.clear();
        inject();
        ASSERT_TRUE(pumpUntil([&] { return !m_seen.records.empty(); }))
            << "no record of message " << expected.message;
        ASSERT_EQ(m_seen.records.size(), 1u) << "message " << expected.message;
        EXPECT_EQ(toRecord(m_seen.records[0]), expected);
    }
}

TEST_F(HookApiTest, ButtonsGiveTheirMessagesAtTheCursor) {
    struct Case {
        unsigned button;
        std::uint32_t down;
        std::uint32_t up;
    };
    const Case cases[] = {{Button1, WM_LBUTTONDOWN, WM_LBUTTONUP},
                          {Button3, WM_RBUTTONDOWN, WM_RBUTTONUP},
                          {Button2, WM_MBUTTONDOWN, WM_MBUTTONUP}};
    std::vector<Record> expected;
    std::uint32_t x = 40;
    for (const Case& c : cases) {
        move(x, 50);
        button(c.button, true);
        button(c.button, false);
        expected.push_back({WM_MOUSEMOVE, x, 50});
        expected.push_back({c.down, x, 50});
        expected.push_back({c.up, x, 50});
        x += 10;
    }
    EXPECT_EQ(recordUntilEnd(), expected);
}

TEST_F(HookApiTest, AWheelNotchIsOneRecord) {
    move(70, 80);
    for (unsigned wheel : {4u, 5u}) {
        button(wheel, true);
        button(wheel, false);
    }
    const std::vector<Record> expected = {
        {WM_MOUSEMOVE, 70, 80}, {WM_MOUSEWHEEL, 70, 80}, {WM_MOUSEWHEEL, 70, 80}};
    EXPECT_EQ(recordUntilEnd(), expected);
}

TEST_F(HookApiTest, KeysGiveVirtualKeyAndKeycode) {
    struct Stroke {
        KeySym keysym;
        bool down;
    };
    struct Expected {
        std::uint32_t message;
        KeySym keysym;
        std::uint8_t virtualKey;
    };
    struct Case {
        const char* name;
        std::vector<Stroke> strokes;
        std::vector<Expected> records;
    };
    const Case cases[] = {
        {"a letter",
         {{XK_a, true}, {XK_a, false}},
         {{WM_KEYDOWN, XK_a, 0x41}, {WM_KEYUP, XK_a, 0x41}}},
        {"a letter under Alt",
         {{XK_Alt_L, true}, {XK_a, true}, {XK_a, false}, {XK_Alt_L, false}},
         {{WM_SYSKEYDOWN, XK_Alt_L, vk::kMenu},
          {WM_SYSKEYDOWN, XK_a, 0x41},
          {WM_SYSKEYUP, XK_a, 0x41},
          {WM_SYSKEYUP, XK_Alt_L, vk::kMenu}}},
        {"F10",
         {{XK_F10, true}, {XK_F10, false}},
         {{WM_SYSKEYDOWN, XK_F10, vk::kF10}, {WM_SYSKEYUP, XK_F10, vk::kF10}}},
        {"a letter under Shift",
         {{XK_Shift_L, true}, {XK_a, true}, {XK_a, false}, {XK_Shift_L, false}},
         {{WM_KEYDOWN, XK_Shift_L, vk::kShift},
          {WM_KEYDOWN, XK_a, 0x41},
          {WM_KEYUP, XK_a, 0x41},
          {WM_KEYUP, XK_Shift_L, vk::kShift}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearSeen();
        for (const Stroke& stroke : c.strokes) {
            key(stroke.keysym, stroke.down);
        }
        std::vector<Record> expected;
        for (const Expected& record : c.records) {
            ASSERT_NE(keycode(record.keysym), 0u) << XKeysymToString(record.keysym);
            expected.push_back(
                {record.message, record.virtualKey | keycode(record.keysym) << 8, 0});
        }
        EXPECT_EQ(recordUntilEnd(), expected);
    }
}

TEST_F(HookApiTest, KeyStateInsideTheProcedureIncludesTheRecord) {
    key(XK_Shift_L, true);
    key(XK_b, true);
    key(XK_b, false);
    key(XK_Shift_L, false);
    key(XK_c, true);
    key(XK_c, false);
    button(Button1, true);
    button(Button1, false);
    const auto records = recordUntilEnd();
    ASSERT_EQ(records.size(), 8u);
    const std::vector<KeyState> expected = {
        {true, true, false},   {true, true, false},   {true, true, false},  {false, false, false},
        {false, false, false}, {false, false, false}, {false, false, true}, {false, false, false},
    };
    m_seen.states.pop_back();
    EXPECT_EQ(m_seen.states, expected);
}

TEST_F(HookApiTest, FiveThousandMovesAllArriveInOrder) {
    constexpr int kMoves = 5000;
    std::vector<Record> expected;
    for (int i = 0; i < kMoves; ++i) {
        const int x = 1 + i % 1000;
        const int y = 1 + i / 1000;
        move(x, y);
        expected.push_back({WM_MOUSEMOVE, std::uint32_t(x), std::uint32_t(y)});
    }
    const auto records = recordUntilEnd();
    ASSERT_EQ(records.size(), expected.size());
    const auto [got, want] = std::mismatch(records.begin(), records.end(), expected.begin());
    EXPECT_TRUE(got == records.end()) << "move " << (got - records.begin()) << " differs";
}

TEST_F(HookApiTest, UnhookStopsTheRecordsAndASecondHookRecordsAgain) {
    for (int i = 0; i < 100; ++i) {
        move(100 + i, 100);
    }
    EXPECT_TRUE(m_api->UnhookWindowsHookEx(g_journal));
    EXPECT_EQ(m_api->pollFd(), -1);
    for (int i = 0; i < 10; ++i) {
        m_api->dispatch();
    }
    EXPECT_TRUE(m_seen.records.empty());
    EXPECT_FALSE(m_api->UnhookWindowsHookEx(g_journal)) << "a handle unhooks once";

    const HookHandle second = m_api->SetWindowsHookEx(WH_JOURNALRECORD, journalProc);
    ASSERT_NE(second, 0u) << m_api->lastError();
    EXPECT_NE(second, g_journal);
    g_journal = second;
    move(5, 6);
    const std::vector<Record> expected = {{WM_MOUSEMOVE, 5, 6}};
    EXPECT_EQ(recordUntilEnd(), expected);
}

TEST_F(HookApiTest, UnhookFromInsideTheProcedureStopsAtThatRecord) {
    m_seen.unhookOnFirstRecord = true;
    for (int i = 0; i < 50; ++i) {
        move(200 + i, 200);
    }
    ASSERT_TRUE(pumpUntil([&] { return m_api->pollFd() == -1; }));
    for (int i = 0; i < 10; ++i) {
        m_api->dispatch();
    }
    ASSERT_EQ(m_seen.records.size(), 1u);
    EXPECT_EQ(toRecord(m_seen.records[0]), (Record{WM_MOUSEMOVE, 200, 200}));
}

TEST_F(HookApiTest, ALostCaptureCancelsOnceAndReArmingRecordsAgain) {
    const HookHandle getMessage = m_api->SetWindowsHookEx(WH_GETMESSAGE, getMessageProc);
    ASSERT_NE(getMessage, 0u);
    m_seen.rearmOnCancel = true;
    const HookHandle lost = g_journal;

    m_api->breakDataConnectionForTest();
    ASSERT_TRUE(pumpUntil([&] { return m_seen.cancels > 0; }));
    EXPECT_EQ(m_seen.cancelRemoveFlag, PM_REMOVE);
    ASSERT_NE(g_journal, 0u) << m_api->lastError();
    EXPECT_NE(g_journal, lost);

    move(300, 301);
    button(Button1, true);
    button(Button1, false);
    const std::vector<Record> expected = {
        {WM_MOUSEMOVE, 300, 301}, {WM_LBUTTONDOWN, 300, 301}, {WM_LBUTTONUP, 300, 301}};
    EXPECT_EQ(recordUntilEnd(), expected);
    EXPECT_EQ(m_seen.cancels, 1);
    EXPECT_TRUE(m_api->UnhookWindowsHookEx(getMessage));
}

TEST_F(HookApiTest, OnlyItsOwnHandlesUnhook) {
    EXPECT_EQ(m_api->SetWindowsHookEx(7, journalProc), 0u);
    EXPECT_FALSE(m_api->UnhookWindowsHookEx(0));
    EXPECT_FALSE(m_api->UnhookWindowsHookEx(g_journal + 1000));
    const HookHandle getMessage = m_api->SetWindowsHookEx(WH_GETMESSAGE, getMessageProc);
    ASSERT_NE(getMessage, 0u);
    EXPECT_NE(getMessage, g_journal);
    EXPECT_TRUE(m_api->UnhookWindowsHookEx(getMessage));
    EXPECT_FALSE(m_api->UnhookWindowsHookEx(getMessage));
    EXPECT_NE(m_api->pollFd(), -1) << "the journal hook is still in";
    EXPECT_EQ(m_api->CallNextHookEx(g_journal, HC_ACTION, 0, 0), 0);
}

TEST(X11HookApiCreateTest, NamesTheDisplayItCannotOpen) {
    std::string error;
    EXPECT_EQ(X11HookApi::create(":4321", error), nullptr);
    EXPECT_EQ(error, "cannot open X display ':4321'");
}

}  // namespace
}  // namespace dolvane
