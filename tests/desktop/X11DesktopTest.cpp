// The X11 backend against a real Xvfb: what it injects is read back by an xprobe window
// (motion, buttons, keys with their keysyms, modifier state and text), and the server's own
// key, button and keymap state is checked on a connection of the test.

#include "X11Desktop.h"

// GoogleTest and the program's headers before Xlib: Xlib's macros (None, Bool) break
// GoogleTest's templates and the program's enumerators of those names.
// clang-format off
#include <gtest/gtest.h>
#include "Keystrokes.h"
#include "LineList.h"
#include "Player.h"
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
// clang-format on
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "ProbeHarness.h"
#include "ReleaseDeadline.h"
#include "SleepingEventPump.h"
#include "VirtualKeys.h"
#include "XClient.h"

namespace dolvane {
namespace {

using probe::Probe;
using probe::ProbeEvent;
using Kind = ProbeEvent::Kind;

constexpr int kArrivalTimeoutMs = 10000;

struct CoreKeymap {
    int minCode = 0, maxCode = 0, perCode = 0;
    std::vector<KeySym> syms;
    bool operator==(const CoreKeymap&) const = default;
};

CoreKeymap keymapOf(Display* display) {
    CoreKeymap map;
    XDisplayKeycodes(display, &map.minCode, &map.maxCode);
    KeySym* raw = XGetKeyboardMapping(display, KeyCode(map.minCode), map.maxCode - map.minCode + 1,
                                      &map.perCode);
    map.syms.assign(raw, raw + (map.maxCode - map.minCode + 1) * map.perCode);
    XFree(raw);
    return map;
}

KeySequence Parse(std::u16string_view text) {
    auto parsed = parseKeystrokes(text);
    EXPECT_TRUE(parsed.keys.has_value()) << parsed.error;
    return parsed.keys.value_or(KeySequence{});
}

std::vector<ProbeEvent> OfKinds(const std::vector<ProbeEvent>& events,
                                std::initializer_list<Kind> kinds) {
    std::vector<ProbeEvent> out;
    for (const auto& e : events) {
        if (std::find(kinds.begin(), kinds.end(), e.kind) != kinds.end()) {
            out.push_back(e);
        }
    }
    return out;
}

// Switches the server's keyboard layout with setxkbmap; back to "us" on destruction.
class Layout {
  public:
    Layout(const std::string& display, const std::string& layout) : m_display(display) {
        m_ok = run(layout);
    }
    ~Layout() { run("us"); }
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;
    bool ok() const { return m_ok; }

  private:
    bool run(const std::string& layout) {
        const pid_t pid = probe::spawnProgram({"setxkbmap", layout}, m_display, -1);
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }
    std::string m_display;
    bool m_ok = false;
};

// Leaves only `spare` keycodes without keysyms, as a keymap that uses nearly every keycode
// does, by giving the others a private-use keysym each; clears them again on destruction.
class SpareKeycodeLimit {
  public:
    SpareKeycodeLimit(Display* display, std::size_t spare) : m_display(display) {
        const CoreKeymap map = keymapOf(display);
        for (int code = map.minCode; code <= map.maxCode; ++code) {
            const auto row = map.syms.begin() + (code - map.minCode) * map.perCode;
            if (std::all_of(row, row + map.perCode, [](KeySym s) { return s == NoSymbol; })) {
                if (spare > 0) {
                    --spare;
                } else {
                    m_filled.push_back(code);
                }
            }
        }
        for (std::size_t i = 0; i < m_filled.size(); ++i) {
            KeySym sym = 0x100E000 + KeySym(i);
            XChangeKeyboardMapping(display, m_filled[i], 1, &sym, 1);
        }
        XSync(display, False);
    }
    ~SpareKeycodeLimit() {
        for (int code : m_filled) {
            KeySym sym = NoSymbol;
            XChangeKeyboardMapping(m_display, code, 1, &sym, 1);
        }
        XSync(m_display, False);
    }

  private:
    Display* m_display;
    std::vector<int> m_filled;
};

class X11DesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_displayName = probe::testDisplay();
        ASSERT_FALSE(m_displayName.empty()) << "no X server for the desktop tests";
        m_check = XOpenDisplay(m_displayName.c_str());
        ASSERT_NE(m_check, nullptr) << m_displayName;
        std::string error;
        m_desktop = X11Desktop::open(m_displayName.c_str(), error);
        ASSERT_TRUE(m_desktop) << error;
        m_probe = Probe::start(probe::xprobePath(), m_displayName, error);
        ASSERT_TRUE(m_probe) << error;
        m_keymapBefore = keymapOf(m_check);
        ASSERT_TRUE(sync());
        m_probe->clear();
    }

