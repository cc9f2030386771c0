#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "FakeHookApi.h"
#include "FakeInputCapture.h"
#include "HookDecoder.h"
#include "SystemHook.h"
#include "VirtualKeys.h"
#include "Win32InputCapture.h"

namespace dolvane {
namespace {

using ::testing::ElementsAre;

// Answers key-state queries from a set of keys that are down, and notes the order of queries.
struct KeyStates {
    std::vector<int> down;
    std::vector<int> asked;
    KeyStateQuery query() {
        return [this](int key) -> std::int16_t {
            asked.push_back(key);
            return std::find(down.begin(), down.end(), key) != down.end() ? -32768 : 0;
        };
    }
};

TEST(HookDecoder, MessageTable) {
    struct Case {
        std::uint32_t message, paramL, paramH;
        std::vector<int> down;
        HookEvent event;
        std::int16_t button, shift, keyCode;
        float x, y;
        bool writeBack;
        std::vector<int> asked;
    };
    const std::vector<int> mods = {vk::kShift, vk::kControl, vk::kMenu};
    const std::vector<int> all = {vk::kLButton, vk::kRButton, vk::kMButton,
                                  vk::kShift,   vk::kControl, vk::kMenu};
    const std::vector<Case> cases = {
        {WM_KEYDOWN, 65 | (30 << 8), 0, {}, HookEvent::KeyDown, 0, 0, 65, 0, 0, true, mods},
        {WM_KEYUP,
         0x0D | 0xABCD00,
         0,
         {vk::kShift, vk::kMenu},
         HookEvent::KeyUp,
         0,
         5,
         13,
         0,
         0,
         true,
         mods},
        {WM_MOUSEMOVE,
         512,
         384,
         {vk::kLButton, vk::kRButton, vk::kShift, vk::kMenu},
         HookEvent::MouseMove,
         3,
         5,
         0,
         512,
         384,
         false,
         all},
        {WM_MOUSEMOVE,
         static_cast<std::uint32_t>(-200),
         150,
         {},
         HookEvent::MouseMove,
         0,
         0,
         0,
         -200,
         150,
         false,
         all},
        {WM_LBUTTONDOWN, 1, 2, {}, HookEvent::MouseDown, 1, 0, 0, 1, 2, false, mods},
        {WM_RBUTTONUP,
         300,
         400,
         {vk::kControl},
         HookEvent::MouseUp,
         2,
         2,
         0,
         300,
         400,
         false,
         mods},
        {WM_MBUTTONDOWN, 0, 0, {}, HookEvent::MouseDown, 4, 0, 0, 0, 0, false, mods},
        {WM_MBUTTONUP, 0, 0, {}, HookEvent::MouseUp, 4, 0, 0, 0, 0, false, mods},
        {WM_RBUTTONDOWN, 0, 0, {}, HookEvent::MouseDown, 2, 0, 0, 0, 0, false, mods},
        {WM_LBUTTONUP, 0, 0, {}, HookEvent::MouseUp, 1, 0, 0, 0, 0, false, mods},
        {WM_SYSKEYDOWN, 18, 0, {vk::kMenu}, HookEvent::None, 0, 0, 18, 0, 0, true, {}},
        {WM_SYSKEYUP, 18, 0, {}, HookEvent::None, 0, 0, 18, 0, 0, true, {}},
        {WM_SYSKEYUP, 9, 0, {vk::kMenu}, HookEvent::SystemKeyUp, 0, 0, 9, 0, 0, true, {}},
        {WM_SYSKEYDOWN, 0x79, 0, {}, HookEvent::SystemKeyDown, 0, 0, 0x79, 0, 0, true, {}},
        {WM_MOUSEWHEEL, 1, 2, {}, HookEvent::None, 0, 0, 0, 0, 0, false, {}},
        {999, 1, 2, {}, HookEvent::None, 0, 0, 0, 0, 0, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "message " << c.message);
        KeyStates keys{c.down, {}};
        const DecodedRecord d =
            decodeHookRecord({c.message, c.paramL, c.paramH, 7, 9}, keys.query());
        EXPECT_EQ(d.event, c.event);
        EXPECT_EQ(d.button, c.button);
        EXPECT_EQ(d.shift, c.shift);
        EXPECT_EQ(d.keyCode, c.keyCode);
        EXPECT_EQ(d.x, c.x);
        EXPECT_EQ(d.y, c.y);
        EXPECT_EQ(d.writeBack, c.writeBack);
        EXPECT_EQ(keys.asked, c.asked);
    }
}

TEST(HookDecoder, WriteBackReplacesOnlyTheLowByte) {
    const EVENTMSG record{WM_KEYDOWN, 0xFFFF1E41u, 5, 6, 7};
    const EVENTMSG same = writeBackRecord(record, 0x41);
    EXPECT_EQ(std::memcmp(&same, &record, sizeof record), 0);
    const EVENTMSG changed = writeBackRecord(record, 66);
    EXPECT_EQ(changed.paramL, 0xFFFF1E42u);
    EXPECT_EQ(changed.time, 6u);
}

class SystemHookTest : public ::testing::Test {
  protected:
    testing::FakeHookApi api;
    void SetUp() override { HookModule::setHookApi(&api); }
    void TearDown() override {
        HookModule::journalHook = 0;
        HookModule::getMessageHook = 0;
        HookModule::hookObject.reset();
        HookModule::setHookApi(nullptr);
    }
};

TEST_F(SystemHookTest, SetHookInstallsWhatIsMissingAndRemoveHookTakesBothOut) {
    auto sh = SystemHook::create();
    EXPECT_TRUE(sh->installHooks());
    EXPECT_TRUE(sh->installHooks());
    EXPECT_THAT(api.calls, ElementsAre("set 0", "set 3"));
    EXPECT_EQ(HookModule::journalHook, 101u);
    EXPECT_EQ(HookModule::getMessageHook, 102u);
    sh->removeHooks();
    EXPECT_EQ(HookModule::journalHook, 0u);
    EXPECT_EQ(HookModule::getMessageHook, 0u);
    EXPECT_TRUE(api.installed.empty());
    api.calls.clear();
    sh->installHooks();
    EXPECT_THAT(api.calls, ElementsAre("set 0", "set 3"));

    api.refuseJournal = true;
    sh->removeHooks();
    EXPECT_TRUE(sh->installHooks());
    EXPECT_EQ(HookModule::journalHook, 0u);
    EXPECT_NE(HookModule::getMessageHook, 0u);
}

TEST_F(SystemHookTest, JournalRecordsRaiseEventsAndKeyCodesGoBackToTheChain) {
    auto sh = SystemHook::create();
    std::vector<std::string> seen;
    sh->keyDown = [&](std::int16_t& key, std::int16_t& shift) {
        seen.push_back("down " + std::to_string(key) + " " + std::to_string(shift));
        key = 66;
    };
    sh->mouseUp = [&](std::int16_t& b, std::int16_t& s, float& x, float& y) {
        seen.push_back("up " + std::to_string(b) + " " + std::to_string(s) + " " +
                       std::to_string(int(x)) + "," + std::to_string(int(y)));
        x = 0;  // only a key code change goes back
    };
    sh->installHooks();
    api.keys[vk::kControl] = -32768;
    EVENTMSG key{WM_KEYDOWN, 65 | (30 << 8) | 0x55000000u, 0, 1, 2};
    EXPECT_EQ(api.journal(key), 0);
    EXPECT_EQ(key.paramL, 66u | (30 << 8) | 0x55000000u);
    EVENTMSG up{WM_RBUTTONUP, 300, 400, 1, 2};
    api.journal(up);
    EXPECT_EQ(up.paramL, 300u);
    // Alt's own system-key records raise nothing and go back exactly as they came.
    for (std::uint32_t message : {WM_SYSKEYDOWN, WM_SYSKEYUP}) {
        EVENTMSG alt{message, 18 | (56 << 8) | 0x20000000u, 0, 1, 2};
        const EVENTMSG before = alt;
        api.journal(alt);
        EXPECT_EQ(std::memcmp(&alt, &before, sizeof alt), 0);
    }
    EXPECT_THAT(seen, ElementsAre("down 65 2", "up 2 2 300,400"));
    // Each call went on to the rest of the chain.
    EXPECT_THAT(api.calls, ::testing::Contains("next 101 0"));

    api.calls.clear();
    EXPECT_EQ(api.journal(key, -1), 42);
    EXPECT_THAT(api.calls, ElementsAre("next 101 -1"));
    EXPECT_EQ(seen.size(), 2u);
    // A call without a record is passed over.
    api.proc(WH_JOURNALRECORD)(HC_ACTION, 0, 0);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(SystemHookTest, CancellationReArmsOnceWhenTheMessageIsRemoved) {
    auto sh = SystemHook::create();
    sh->installHooks();
    const HookHandle getMessage = HookModule::getMessageHook;
    api.cancel(0);
    EXPECT_EQ(HookModule::journalHook, 101u);
    api.cancel(PM_REMOVE);
    EXPECT_EQ(HookModule::journalHook, 103u);
    EXPECT_EQ(HookModule::getMessageHook, getMessage);
}

TEST_F(SystemHookTest, DestroyingTheInstanceRemovesItsHooksAndItsEvents) {
    auto sh = SystemHook::create();
    int moves = 0;
    sh->mouseMove = [&](std::int16_t&, std::int16_t&, float&, float&) { ++moves; };
    sh->installHooks();
    HookProc journal = api.proc(WH_JOURNALRECORD);
    sh.reset();
    EXPECT_TRUE(api.installed.empty());
    EXPECT_EQ(HookModule::journalHook, 0u);
    EVENTMSG move{WM_MOUSEMOVE, 1, 2, 0, 0};
    journal(HC_ACTION, 0, reinterpret_cast<std::intptr_t>(&move));
    EXPECT_EQ(moves, 0);

    api.calls.clear();
    SystemHook::create().reset();
    EXPECT_TRUE(api.calls.empty()) << "nothing installed, nothing removed";
}

TEST_F(SystemHookTest, AReceiverMayReleaseTheLastReferenceDuringItsEvent) {
    auto sh = SystemHook::create();
    int moves = 0;
    sh->mouseMove = [&](std::int16_t&, std::int16_t&, float&, float&) {
        ++moves;
        sh.reset();
    };
    sh->installHooks();
    EVENTMSG move{WM_MOUSEMOVE, 1, 2, 0, 0};
    api.journal(move);
    EXPECT_EQ(moves, 1);
    EXPECT_TRUE(api.installed.empty());
}

class Win32InputCaptureTest : public ::testing::Test {
  protected:
    testing::FakeHookApi api;
    Win32InputCapture capture{api};
    std::vector<InputEvent> events;
    int losses = 0;

    void TearDown() override {
        capture.stop();
        HookModule::journalHook = 0;
        HookModule::getMessageHook = 0;
        HookModule::hookObject.reset();
    }
    bool start(std::string& error) {
        return capture.start([this](const InputEvent& event) { events.push_back(event); },
                             [this] { ++losses; }, error);
    }
    void start() {
        std::string error;
        ASSERT_TRUE(start(error)) << error;
    }
};

InputEvent expect(InputEvent::Kind kind, std::uint32_t time, std::uint8_t modifiers = 0) {
    InputEvent event;
    event.kind = kind;
    event.timeMs = time;
    event.modifiers = modifiers;
    return event;
}

// Each record becomes one event, with the key states the system gives while it is handled, and
// goes back to the chain as it came.
TEST_F(Win32InputCaptureTest, EachRecordBecomesOneEventWithTheKeyStatesOfItsHandling) {
    start();
    EXPECT_TRUE(capture.running());
    using Kind = InputEvent::Kind;
    auto at = [](InputEvent event, Point p) {
        event.position = p;
        return event;
    };
    auto withButton = [](InputEvent event, MouseButton button) {
        event.button = button;
        return event;
    };
    auto withKey = [](InputEvent event, Key key, bool system) {
        event.key = key;
        event.systemKey = system;
        return event;
    };
    auto wheel = [](InputEvent event, WheelAxis axis, std::int32_t delta) {
        event.axis = axis;
        event.wheelDelta = delta;
        return event;
    };
    InputEvent held = at(expect(Kind::Move, 7, InputEvent::kShift), {512, 384});
    held.buttons = InputEvent::kLeft | InputEvent::kMiddle;
    struct Case {
        EVENTMSG record;
        std::vector<int> down;
        std::vector<InputEvent> events;
    };
    const auto minus = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
    const std::vector<Case> cases = {
        {{WM_MOUSEMOVE, 512, 384, 7, 0}, {vk::kLButton, vk::kMButton, vk::kShift}, {held}},
        {{WM_MOUSEMOVE, minus(-200), 150, 8, 0}, {}, {at(expect(Kind::Move, 8), {-200, 150})}},
        {{WM_RBUTTONDOWN, 300, 400, 9, 0},
         {vk::kControl},
         {withButton(at(expect(Kind::ButtonDown, 9, InputEvent::kCtrl), {300, 400}),
                     MouseButton::Right)}},
        {{WM_MBUTTONUP, 1, 2, 10, 0},
         {},
         {withButton(at(expect(Kind::ButtonUp, 10), {1, 2}), MouseButton::Middle)}},
        {{WM_KEYDOWN, 'A' | (30 << 8), 0, 11, 0},
         {vk::kShift},
         {withKey(expect(Kind::KeyDown, 11, InputEvent::kShift), 'A', false)}},
        {{WM_SYSKEYDOWN, vk::kMenu | (56 << 8), 0, 12, 0},
         {vk::kMenu},
         {withKey(expect(Kind::KeyDown, 12, InputEvent::kAlt), vk::kMenu, true)}},
        {{WM_SYSKEYUP, 'X', 0, 13, 0},
         {vk::kMenu},
         {withKey(expect(Kind::KeyUp, 13, InputEvent::kAlt), 'X', true)}},
        {{WM_SYSKEYDOWN, vk::kF10, 0, 14, 0},
         {},
         {withKey(expect(Kind::KeyDown, 14), vk::kF10, true)}},
        {{WM_MOUSEWHEEL, 5, 6, 15, minus(-240)},
         {vk::kControl},
         {wheel(at(expect(Kind::Wheel, 15, InputEvent::kCtrl), {5, 6}), WheelAxis::Vertical,
                -240)}},
        {{WM_MOUSEHWHEEL, 5, 6, 16, 120},
         {},
         {wheel(at(expect(Kind::Wheel, 16), {5, 6}), WheelAxis::Horizontal, 120)}},
        // The journal hook's wheel records carry no distance: nothing to report.
        {{WM_MOUSEWHEEL, 5, 6, 17, 0}, {}, {}},
        {{999, 5, 6, 18, 0}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "message " << c.record.message);
        events.clear();
        api.keys.clear();
        for (int key : c.down) {
            api.keys[key] = -32768;
        }
        EVENTMSG record = c.record;
        api.journal(record);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(std::memcmp(&record, &c.record, sizeof record), 0);
    }
}

TEST_F(Win32InputCaptureTest, ACaptureThatCannotStartSaysWhyAndLeavesNothingInstalled) {
    api.refuseJournal = true;
    std::string error;
    EXPECT_FALSE(start(error));
    EXPECT_EQ(error, "refused");
    EXPECT_FALSE(capture.running());
    EXPECT_TRUE(api.installed.empty());
}

TEST_F(Win32InputCaptureTest, ACancellationReArmsAndOnlyOneThatCannotIsALoss) {
    start();
    api.cancel(PM_REMOVE);
    EXPECT_TRUE(capture.running());
    EXPECT_EQ(losses, 0);
    EVENTMSG move{WM_MOUSEMOVE, 1, 2, 3, 0};
    api.journal(move);
    EXPECT_EQ(events.size(), 1u);

    api.refuseJournal = true;
    api.cancel(PM_REMOVE);
    EXPECT_FALSE(capture.running());
    EXPECT_EQ(losses, 1);

    // A later start installs it again.
    api.refuseJournal = false;
    start();
    EXPECT_TRUE(capture.running());
    api.journal(move);
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(Win32InputCaptureTest, HandlersMayStopTheCaptureAndAStartReplacesThem) {
    start();
    std::vector<InputEvent> second;
    std::string error;
    ASSERT_TRUE(capture.start(
        [&](const InputEvent& event) {
            second.push_back(event);
            capture.stop();
        },
        {}, error));
    EXPECT_EQ(std::count(api.calls.begin(), api.calls.end(), "set 0"), 1)
        << "a running capture keeps its hook";
    const HookProc journal = api.proc(WH_JOURNALRECORD);
    EVENTMSG move{WM_MOUSEMOVE, 1, 2, 3, 0};
    api.journal(move);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(second.size(), 1u);
    EXPECT_FALSE(capture.running());
    EXPECT_TRUE(api.installed.empty());
    journal(HC_ACTION, 0, reinterpret_cast<std::intptr_t>(&move));
    EXPECT_EQ(second.size(), 1u);
}

}  // namespace
}  // namespace dolvane
