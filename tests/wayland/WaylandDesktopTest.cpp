// The Wayland desktop and dolvane-cli on a headless sway: what a wlprobe window receives.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "GbkCodec.h"
#include "HeldInput.h"
#include "PictureFile.h"
#include "ProbePattern.h"
#include "WaylandDesktop.h"
#include "WaylandTestSupport.h"

namespace fs = std::filesystem;
using namespace dolvane;
using namespace dolvane::testing;

namespace {

// A headless sway of a test's own, with `outputs` outputs, the second turned or flipped by
// `transform` (sway's name for it), used by this process while it runs.
class OwnCompositor {
  public:
    OwnCompositor(const fs::path& state, int outputs, const std::string& transform = "normal")
        : m_state(state) {
        Program start(
            {"/bin/sh", SWAY_FIXTURE, "start", state.string(), std::to_string(outputs), transform});
        m_started = start.exitStatus() == 0 &&
                    setenv("DOLVANE_SWAY_STATE", state.c_str(), 1) == 0 && useFixtureCompositor();
    }
    ~OwnCompositor() {
        Program stop({"/bin/sh", SWAY_FIXTURE, "stop", m_state.string()});
        stop.exitStatus();
        setenv("DOLVANE_SWAY_STATE", m_previous.c_str(), 1);
        useFixtureCompositor();
    }
    bool started() const { return m_started; }
    // Ends the compositor at once, as a crash would.
    void kill() {
        std::ifstream state(m_state);
        std::string line;
        while (std::getline(state, line)) {
            if (line.rfind("pid=", 0) == 0) {
                ::kill(pid_t(std::stol(line.substr(4))), SIGKILL);
            }
        }
    }