    void TearDown() override {
        m_probe.reset();
        m_desktop.reset();
        if (m_check != nullptr) {
            XCloseDisplay(m_check);
        }
    }

    // Waits until everything `desktop` sent so far has reached the probe: the events of one
    // connection arrive in order, so a move to a point of its own, once seen, comes last.
    bool sync(X11Desktop* desktop = nullptr) {
        X11Desktop& d = desktop ? *desktop : *m_desktop;
        const std::optional<Point> now = d.pointerPosition();
        ++m_marker;
        Point mark{1100 + m_marker % 150, 900 + m_marker % 100};
        if (mark == now) {
            mark.x -= 1;
        }
        d.moveTo(mark);
        const bool seen = m_probe->waitUntil(
            [&](const std::vector<ProbeEvent>& events) {
                return std::any_of(events.begin(), events.end(), [&](const ProbeEvent& e) {
                    return e.kind == Kind::Motion && e.x == mark.x && e.y == mark.y;
                });
            },
            kArrivalTimeoutMs);
        return seen;
    }

    // Every key and button of the server is up, once it has handled all that `desktop` (the
    // fixture's unless given) sent: its injection is only flushed, not waited for.
    void expectNothingDown(X11Desktop* desktop = nullptr) {
        XSync((desktop ? *desktop : *m_desktop).display(), False);
        char keys[32];
        XQueryKeymap(m_check, keys);
        std::vector<int> down;
        for (int code = 0; code < 256; ++code) {
            if ((keys[code / 8] >> (code % 8)) & 1) {
                down.push_back(code);
            }
        }
        EXPECT_TRUE(down.empty()) << "keycode " << down.front() << " is down";
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(m_check, DefaultRootWindow(m_check), &root, &child, &rx, &ry, &wx, &wy,
                      &mask);
        EXPECT_EQ(mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask), 0u);
    }

    // What the probe received, for failure messages.
    std::string received() {
        std::string lines;
        for (const auto& e : m_probe->events()) {
            lines += "\n  " + e.line;
        }
        return lines;
    }

    std::string m_displayName;
    Display* m_check = nullptr;
    std::unique_ptr<X11Desktop> m_desktop;
    std::unique_ptr<Probe> m_probe;
    CoreKeymap m_keymapBefore;
    int m_marker = 0;
};

TEST_F(X11DesktopTest, CursorMovesArriveAndReadBackAtOnce) {
    const Point points[] = {{10, 20}, {1279, 0}, {0, 1023}, {640, 480}, {641, 480}};
    for (const Point& p : points) {
        ASSERT_TRUE(m_desktop->moveTo(p));
        // The same connection: the query sees the move without any wait.
        EXPECT_EQ(m_desktop->pointerPosition(), p);
    }
    ASSERT_TRUE(sync());
    const auto motions = OfKinds(m_probe->events(), {Kind::Motion});
    ASSERT_GE(motions.size(), std::size(points));
    for (std::size_t i = 0; i < std::size(points); ++i) {
        EXPECT_EQ(motions[i].x, points[i].x) << i;
        EXPECT_EQ(motions[i].y, points[i].y) << i;
    }
}

TEST_F(X11DesktopTest, FarCoordinatesLandOnTheNearestEdge) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    // 40000 and 70000 would wrap in the request's 16-bit fields to -25536 and 4464.
    const std::pair<Point, Point> cases[] = {
        {{5000, -7}, {1279, 0}},        {{40000, 40000}, {1279, 1023}},
        {{70000, 65536}, {1279, 1023}}, {{kMax, kMax}, {1279, 1023}},
        {{kMin, 500}, {0, 500}},        {{-40000, kMax}, {0, 1023}},
    };
    for (const auto& [asked, landed] : cases) {
        ASSERT_TRUE(m_desktop->moveTo(asked));
        EXPECT_EQ(m_desktop->pointerPosition(), landed) << asked.x << "," << asked.y;
    }
}

// A stop signal that lands after the player's last look and before its wait begins must still
// end the wait: the handler's pipe is watched by the wait itself.
TEST(SleepingEventPumpTest, AWaitEndsAtOnceWhenTheSignalPipeHasSomething) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    SleepingEventPump pump;
    pump.watchSignals(fds[0]);
    ASSERT_EQ(write(fds[1], "", 1), 1);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowNs = std::uint64_t(now.tv_sec) * 1'000'000'000u + now.tv_nsec;
    const auto start = std::chrono::steady_clock::now();
    pump.pumpUntil(nowNs + 20'000'000'000u, nowNs);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    close(fds[0]);
    close(fds[1]);
}

TEST_F(X11DesktopTest, PlayedClicksArriveAsPressAndReleaseAtTheCursor) {
    SleepingEventPump pump;
    ScriptPlayer player(*m_desktop, pump);
    VectorLineList lines({u"坐标:300-400", u"鼠标:左键", u"坐标:500-600", u"鼠标:右键"});
    player.run(lines);
    ASSERT_TRUE(sync());
    const auto buttons = OfKinds(m_probe->events(), {Kind::Press, Kind::Release});
    ASSERT_EQ(buttons.size(), 4u);
    const struct {
        Kind kind;
        unsigned button;
        int x, y;
    } expected[] = {{Kind::Press, 1, 300, 400},
                    {Kind::Release, 1, 300, 400},
                    {Kind::Press, 3, 500, 600},
                    {Kind::Release, 3, 500, 600}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(buttons[i].kind, expected[i].kind) << buttons[i].line;
        EXPECT_EQ(buttons[i].button, expected[i].button) << buttons[i].line;
        EXPECT_EQ(buttons[i].x, expected[i].x) << buttons[i].line;
        EXPECT_EQ(buttons[i].y, expected[i].y) << buttons[i].line;
    }
    expectNothingDown();
}

TEST_F(X11DesktopTest, HeldButtonsShowInTheKeyStateUntilReleaseAll) {
    m_desktop->moveTo({200, 200});
    for (const MouseButton button : {MouseButton::Left, MouseButton::Right, MouseButton::Middle}) {
        EXPECT_TRUE(m_desktop->pressButton(button));
    }
    for (const Key button : {vk::kLButton, vk::kRButton, vk::kMButton}) {
        EXPECT_TRUE(m_desktop->keyState(button).down) << int(button);
    }
    m_desktop->releaseAll();
    for (const Key button : {vk::kLButton, vk::kRButton, vk::kMButton}) {
        EXPECT_FALSE(m_desktop->keyState(button).down) << int(button);
    }
    expectNothingDown();
    ASSERT_TRUE(sync());
    const auto buttons = OfKinds(m_probe->events(), {Kind::Press, Kind::Release});
    std::vector<std::pair<Kind, unsigned>> got;
    for (const auto& b : buttons) {
        got.emplace_back(b.kind, b.button);
    }
    const std::vector<std::pair<Kind, unsigned>> expected{{Kind::Press, 1},   {Kind::Press, 3},
                                                          {Kind::Press, 2},   {Kind::Release, 2},
                                                          {Kind::Release, 3}, {Kind::Release, 1}};
    EXPECT_EQ(got, expected);
}

TEST_F(X11DesktopTest, WheelNotchesArriveAsClicksOfTheirAxisAndDirection) {
    m_desktop->moveTo({300, 300});
    const struct {
        WheelAxis axis;
        std::int32_t notches;
        unsigned button;
    } cases[] = {
        {WheelAxis::Vertical, 2, 4},    {WheelAxis::Vertical, -1, 5}, {WheelAxis::Horizontal, 3, 7},
        {WheelAxis::Horizontal, -2, 6}, {WheelAxis::Vertical, 0, 4},
    };
    for (const auto& c : cases) {
        m_probe->clear();
        EXPECT_TRUE(m_desktop->turnWheel(c.axis, c.notches));
        ASSERT_TRUE(sync());
        std::vector<std::pair<Kind, unsigned>> got;
        for (const auto& b : OfKinds(m_probe->events(), {Kind::Press, Kind::Release})) {
            got.emplace_back(b.kind, b.button);
        }
        std::vector<std::pair<Kind, unsigned>> expected;
        for (std::int32_t i = 0; i < std::abs(c.notches); ++i) {
            expected.emplace_back(Kind::Press, c.button);
            expected.emplace_back(Kind::Release, c.button);
        }
        EXPECT_EQ(got, expected) << c.notches << " notches on axis " << int(c.axis);
    }
    expectNothingDown();
}