  private:
    fs::path m_state;
    std::string m_previous = std::getenv("DOLVANE_SWAY_STATE");
    bool m_started = false;
};

class WaylandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(useFixtureCompositor()) << "no headless sway (DOLVANE_SWAY_STATE)";
        m_dir = fs::temp_directory_path() / ("dolvane-wayland-" + std::to_string(getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // A script file of these lines, in GBK with CR LF.
    std::string script(const std::string& name, const std::vector<std::u16string>& lines) {
        std::u16string text;
        for (const auto& line : lines) {
            text += line + u"\r\n";
        }
        const fs::path path = m_dir / name;
        std::ofstream(path, std::ios::binary) << encodeGbk(text).bytes;
        return path.string();
    }
    static std::unique_ptr<Program> cli(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {DOLVANE_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Program>(argv);
    }

    fs::path m_dir;
};

TEST_F(WaylandTest, PointsLandExactlyOnEveryOutputOfTheLayout) {
    struct Case {
        Point to;
        std::string arrives;
    };
    // HEADLESS-1 is 1280x1024 at (0, 0); HEADLESS-2, 1280x1024 at scale 2, is 640x512 at
    // (1280, 0). Far points land on the nearest edge of the layout.
    const std::vector<Case> twoOutputs = {
        {{0, 0}, "0 0"},           {{100, 200}, "100 200"}, {{1279, 1023}, "1279 1023"},
        {{1280, 0}, "1280 0"},     {{1281, 7}, "1281 7"},   {{1600, 333}, "1600 333"},
        {{1919, 511}, "1919 511"}, {{-50, -50}, "0 0"},     {{5000, 100}, "1919 100"},
        {{1500, 900}, "1279 900"},
    };
    const std::vector<Case> oneOutput = {
        {{1279, 1023}, "1279 1023"}, {{640, 512}, "640 512"}, {{3000, 3000}, "1279 1023"}};
    for (const bool both : {true, false}) {
        SCOPED_TRACE(both ? "two outputs" : "one output");
        // The one-output desktop is a compositor of its own, started by the fixture's script.
        std::unique_ptr<OwnCompositor> single;
        if (!both) {
            single = std::make_unique<OwnCompositor>(m_dir / "single.state", 1);
            ASSERT_TRUE(single->started());
        }
        auto probe = startProbe();
        ASSERT_TRUE(probe);
        std::string error;
        auto desktop = WaylandDesktop::open(nullptr, error);
        ASSERT_TRUE(desktop) << error;
        for (const Case& c : both ? twoOutputs : oneOutput) {
            SCOPED_TRACE(std::to_string(c.to.x) + "," + std::to_string(c.to.y));
            // A point away from the one expected first, so that every case is a motion.
            ASSERT_TRUE(desktop->moveTo({c.to.x == 10 ? 20 : 10, 10}));
            ASSERT_TRUE(desktop->moveTo(c.to));
            EXPECT_TRUE(probe->waitFor([&](const std::string& out) {
                const auto motions = reported(out, "motion");
                return !motions.empty() && motions.back() == c.arrives;
            })) << probe->output;
        }
    }
}

TEST_F(WaylandTest, AWindowLineBringsTheWindowForwardAndItsPointsLandThere) {
    // One window on each output: 靶窗口 1 at (0, 0), 靶窗口 2 at (1280, 0) of the layout.
    auto probe = startProbe({"--title", "靶窗口"});
    ASSERT_TRUE(probe);
    const auto file =
        script("window.jb", {u"窗口：靶窗口 2", u"坐标：10-20", u"鼠标:左键", u"窗口：靶窗口 1",
                             u"坐标：30-40", u"鼠标:左键", u"窗口：", u"坐标：1300-50"});
    auto play = cli({"play", file});
    EXPECT_EQ(play->exitStatus(), 0) << play->output;
    // sway puts the pointer in the middle of the window it focuses on another output (its
    // mouse_warping); the lines' own points come after.
    const std::vector<std::string> expected = {
        "motion 1600 256", "motion 1290 20", "button 272 1", "button 272 0",  "motion 640 512",
        "motion 30 40",    "button 272 1",   "button 272 0", "motion 1300 50"};
    const auto played = [](const std::string& out) {
        return pointerEvents(out.substr(out.find("ready\n")));
    };
    EXPECT_TRUE(probe->waitFor(
        [&](const std::string& out) { return played(out).size() >= expected.size(); }));
    EXPECT_EQ(played(probe->output), expected) << probe->output;
}

TEST_F(WaylandTest, ClicksDragsAndWheelsArriveAsPlayed) {
    auto probe = startProbe({"--first-output"});
    ASSERT_TRUE(probe);
    const auto file =
        script("pointer.jb", {u"坐标:200-300", u"按下:左键", u"坐标:260-330", u"坐标:320-360",
                              u"松开:左键", u"鼠标:右键", u"按下:中键", u"松开:中键", u"滚轮:2",
                              u"横滚:-1", u"坐标:5-6", u"鼠标:左键"});
    auto play = cli({"play", file});
    EXPECT_EQ(play->exitStatus(), 0) << play->output;
    const std::vector<std::string> expected = {
        "motion 200 300", "button 272 1", "motion 260 330", "motion 320 360", "button 272 0",
        "button 273 1", "button 273 0", "button 274 1", "button 274 0",
        // Away from the user is Wayland's negative vertical direction.
        "wheel v -1", "wheel v -1", "wheel h -1", "motion 5 6", "button 272 1", "button 272 0"};
    // After "ready": the window's first report is where the pointer happened to be.
    const auto played = [](const std::string& out) {
        return pointerEvents(out.substr(out.find("ready\n")));
    };
    EXPECT_TRUE(probe->waitFor(
        [&](const std::string& out) { return played(out).size() >= expected.size(); }));
    const auto events = played(probe->output);
    EXPECT_EQ(events, expected) << probe->output;
    EXPECT_EQ(lastCount(probe->output, "buttons"), 0);
}

TEST_F(WaylandTest, TextArrivesExactInEveryPlayOnAnyLayout) {
    // The X11 tests' texts: symbols that layouts move, capitals, accented letters, Chinese,
    // and Shift held around a letter. Each play is a new virtual keyboard, whose first keys
    // must not be lost.
    const auto file =
        script("text.jb", {u"键盘:yz@# Hello, World! 123 <>|\\{{}[{}}{]}?/:;'\"_=",
                           u"键盘:{~}!@#${%}{^}&*{(}{)}_{+}{{}{}}|:\"<>?",
                           u"键盘:ABCDEFGHIJKLMNOPQRSTUVWXYZ ü é à",
                           u"键盘:abc中文键盘测试 Hello中文ü!", u"键盘:Привет, Мир! +(a)"});
    const std::string once =
        "yz@# Hello, World! 123 <>|\\{[}]?/:;'\"_="
        "~!@#$%^&*()_+{}|:\"<>?"
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ ü é àabc中文键盘测试 Hello中文ü!"
        "Привет, Мир! A";
    for (const auto& [layout, plays] : {std::pair{"us", 100}, std::pair{"de", 10}}) {
        SCOPED_TRACE(layout);
        auto probe = startProbe({"--first-output", "--layout", layout});
        ASSERT_TRUE(probe);
        std::string expected;
        for (int i = 0; i < plays; ++i) {
            SCOPED_TRACE(i);
            auto play = cli({"play", file});
            ASSERT_EQ(play->exitStatus(), 0) << play->output;
            expected += once;
            ASSERT_TRUE(probe->waitFor(
                [&](const std::string& out) { return typedText(out).size() >= expected.size(); },
                5000))
                << typedText(probe->output);
            ASSERT_EQ(typedText(probe->output), expected);
        }
        EXPECT_EQ(lastCount(probe->output, "keys"), 0);
    }
}

TEST_F(WaylandTest, MoreDistinctCharactersThanKeysArriveExact) {
    auto probe = startProbe({"--first-output"});
    ASSERT_TRUE(probe);
    // 300 distinct characters: more than the 247 keys a keymap has; then letters no script file
    // in GBK can hold.
    std::u16string text;
    for (char16_t c = 0x4E00; c < 0x4E00 + 300; ++c) {
        text += c;
    }
    text += u"一丁x äöüß ÀÇ";
    std::string error;
    auto desktop = WaylandDesktop::open(nullptr, error);
    ASSERT_TRUE(desktop) << error;
    KeySequence keys;
    for (char16_t c : text) {
        keys.push_back(KeyStroke::character(c));
    }
    EXPECT_TRUE(desktop->typeKeys(keys));
    const std::string expected = toUtf8(text);
    EXPECT_TRUE(probe->waitFor(
        [&](const std::string& out) { return typedText(out).size() >= expected.size(); }));
    EXPECT_EQ(typedText(probe->output), expected);
}

// `count` characters of letters, digits, symbols and blanks, as they arrive.
std::string asciiText(std::size_t count) {
    const std::string pool =
        "The quick brown fox jumps over the lazy dog. PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS! "
        "0123456789 `~!@#$%^&*()-_=+[{]}\\|;:'\",<.>/? ";
    std::string text;
    for (std::size_t i = 0; text.size() < count; ++i) {
        text += pool[i % pool.size()];
    }
    return text;
}

// The keystroke text that types `text` literally: the syntax's own characters in braces.
std::u16string literal(const std::u16string& text) {
    std::u16string keys;
    for (const char16_t c : text) {
        if (std::u16string_view(u"+^%~(){}").find(c) != std::u16string_view::npos) {
            keys += u"{" + std::u16string(1, c) + u"}";
        } else {
            keys += c;
        }
    }
    return keys;
}

std::u16string ascii16(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Sent at once, 3,500 characters filled foot's socket before it read them, and the compositor
// dropped it with everything typed.
TEST_F(WaylandTest, LongTextsArriveWholeInFootWhichStaysConnected) {
    struct Case {
        const char* name;
        std::vector<std::u16string> lines;
        std::string expected;
    };
    std::vector<Case> cases;
    const std::string long5000 = asciiText(5000);
    cases.push_back({"one line of 5,000", {u"键盘:" + literal(ascii16(long5000))}, long5000});
    Case lines{"50 lines of 100", {}, {}};
    for (int i = 0; i < 50; ++i) {
        const std::string line = asciiText(100 + i).substr(i);
        lines.lines.push_back(u"键盘:" + literal(ascii16(line)) + u"{ENTER}");
        lines.expected += line + "\r";
    }
    cases.push_back(lines);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FootWindow foot((m_dir / "foot.txt").string());
        ASSERT_TRUE(foot.ready());
        auto play = cli({"play", script("long.jb", c.lines)});
        EXPECT_EQ(play->exitStatus(), 0) << play->output;
        const std::string got = foot.receive(c.expected.size());
        EXPECT_TRUE(foot.connected());
        EXPECT_EQ(got.size(), c.expected.size());
        EXPECT_TRUE(got == c.expected) << got.substr(0, 200);
        fs::remove(m_dir / "foot.txt");
    }
}

// Each play is a new virtual keyboard with a keymap of its own, which the receiver must have
// before the first key: a mixed text once lost its first 102 characters in a fresh foot.
TEST_F(WaylandTest, TheFirstKeysOfEveryPlayArriveInAFreshFoot) {
    std::u16string text;
    const std::u16string pool = u"Hello, World! 0123 ü é à 中文键盘测试 Привет +~{}";
    for (std::size_t i = 0; text.size() < 1000; ++i) {
        text += pool[i % pool.size()];
        if (i % 9 == 4) {
            // Chinese characters beyond those of the pool, so each play's keymap is large.
            text += char16_t(0x4E00 + i % 200);
        }
    }
    const auto file = script("mixed.jb", {u"键盘:" + literal(text)});
    const std::string expected = toUtf8(text);
    for (int play = 0; play < 8; ++play) {
        SCOPED_TRACE(play);
        FootWindow foot((m_dir / "foot.txt").string());
        ASSERT_TRUE(foot.ready());
        auto player = cli({"play", file});
        EXPECT_EQ(player->exitStatus(), 0) << player->output;
        const std::string got = foot.receive(expected.size());
        EXPECT_TRUE(foot.connected());
        ASSERT_EQ(got, expected);
        fs::remove(m_dir / "foot.txt");
    }
}

// The rule of X11: a Shift the script holds (按住) does not change the characters a text
// types, and named keys get it (Shift+Enter); the text's own + does make capitals.
TEST_F(WaylandTest, CharactersUnderAHeldShiftArriveAsWrittenAndNamedKeysGetIt) {
    auto probe = startProbe({"--first-output"});
    ASSERT_TRUE(probe);
    auto play = cli({"play", script("shift.jb", {u"按住:{SHIFT}", u"键盘:abc12{ENTER}", u"键盘:+x",
                                                 u"放开:{SHIFT}", u"键盘:y"})});
    EXPECT_EQ(play->exitStatus(), 0) << play->output;
    ASSERT_TRUE(probe->waitFor([](const std::string& out) {
        return typedText(out).find('y') != std::string::npos;
    })) << probe->output;
    EXPECT_EQ(typedText(probe->output), "abc12\rXy");
    const auto presses = reported(probe->output, "pressed");
    const std::vector<std::string> expected = {"a 0",      "b 0",       "c 0", "1 1", "2 1",
                                               "Return 1", "Shift_L 1", "X 1", "y 0"};
    // The Shift key's press of 按住 comes first.
    ASSERT_GE(presses.size(), expected.size());
    EXPECT_EQ(
        std::vector<std::string>(presses.end() - std::ptrdiff_t(expected.size()), presses.end()),
        expected);
}

TEST_F(WaylandTest, NothingStaysHeldHoweverAPlayEnds) {
    enum class End { Normal, Stop, Kill };
    for (const End end : {End::Normal, End::Stop, End::Kill}) {
        SCOPED_TRACE(int(end));
        auto probe = startProbe({"--first-output"});
        ASSERT_TRUE(probe);
        // Held, and never let go by the script; the long wait is where it is stopped.
        std::vector<std::u16string> lines = {u"坐标:50-50", u"按住:{SHIFT}", u"按住:{CTRL}",
                                             u"按下:左键",  u"按下:右键",    u"键盘:x"};
        if (end != End::Normal) {
            lines.push_back(u"延迟:3000");
        }
        auto play = cli({"play", script("held.jb", lines)});
        ASSERT_TRUE(probe->waitFor([](const std::string& out) {
            const auto buttons = reported(out, "buttons");
            return std::find(buttons.begin(), buttons.end(), "2") != buttons.end() &&
                   !reported(out, "text").empty();
        })) << probe->output;
        switch (end) {
            case End::Normal:
                EXPECT_EQ(play->exitStatus(), 0) << play->output;
                break;
            case End::Stop: {
                auto stop = cli({"stop"});
                EXPECT_EQ(stop->exitStatus(), 0);
                EXPECT_EQ(stop->output, "dolvane-cli: stopped 1 play\n");
                EXPECT_EQ(play->exitStatus(2000), 3) << play->output;
                break;
            }
            case End::Kill:
                play->signal(SIGKILL);
                EXPECT_EQ(play->exitStatus(), 128 + SIGKILL);
                break;
        }
        EXPECT_TRUE(probe->waitFor([](const std::string& out) {
            return lastCount(out, "buttons") == 0 && lastCount(out, "keys") == 0;
        })) << probe->output;
    }
}

// The live processes whose parent is `parent` (zombies left out).
std::vector<pid_t> liveChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream file(entry.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const std::size_t close = stat.rfind(')');
        char state = 0;
        int ppid = 0;
        if (close != std::string::npos &&
            std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent &&
            state != 'Z') {
            children.push_back(std::stoi(name));
        }
    }
    return children;
}

// The fixture's sway: the process of that name below the one the fixture started.
pid_t fixtureSway() {
    std::ifstream state(std::getenv("DOLVANE_SWAY_STATE"));
    pid_t top = -1;
    for (std::string line; std::getline(state, line);) {
        if (line.starts_with("pid=")) {
            top = std::stoi(line.substr(4));
        }
    }
    std::vector<pid_t> below = {top};
    for (std::size_t i = 0; i < below.size() && top > 0; ++i) {
        std::ifstream comm("/proc/" + std::to_string(below[i]) + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "sway") {
            return below[i];
        }
        const auto children = liveChildrenOf(below[i]);
        below.insert(below.end(), children.begin(), children.end());
    }
    return -1;
}

// A release waited for the compositor's answer without a time limit, so a compositor that
// stopped answering held the program for as long: it comes back within its deadline, and what
// it sent goes through once the compositor reads again.
TEST_F(WaylandTest, AReleaseComesBackWithinItsDeadlineFromACompositorThatDoesNotAnswer) {
    const pid_t sway = fixtureSway();
    ASSERT_GT(sway, 0);
    auto probe = startProbe({"--first-output"});
    ASSERT_TRUE(probe);
    std::string error;
    auto desktop = WaylandDesktop::open(nullptr, error);
    ASSERT_TRUE(desktop) << error;
    ASSERT_TRUE(desktop->moveTo({50, 50}));
    ASSERT_TRUE(desktop->pressButton(MouseButton::Left));
    ASSERT_TRUE(probe->waitFor([](const std::string& out) {
        return lastCount(out, "buttons") == 1;
    })) << probe->output;
    ASSERT_EQ(kill(sway, SIGSTOP), 0);
    // Goes on again, should the release not come back in time.
    std::atomic<bool> done{false};
    std::thread rescue([&] {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kReleaseDeadlineMs + 3000);
        while (!done && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(sway, SIGCONT);
    });
    const auto start = std::chrono::steady_clock::now();
    desktop->releaseAll();
    const auto took = std::chrono::steady_clock::now() - start;
    done = true;
    rescue.join();
    EXPECT_LT(took, std::chrono::milliseconds(kReleaseDeadlineMs + 2000));
    EXPECT_TRUE(probe->waitFor([](const std::string& out) {
        return lastCount(out, "buttons") == 0;
    })) << probe->output;
}

// A button guard killed while the play waits is replaced during the wait, knowing the buttons
// held: a play killed later in the same wait leaves none down.
TEST_F(WaylandTest, AGuardThatDiesDuringALongWaitIsReplacedAtOnce) {
    auto probe = startProbe({"--first-output"});
    ASSERT_TRUE(probe);
    // Ten seconds of waiting with a key, Shift and the left button held.
    auto play = cli({"play", script("guard.jb", {u"坐标:50-50", u"按住:a", u"按住:{SHIFT}",
                                                 u"按下:左键", u"延迟:500"})});
    ASSERT_TRUE(probe->waitFor([](const std::string& out) {
        return lastCount(out, "buttons") == 1 && lastCount(out, "keys") == 2;
    })) << probe->output;
    const std::vector<pid_t> guards = liveChildrenOf(play->pid());
    ASSERT_EQ(guards.size(), 1u);
    ASSERT_EQ(kill(guards.front(), SIGKILL), 0);
    // Well inside the wait: a live guard in place of the dead one.
    bool replaced = false;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
         !replaced && std::chrono::steady_clock::now() < deadline;) {
        const std::vector<pid_t> now = liveChildrenOf(play->pid());
        replaced = now.size() == 1 && now.front() != guards.front();
        if (!replaced) {
            usleep(10'000);
        }
    }
    EXPECT_TRUE(replaced);
    play->signal(SIGKILL);
    EXPECT_EQ(play->exitStatus(), 128 + SIGKILL);
    EXPECT_TRUE(probe->waitFor([](const std::string& out) {
        return lastCount(out, "buttons") == 0 && lastCount(out, "keys") == 0;
    })) << probe->output;
}

// Stopped means ended: the play is gone at once after `dolvane-cli stop` returns, whatever it
// was doing (500 ms is for a loaded machine), in a wait, typing a long text into foot, or
// waiting for a colour.
TEST_F(WaylandTest, AStoppedPlayIsGoneWhenStopReturns) {
    struct Case {
        const char* name;
        std::vector<std::u16string> lines;
    };
    const std::vector<Case> cases = {
        {"wait", {u"坐标:50-50", u"按住:{SHIFT}", u"按下:左键", u"键盘:x", u"延迟:3000"}},
        {"typing", {u"键盘:" + literal(ascii16(asciiText(20000))), u"延迟:3000"}},
        {"colour wait", {u"按住:{CTRL}", u"键盘:ab中", u"等色:100-100 123456 10秒"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FootWindow foot((m_dir / "foot.txt").string());
        ASSERT_TRUE(foot.ready());
        auto play = cli({"play", script("stopped.jb", c.lines)});
        // Playing once something arrived; then some more of it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (foot.received().empty() && std::chrono::steady_clock::now() < deadline) {
            usleep(10000);
        }
        ASSERT_FALSE(foot.received().empty());
        usleep(200000);
        auto stop = cli({"stop"});
        EXPECT_EQ(stop->exitStatus(), 0);
        EXPECT_EQ(stop->output, "dolvane-cli: stopped 1 play\n");
        EXPECT_EQ(play->exitStatus(500), 3) << play->output;
        fs::remove(m_dir / "foot.txt");
    }
}

TEST_F(WaylandTest, APlayThatLosesTheCompositorSaysSoAndFails) {
    OwnCompositor compositor(m_dir / "lost.state", 1);
    ASSERT_TRUE(compositor.started());
    auto probe = startProbe();
    ASSERT_TRUE(probe);
    // One line, typed for seconds: the compositor goes away during the play's last line.
    auto play = cli({"play", script("lost.jb", {u"键盘:" + literal(ascii16(asciiText(20000)))})});
    ASSERT_TRUE(probe->waitFor([](const std::string& out) { return !typedText(out).empty(); }));
    compositor.kill();
    EXPECT_EQ(play->exitStatus(), 1);
    EXPECT_NE(play->output.find("lost.jb:1: lost the Wayland compositor"), std::string::npos)
        << play->output;
}

TEST_F(WaylandTest, StopEndsEveryPlayOfThisDesktopAndSaysHowMany) {
    const auto file = script("long.jb", {u"坐标:10-10", u"延迟:3000"});
    auto first = cli({"play", file});
    auto second = cli({"play", "--repeat", "0", file});
    // Both are running once they have registered: stop says so when it finds them.
    std::unique_ptr<Program> stop;
    for (int attempt = 0; attempt < 100; ++attempt) {
        stop = cli({"stop"});
        if (stop->exitStatus() == 0 && stop->output == "dolvane-cli: stopped 2 plays\n") {
            break;
        }
        // One found before the other registered: it is stopped; start it again.
        if (stop->output == "dolvane-cli: stopped 1 play\n") {
            if (first->exitStatus(0) == 3) {
                first = cli({"play", file});
            }
            if (second->exitStatus(0) == 3) {
                second = cli({"play", "--repeat", "0", file});
            }
        }
        usleep(20000);
    }
    EXPECT_EQ(stop->output, "dolvane-cli: stopped 2 plays\n");
    EXPECT_EQ(first->exitStatus(2000), 3);
    EXPECT_EQ(second->exitStatus(2000), 3);
    auto none = cli({"stop"});
    EXPECT_EQ(none->exitStatus(), 1);
    EXPECT_EQ(none->output, "dolvane-cli: no play is running on this desktop\n");
}

TEST_F(WaylandTest, RecordingOnWaylandSaysWhyAndRecordsNothing) {
    const fs::path file = m_dir / "r.jb";
    auto record = cli({"record", "--seconds", "1", file.string()});
    EXPECT_EQ(record->exitStatus(), 1);
    EXPECT_EQ(record->output,
              "dolvane-cli: cannot record on Wayland: a Wayland compositor shows no program the "
              "input meant for other programs' windows. Record in an X11 session, or in Xwayland "
              "windows with --backend x11\n");
    EXPECT_FALSE(fs::exists(file));
}

Picture probePattern() {
    Picture picture;
    picture.width = picture.height = kPatternSide;
    for (int y = 0; y < kPatternSide; ++y) {
        for (int x = 0; x < kPatternSide; ++x) {
            picture.pixels.push_back(0xFF000000u | patternPixel(x, y));
        }
    }
    return picture;
}

// What the probe said after the line `line`; empty when it did not say it.
std::string after(const std::string& output, const std::string& line) {
    const auto at = output.find(line + "\n");
    return at == std::string::npos ? std::string() : output.substr(at + line.size() + 1);
}

// The probe's windows start grey (808080) and change 700 ms after they are shown; HEADLESS-2,
// at (1280, 0) of the layout, has scale 2.
TEST_F(WaylandTest, ScreenWaitsLetTheNextLineRunOnlyAfterTheScreenChanged) {
    struct Case {
        const char* name;
        std::u16string wait;
        std::vector<std::string> probeArgs;
        std::vector<std::string> motions;  // after the change, in order; empty: it timed out
    };
    const std::vector<Case> cases = {
        {"colour", u"等色:100-100 336699", {"--paint", "700", "336699"}, {"5 6"}},
        {"colourOnTheScaledOutput",
         u"等色:1600-300 #336699",
         {"--paint", "700", "336699"},
         {"5 6"}},
        {"colourGone", u"等色:1919-511 808080 !", {"--paint", "700", "336699"}, {"5 6"}},
        {"picture", u"等图:p.png", {"--pattern", "700", "300", "200"}, {"5 6"}},
        {"pictureFound",
         u"找图:p.png ~8 @200-100-400-400",
         {"--pattern", "700", "300", "200"},
         {"316 216", "5 6"}},
        {"pictureOnTheScaledOutput",
         u"找图:p.png",
         {"--pattern", "700", "1500", "100"},
         {"1516 116", "5 6"}},
        {"timeLimit", u"等色:100-100 123456 0.5秒", {}, {}},
    };
    std::string error;
    ASSERT_TRUE(savePicture(m_dir / "p.png", probePattern(), error)) << error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The compositor draws the pointer into the screen it shows: away from what is read.
        EXPECT_EQ(cli({"play", script("park.jb", {u"坐标:700-900"})})->exitStatus(), 0);
        auto probe = startProbe(c.probeArgs);
        ASSERT_TRUE(probe);
        auto play = cli({"play", script("wait.jb", {c.wait, u"坐标:5-6"})});
        const int status = play->exitStatus();
        if (c.motions.empty()) {
            EXPECT_EQ(status, 4) << play->output;
            EXPECT_NE(play->output.find("within 0.5 s"), std::string::npos) << play->output;
            const auto motions = reported(probe->output, "motion");
            EXPECT_EQ(std::count(motions.begin(), motions.end(), "5 6"), 0) << probe->output;
            continue;
        }
        EXPECT_EQ(status, 0) << play->output;
        EXPECT_EQ(play->output, "");
        EXPECT_TRUE(probe->waitFor([](const std::string& out) {
            const auto motions = reported(out, "motion");
            return !motions.empty() && motions.back() == "5 6";
        })) << probe->output;
        // Every move of the play comes after the change.
        EXPECT_EQ(reported(after(probe->output, "painted 1"), "motion"), c.motions)
            << probe->output;
    }
}

TEST_F(WaylandTest, PickAndSnapReadWhatIsShownOnEveryOutput) {
    auto probe = startProbe({"--pattern", "0", "1500", "100", "--pattern", "0", "300", "200"});
    ASSERT_TRUE(probe);
    ASSERT_TRUE(probe->waitFor([](const std::string& out) {
        return out.find("painted 2\n") != std::string::npos;
    })) << probe->output;
    struct Pick {
        std::string at;
        std::uint32_t colour;
    };
    const std::vector<Pick> picks = {
        {"0-0", 0x808080},
        {"300-200", patternPixel(0, 0)},
        {"331-231", patternPixel(31, 31)},
        {"1500-100", patternPixel(0, 0)},
        {"1517-113", patternPixel(17, 13)},
        {"1919-511", 0x808080},
    };
    for (const Pick& p : picks) {
        SCOPED_TRACE(p.at);
        auto pick = cli({"pick", p.at});
        EXPECT_EQ(pick->exitStatus(), 0) << pick->output;
        char expected[16];
        std::snprintf(expected, sizeof expected, "%06X\n", p.colour);
        EXPECT_EQ(pick->output, expected);
    }
    for (const std::string at : {"300-200", "1500-100"}) {
        const fs::path file = m_dir / ("snap" + at + ".png");
        auto snap = cli({"snap", at + "-32-32", file.string()});
        EXPECT_EQ(snap->exitStatus(), 0) << snap->output;
        std::string error;
        const auto picture = loadPicture(file, error);
        ASSERT_TRUE(picture) << error;
        EXPECT_EQ(picture->pixels, probePattern().pixels) << at;
    }
    // One picture over both outputs: each part from its own, both patterns in their places.
    const fs::path acrossFile = m_dir / "across.png";
    auto across = cli({"snap", "300-100-1232-132", acrossFile.string()});
    EXPECT_EQ(across->exitStatus(), 0) << across->output;
    std::string error;
    const auto picture = loadPicture(acrossFile, error);
    ASSERT_TRUE(picture) << error;
    for (const Point at : {Point{0, 100}, Point{1200, 0}}) {
        for (int y = 0; y < kPatternSide; ++y) {
            for (int x = 0; x < kPatternSide; ++x) {
                ASSERT_EQ(picture->pixels[std::size_t((at.y + y) * picture->width + at.x + x)],
                          0xFF000000u | patternPixel(x, y))
                    << at.x << "," << at.y << " + " << x << "," << y;
            }
        }
    }
    auto outside = cli({"pick", "1920-0"});
    EXPECT_EQ(outside->exitStatus(), 1);
}

// A turned or flipped output shows its windows upright, and its pixels are read as shown.
TEST_F(WaylandTest, PickAndSnapReadTurnedAndFlippedOutputsAsShown) {
    for (const std::string transform :
         {"90", "180", "270", "flipped", "flipped-90", "flipped-180", "flipped-270"}) {
        SCOPED_TRACE(transform);
        OwnCompositor turned(m_dir / "turned.state", 2, transform);
        ASSERT_TRUE(turned.started());
        // On HEADLESS-2, at scale 2: 640x512 in the layout, 512x640 turned by a quarter.
        auto probe = startProbe({"--pattern", "0", "1290", "20"});
        ASSERT_TRUE(probe);
        ASSERT_TRUE(probe->waitFor([](const std::string& out) {
            return out.find("painted 1\n") != std::string::npos;
        })) << probe->output;
        const fs::path file = m_dir / ("turned-" + transform + ".png");
        auto snap = cli({"snap", "1290-20-32-32", file.string()});
        EXPECT_EQ(snap->exitStatus(), 0) << snap->output;
        std::string error;
        const auto picture = loadPicture(file, error);
        ASSERT_TRUE(picture) << error;
        EXPECT_EQ(picture->pixels, probePattern().pixels);
        auto pick = cli({"pick", "1321-51"});
        EXPECT_EQ(pick->exitStatus(), 0) << pick->output;
        char expected[16];
        std::snprintf(expected, sizeof expected, "%06X\n", patternPixel(31, 31));
        EXPECT_EQ(pick->output, expected);
    }
}

}  // namespace