TEST_F(X11DesktopTest, AHeldKeyStaysDownThroughTypingUntilReleased) {
    ASSERT_TRUE(m_desktop->holdKey(vk::kShift));
    EXPECT_TRUE(m_desktop->typeKeys(Parse(u"{TAB}x")));
    EXPECT_TRUE(m_desktop->keyState(vk::kShift).down);
    EXPECT_TRUE(m_desktop->releaseKey(vk::kShift));
    EXPECT_FALSE(m_desktop->keyState(vk::kShift).down);
    // Only the keymap's own keys are held: F13 is not on Xvfb's.
    EXPECT_FALSE(m_desktop->holdKey(vk::kF1 + 12));
    // A key left held goes up with everything else.
    ASSERT_TRUE(m_desktop->holdKey(vk::kControl));
    EXPECT_TRUE(m_desktop->keyState(vk::kControl).down);
    m_desktop->releaseAll();
    expectNothingDown();
}

TEST_F(X11DesktopTest, DestroyingTheDesktopReleasesWhatItHolds) {
    std::string error;
    auto other = X11Desktop::open(m_displayName.c_str(), error);
    ASSERT_TRUE(other) << error;
    other->pressButton(MouseButton::Right);
    EXPECT_TRUE(other->keyState(vk::kRButton).down);
    other.reset();
    expectNothingDown();
}

TEST_F(X11DesktopTest, TypesEveryCharacterAsItselfOnEveryLayout) {
    // Layouts that move symbols (de: @ on AltGr+Q, y and z swapped; fr: digits shifted) and
    // one without Latin letters (ru: capitals too), switched while the desktop is open.
    const std::u16string texts[] = {
        u"yz@# Hello, World! 123 <>|\\{{}[{}}{]}?/:;'\"_=",
        u"{~}!@#${%}{^}&*{(}{)}_{+}{{}{}}|:\"<>?",
        u"`1234567890-=qwertyuiop[]\\asdfghjkl;'zxcvbnm,./ ",
        u"ABCDEFGHIJKLMNOPQRSTUVWXYZ äöüß é ÀÇ",
    };
    const std::string expected[] = {
        "yz@# Hello, World! 123 <>|\\{[}]?/:;'\"_=",
        "~!@#$%^&*()_+{}|:\"<>?",
        "`1234567890-=qwertyuiop[]\\asdfghjkl;'zxcvbnm,./ ",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ äöüß é ÀÇ",
    };
    for (const char* layoutName : {"us", "de", "fr", "ru"}) {
        SCOPED_TRACE(layoutName);
        Layout layout(m_displayName, layoutName);
        ASSERT_TRUE(layout.ok()) << "setxkbmap " << layoutName;
        for (std::size_t i = 0; i < std::size(texts); ++i) {
            m_probe->clear();
            EXPECT_TRUE(m_desktop->typeKeys(Parse(texts[i])));
            expectNothingDown();
            ASSERT_TRUE(sync());
            EXPECT_EQ(probe::typedText(m_probe->events()), expected[i]) << received();
        }
        if (std::string(layoutName) == "ru") {
            m_probe->clear();
            EXPECT_TRUE(m_desktop->typeKeys(Parse(u"Привет, Мир! ЖжЁё")));
            ASSERT_TRUE(sync());
            EXPECT_EQ(probe::typedText(m_probe->events()), "Привет, Мир! ЖжЁё") << received();
        }
    }
}

TEST_F(X11DesktopTest, TypesOnTheLayoutOfTheCurrentGroup) {
    // Two groups: characters of either are typed, and the group in use stays as it was.
    Layout layout(m_displayName, "us,ru");
    ASSERT_TRUE(layout.ok());
    EXPECT_TRUE(m_desktop->typeKeys(Parse(u"Hi Мир!")));
    ASSERT_TRUE(sync());
    EXPECT_EQ(probe::typedText(m_probe->events()), "Hi Мир!") << received();
    XkbStateRec state{};
    XkbGetState(m_check, XkbUseCoreKbd, &state);
    EXPECT_EQ(state.locked_group, 0);
}

TEST_F(X11DesktopTest, UnmappedCharactersKeepTheirBindingsUntilTheDesktopIsIdle) {
    const std::u16string texts[] = {u"中文测试", u"é€ñü Ωж😀", u"a中b文c中d", u"中"};
    const std::string expected[] = {"中文测试", "é€ñü Ωж😀", "a中b文c中d", "中"};
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        m_probe->clear();
        EXPECT_TRUE(m_desktop->typeKeys(Parse(texts[i])));
        expectNothingDown();
        ASSERT_TRUE(sync());
        EXPECT_EQ(probe::typedText(m_probe->events()), expected[i]) << received();
    }
    // A receiver may still be reading: the bindings stay, and 中 reused the key it had.
    EXPECT_NE(keymapOf(m_check), m_keymapBefore);
    std::vector<unsigned> keysOf中;
    for (const auto& e : OfKinds(m_probe->events(), {Kind::KeyDown})) {
        keysOf中.push_back(e.keycode);
    }
    m_probe->clear();
    EXPECT_TRUE(m_desktop->typeKeys(Parse(u"中")));
    const auto typedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(sync());
    const auto again = OfKinds(m_probe->events(), {Kind::KeyDown});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].keycode, keysOf中.at(0));
    // Tidying up restores the keymap exactly, once the desktop was idle for the hold; reading
    // the clock, however late, changes nothing.
    const auto deadline = typedAt + std::chrono::milliseconds(X11Desktop::kBindingHoldMs + 5000);
    for (;;) {
        m_desktop->nowNs();
        ASSERT_NE(keymapOf(m_check), m_keymapBefore) << "reading the clock restored the keymap";
        m_desktop->tidyUp();
        if (keymapOf(m_check) == m_keymapBefore) {
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never restored";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - typedAt,
              std::chrono::milliseconds(X11Desktop::kBindingHoldMs - 100));
}

TEST_F(X11DesktopTest, DestroyingTheDesktopRestoresItsBindings) {
    std::string error;
    auto other = X11Desktop::open(m_displayName.c_str(), error);
    ASSERT_TRUE(other) << error;
    EXPECT_TRUE(other->typeKeys(Parse(u"键盘{F13}")));
    EXPECT_NE(keymapOf(m_check), m_keymapBefore);
    const auto start = std::chrono::steady_clock::now();
    other.reset();
    // It waited for late readers first.
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(X11Desktop::kBindingHoldMs - 100));
    EXPECT_EQ(keymapOf(m_check), m_keymapBefore);
}

TEST_F(X11DesktopTest, ChineseArrivesExactInAReceiverThatReadsLate) {
    m_probe.reset();
    std::string error;
    m_probe = Probe::start(probe::xprobePath(), m_displayName, error, 600, 10000, 500);
    ASSERT_TRUE(m_probe) << error;
    SleepingEventPump pump;
    ScriptPlayer player(*m_desktop, pump);
    VectorLineList lines({u"键盘:abc中文", u"延迟:1", u"键盘:键盘测试 Hello", u"键盘:中文ü!",
                          u"延迟:2", u"键盘:脚本录制{ENTER}"});
    std::string expected;
    for (int play = 0; play < 3; ++play) {
        player.run(lines);
        expected += "abc中文键盘测试 Hello中文ü!脚本录制\r";
    }
    expectNothingDown();
    ASSERT_TRUE(sync());
    EXPECT_EQ(probe::typedText(m_probe->events()), expected) << received();
}

TEST_F(X11DesktopTest, TypesMoreDistinctCharactersThanSpareKeycodesInBatches) {
    SpareKeycodeLimit limit(m_check, 2);
    std::string error;
    auto narrow = X11Desktop::open(m_displayName.c_str(), error);
    ASSERT_TRUE(narrow) << error;
    EXPECT_TRUE(narrow->typeKeys(Parse(u"中文测试x中文+(a)é")));
    expectNothingDown(narrow.get());
    ASSERT_TRUE(sync(narrow.get()));
    EXPECT_EQ(probe::typedText(m_probe->events()), "中文测试x中文Aé") << received();
}

TEST_F(X11DesktopTest, ModifierGroupsSetTheStateBitsOfTheirKeys) {
    EXPECT_TRUE(m_desktop->typeKeys(Parse(u"+(ab)c^a%x")));
    expectNothingDown();
    ASSERT_TRUE(sync());
    std::vector<ProbeEvent> letters;
    for (const auto& e : OfKinds(m_probe->events(), {Kind::KeyDown})) {
        const unsigned long lower = e.keysym | 0x20;
        if (lower >= XK_a && lower <= XK_z) {
            letters.push_back(e);
        }
    }
    ASSERT_EQ(letters.size(), 5u);
    const unsigned kMods = ShiftMask | ControlMask | Mod1Mask;
    EXPECT_EQ(letters[0].keysym, KeySym(XK_A));
    EXPECT_EQ(letters[0].state & kMods, unsigned(ShiftMask));
    EXPECT_EQ(letters[1].keysym, KeySym(XK_B));
    EXPECT_EQ(letters[1].state & kMods, unsigned(ShiftMask));
    EXPECT_EQ(letters[2].keysym, KeySym(XK_c));
    EXPECT_EQ(letters[2].state & kMods, 0u);
    EXPECT_EQ(letters[3].keysym, KeySym(XK_a));
    EXPECT_EQ(letters[3].state & kMods, unsigned(ControlMask));
    EXPECT_EQ(letters[4].keysym, KeySym(XK_x));
    EXPECT_EQ(letters[4].state & kMods, unsigned(Mod1Mask));
}

// A modifier the script holds (按住) stays down for every key of a text, so {ENTER} under a held
// Shift is Shift+Enter; the characters of the text still arrive as written, whatever it holds.
TEST_F(X11DesktopTest, CharactersUnderAHeldShiftArriveAsWrittenAndNamedKeysGetIt) {
    ASSERT_TRUE(m_desktop->holdKey(vk::kShift));
    EXPECT_TRUE(m_desktop->typeKeys(Parse(u"abc12{ENTER}")));
    EXPECT_TRUE(m_desktop->releaseKey(vk::kShift));
    expectNothingDown();
    ASSERT_TRUE(sync());
    EXPECT_EQ(probe::typedText(m_probe->events()), "abc12\r") << received();
    const auto downs = OfKinds(m_probe->events(), {Kind::KeyDown});
    ASSERT_FALSE(downs.empty());
    EXPECT_EQ(downs.back().keysym, KeySym(XK_Return));
    EXPECT_EQ(downs.back().state & (ShiftMask | ControlMask), unsigned(ShiftMask));
}

TEST_F(X11DesktopTest, KeysTheKeymapHasNotUnshiftedAreBoundToSpareKeycodes) {
    // F13-F16 are not on Xvfb's keymap; the keypad digits are only there with NumLock.
    KeySequence keys = Parse(u"{F13}{F16}");
    for (std::uint8_t key : {std::uint8_t(vk::kNumpad0 + 5), std::uint8_t(0x87) /* F24 */}) {
        keys.push_back(KeyStroke::down(key));
        keys.push_back(KeyStroke::up(key));
    }
    EXPECT_TRUE(m_desktop->typeKeys(keys));
    expectNothingDown();
    ASSERT_TRUE(sync());
    std::vector<unsigned long> syms;
    for (const auto& e : OfKinds(m_probe->events(), {Kind::KeyDown})) {
        syms.push_back(e.keysym);
    }
    const std::vector<unsigned long> expected{XK_F13, XK_F16, XK_KP_5, XK_F24};
    EXPECT_EQ(syms, expected);
}

TEST_F(X11DesktopTest, SequenceThatFailsMidwayLeavesNothingDown) {
    // Presses without releases, an unknown virtual key, an invalid character and a key that
    // needs a spare keycode: everything that went down comes up before sendKeys returns.
    const KeySequence keys{KeyStroke::down(vk::kShift),  KeyStroke::down(vk::kControl),
                           KeyStroke::down('A'),         KeyStroke::down(0x07),
                           KeyStroke::character(0xD800), KeyStroke::down(vk::kF1 + 12),
                           KeyStroke::character(U'中')};
    EXPECT_FALSE(m_desktop->typeKeys(keys));
    expectNothingDown();
    ASSERT_TRUE(sync());
    const auto downs = OfKinds(m_probe->events(), {Kind::KeyDown});
    const auto ups = OfKinds(m_probe->events(), {Kind::KeyUp});
    EXPECT_EQ(downs.size(), 5u);
    EXPECT_EQ(ups.size(), 5u);
    EXPECT_EQ(probe::typedText(downs), "\x01中");  // Ctrl+Shift+A, then 中
}

TEST_F(X11DesktopTest, RunningOutOfSpareKeycodesFailsThoseStrokesOnly) {
    SpareKeycodeLimit limit(m_check, 1);
    std::string error;
    auto narrow = X11Desktop::open(m_displayName.c_str(), error);
    ASSERT_TRUE(narrow) << error;
    // F13 holds the only spare keycode while it is down: F14 and 中 find none. Once it is up,
    // 文 takes the keycode over after F13's hold.
    const KeySequence keys{KeyStroke::down(vk::kF1 + 12),
                           KeyStroke::down(vk::kF1 + 13),
                           KeyStroke::character(U'中'),
                           KeyStroke::down('Q'),
                           KeyStroke::up('Q'),
                           KeyStroke::up(vk::kF1 + 13),
                           KeyStroke::up(vk::kF1 + 12),
                           KeyStroke::character(U'文')};
    EXPECT_FALSE(narrow->typeKeys(keys));
    expectNothingDown(narrow.get());
    ASSERT_TRUE(sync(narrow.get()));
    std::vector<unsigned long> syms;
    for (const auto& e : OfKinds(m_probe->events(), {Kind::KeyDown})) {
        syms.push_back(e.keysym);
    }
    const std::vector<unsigned long> expected{XK_F13, XK_q, 0x1006587 /* 文 */};
    EXPECT_EQ(syms, expected);
}

TEST_F(X11DesktopTest, KeyStateSeesKeysOfEveryClient) {
    probe::XClient user(m_displayName);
    ASSERT_TRUE(user.connected());
    // Keys held by another client, and what the desktop says of each key then.
    const struct {
        std::vector<KeySym> held;
        std::vector<Key> down;
        std::vector<Key> up;
    } cases[] = {
        {{XK_Shift_R, XK_a}, {vk::kShift, vk::kRShift, 'A'}, {vk::kLShift, 'B', vk::kControl}},
        {{XK_Control_L, XK_Alt_R},
         {vk::kControl, vk::kLControl, vk::kMenu, vk::kRMenu},
         {vk::kShift, 'A', vk::kRControl, vk::kLMenu}},
        // Keypad 5: VK_NUMPAD5, and VK_CLEAR, its NumLock-off meaning.
        {{XK_KP_Begin}, {Key(vk::kNumpad0 + 5), 0x0C}, {}},
        {{XK_F5}, {vk::kF5}, {}},
        // 0 and 0xFF are no keys.
        {{}, {}, {vk::kF5, 0, 0xFF}},
    };
    for (const auto& c : cases) {
        for (const KeySym keysym : c.held) {
            user.key(keysym, true);
        }
        for (const Key key : c.down) {
            const KeyState state = m_desktop->keyState(key);
            EXPECT_TRUE(state.down) << "virtual key " << int(key);
            // The X server keeps no such bit.
            EXPECT_FALSE(state.pressedSinceLastLook) << "virtual key " << int(key);
        }
        for (const Key key : c.up) {
            EXPECT_FALSE(m_desktop->keyState(key).down) << "virtual key " << int(key);
        }
        for (auto it = c.held.rbegin(); it != c.held.rend(); ++it) {
            user.key(*it, false);
        }
    }
    expectNothingDown();
}

TEST_F(X11DesktopTest, PlayedKeyLinesArriveAsText) {
    SleepingEventPump pump;
    ScriptPlayer player(*m_desktop, pump);
    VectorLineList lines({u"坐标:600-500", u"键盘:Hi 中文~", u"键盘:{TAB}{BS}x", u"键盘:(bad"});
    player.run(lines);
    expectNothingDown();
    ASSERT_TRUE(sync());
    EXPECT_EQ(probe::typedText(m_probe->events()), "Hi 中文\r\t\bx") << received();
}

TEST_F(X11DesktopTest, ClockIsTheMonotonicClock) {
    const auto monotonic = [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return std::uint64_t(ts.tv_sec) * 1'000'000'000u + std::uint64_t(ts.tv_nsec);
    };
    const std::uint64_t before = monotonic();
    const std::uint64_t got = m_desktop->nowNs();
    const std::uint64_t after = monotonic();
    EXPECT_GE(got, before);
    EXPECT_LE(got, after);
}

extern "C" void IgnoreAlarm(int) {}

TEST_F(X11DesktopTest, SleepEndsEarlyWhenASignalArrives) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = IgnoreAlarm;
    sigaction(SIGALRM, &action, &previous);
    itimerval timer{};
    timer.it_value.tv_usec = 20000;
    setitimer(ITIMER_REAL, &timer, nullptr);
    const auto start = std::chrono::steady_clock::now();
    m_desktop->sleepUntil(m_desktop->nowNs() + 30'000'000'000u);
    const auto took = std::chrono::steady_clock::now() - start;
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_LT(took, std::chrono::seconds(10));
}

// A server without a keyboard (Xwayland on a seat that has none) has a keymap that a real one
// never has: no modifier map at all, keys without keysyms, maybe no keycode to spare. Typing
// types there what the keymap allows and says that the rest was not typed. Each case on a
// server of its own: the keymap is not put back.
TEST(X11DesktopUnusualKeymapTest, TypesWhatTheKeymapAllowsAndSaysWhatNot) {
    struct Case {
        const char* keymap;
        bool clearKeysyms;  // every keycode without keysyms
        bool noSpare;       // every keycode without keysyms given one
        std::u16string text;
        std::string typed;
        bool allTyped;
    };
    const Case cases[] = {
        {"no modifier map", false, false, u"a中A", "a中A", true},
        {"no modifier map, no spare keycode", false, true, u"a中b", "ab", false},
        {"no modifier map, no keysyms", true, false, u"a中", "a中", true},
        {"no modifier map, no keysyms, no spare keycode", true, true, u"a中", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keymap);
        std::string error;
        auto server = probe::XvfbServer::start(error);
        ASSERT_TRUE(server) << error;
        Display* check = XOpenDisplay(server->display().c_str());
        ASSERT_NE(check, nullptr);
        XModifierKeymap* none = XNewModifiermap(0);
        ASSERT_EQ(XSetModifierMapping(check, none), MappingSuccess);
        XFreeModifiermap(none);
        const CoreKeymap map = keymapOf(check);
        std::size_t filled = 0;
        for (int code = map.minCode; code <= map.maxCode; ++code) {
            const auto row = map.syms.begin() + (code - map.minCode) * map.perCode;
            const bool empty = c.clearKeysyms || std::all_of(row, row + map.perCode, [](KeySym s) {
                                   return s == NoSymbol;
                               });
            KeySym sym = empty && c.noSpare ? 0x100E000 + KeySym(filled++) : NoSymbol;
            if (c.clearKeysyms || sym != NoSymbol) {
                XChangeKeyboardMapping(check, code, 1, &sym, 1);
            }
        }
        XSync(check, False);
        auto desktop = X11Desktop::open(server->display().c_str(), error);
        ASSERT_TRUE(desktop) << error;
        auto receiver = Probe::start(probe::xprobePath(), server->display(), error);
        ASSERT_TRUE(receiver) << error;
        EXPECT_EQ(desktop->typeKeys(Parse(c.text)), c.allTyped);
        // Everything typed came before a move of the same connection.
        desktop->moveTo({640, 480});
        EXPECT_TRUE(receiver->waitUntil(
            [](const std::vector<ProbeEvent>& events) {
                return std::any_of(events.begin(), events.end(), [](const ProbeEvent& e) {
                    return e.kind == Kind::Motion && e.x == 640 && e.y == 480;
                });
            },
            kArrivalTimeoutMs));
        EXPECT_EQ(probe::typedText(receiver->events()), c.typed);
        desktop->restoreKeymapNow();
        XCloseDisplay(check);
    }
}

// A release that waited on a server that does not answer (stopped, or spinning) without a time
// limit held the program for as long: the releases of the play's end, of a stop, of the
// desktop's end come back within their deadline, and the guard lets go once the server answers.
TEST(X11DesktopStoppedServerTest, AReleaseComesBackWithinItsDeadlineAndTheGuardLetsGoLater) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "releaseAll");
        std::string error;
        auto server = probe::XvfbServer::start(error);
        ASSERT_TRUE(server) << error;
        auto observer = X11Desktop::open(server->display().c_str(), error);
        ASSERT_TRUE(observer) << error;
        auto desktop = X11Desktop::open(server->display().c_str(), error);
        ASSERT_TRUE(desktop) << error;
        ASSERT_TRUE(desktop->holdKey(vk::kShift));
        ASSERT_TRUE(desktop->pressButton(MouseButton::Left));
        const auto anythingDown = [&] {
            return observer->keyState(vk::kShift).down || observer->keyState(vk::kLButton).down;
        };
        ASSERT_TRUE(probe::within(5000, anythingDown));
        kill(server->pid(), SIGSTOP);
        // Goes on again, should the release not come back in time.
        std::atomic<bool> done{false};
        std::thread rescue([&] {
            probe::within(x11::kReleaseDeadlineMs + 3000, [&] { return done.load(); });
            kill(server->pid(), SIGCONT);
        });
        const auto start = std::chrono::steady_clock::now();
        if (destroy) {
            desktop.reset();
        } else {
            desktop->releaseAll();
        }
        const auto took = std::chrono::steady_clock::now() - start;
        done = true;
        rescue.join();
        const bool cameBack = took < std::chrono::milliseconds(x11::kReleaseDeadlineMs + 2000);
        EXPECT_TRUE(cameBack);
        if (!destroy) {
            EXPECT_TRUE(desktop->connectionLost());
        }
        EXPECT_TRUE(probe::within(5000, [&] { return !anythingDown(); }));
    }
}

TEST(X11DesktopOpenTest, ReportsADisplayThatCannotBeOpened) {
    std::string error;
    EXPECT_EQ(X11Desktop::open(":4242", error), nullptr);
    EXPECT_EQ(error, "cannot open the X display \":4242\"");
}

}  // namespace
}  // namespace dolvane
