// The command-line tool against a real X server: it plays into, and records from, the xprobe
// window of the test harness.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CliRunner.h"
#include "Keystrokes.h"
#include "ProbeHarness.h"
#include "Recordings.h"
#include "TempDir.h"
#include "VirtualKeys.h"
#include "X11Desktop.h"
#include "XClient.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace dolvane {
namespace {

using probe::ProbeEvent;
namespace fs = std::filesystem;

using CoreKeymapRows = std::vector<KeySym>;

using testing::Cli;

class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        display = probe::testDisplay();
        ASSERT_FALSE(display.empty()) << "no X server: run through ctest";
    }
    fs::path write(const std::string& name, const std::string& bytes) {
        return folder.write(name, bytes);
    }
    std::unique_ptr<probe::Probe> startProbe() {
        std::string error;
        auto p = probe::Probe::start(DOLVANE_XPROBE, display, error, 120);
        EXPECT_TRUE(p) << error;
        return p;
    }
    std::unique_ptr<X11Desktop> openDesktop() {
        std::string error;
        auto d = X11Desktop::open(display.c_str(), error);
        EXPECT_TRUE(d) << error;
        return d;
    }
    // Nothing of the server's keyboard or mouse is down.
    static bool nothingDown(X11Desktop& desktop) {
        for (int key = 1; key < 256; ++key) {
            if (desktop.keyState(Key(key)).down) {
                return false;
            }
        }
        return true;
    }
    // Nothing of the server's keyboard or mouse is left down.
    void expectNothingDown(X11Desktop& desktop) {
        for (int key = 1; key < 256; ++key) {
            EXPECT_FALSE(desktop.keyState(Key(key)).down) << "virtual key " << key << " is down";
        }
    }
    // Kills a play outright: its guard lets go of everything within moments.
    void killAndExpectNothingLeftDown(Cli& cli, X11Desktop& desktop) {
        cli.signal(SIGKILL);
        EXPECT_EQ(cli.wait(), 128 + SIGKILL);
        EXPECT_TRUE(probe::within(2000, [&] { return nothingDown(desktop); }));
        expectNothingDown(desktop);
    }
    std::string display;
    testing::TempDir folder;
    const fs::path& dir = folder.path();
};

// GBK bytes of the keywords, as script files hold them.
const std::string kPos = "\xd7\xf8\xb1\xea:";
const std::string kClick = "\xca\xf3\xb1\xea:";
const std::string kLeft = "\xd7\xf3\xbc\xfc";
const std::string kRight = "\xd3\xd2\xbc\xfc";
const std::string kKeys = "\xbc\xfc\xc5\xcc:";
const std::string kWait = "\xd1\xd3\xb3\xd9:";
const std::string kWheel = "\xb9\xf6\xc2\xd6:";
const std::string kHold = "\xb0\xb4\xd7\xa1:";   // 按住
const std::string kLetGo = "\xb7\xc5\xbf\xaa:";  // 放开
const std::string kPress = "\xb0\xb4\xcf\xc2:";  // 按下

// GBK bytes of `count` distinct Chinese characters (the first level of GB 2312).
std::string chineseCharacters(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += static_cast<char>(0xB0 + i / 94);
        out += static_cast<char>(0xA1 + i % 94);
    }
    return out;
}

// The processes whose parent is `parent`, and the state letter of each (R, S, Z ...).
std::vector<std::pair<pid_t, char>> childrenOf(pid_t parent) {
    std::vector<std::pair<pid_t, char>> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string stat = probe::readFile(entry.path() / "stat");
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 >= stat.size()) {
            continue;
        }
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &ppid) == 2 && ppid == parent) {
            children.emplace_back(std::stoi(name), state);
        }
    }
    return children;
}

CoreKeymapRows keymapRows(Display* display) {
    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    KeySym* raw = XGetKeyboardMapping(display, KeyCode(minCode), maxCode - minCode + 1, &perCode);
    CoreKeymapRows rows(raw, raw + (maxCode - minCode + 1) * perCode);
    XFree(raw);
    return rows;
}

TEST_F(CliTest, PlaysAGbkScriptIntoAWindow) {
    auto probe = startProbe();
    ASSERT_TRUE(probe);
    const auto file = write("play.jb", kPos + "100-200\r\n" + kClick + kLeft + "\r\n" + kPos +
                                           " 300- 400\r\n" + kWait + "1\r\n" + kClick + kRight +
                                           "\r\n" + kKeys + "Hi, \xd6\xd0\xce\xc4!\r\n" + kKeys +
                                           "broken{\r\n" + kKeys + "+(ab){ENTER}\r\n");
    Cli cli({"play", file.string()}, display);
    ASSERT_EQ(cli.wait(), 1) << cli.stderrText;
    ASSERT_TRUE(probe->waitUntil(
        [](const auto& events) { return probe::typedText(events).find("AB") != std::string::npos; },
        10000));
    const auto events = probe->events();
    std::vector<std::string> mouse;
    for (const auto& e : events) {
        if (e.kind == ProbeEvent::Kind::Press || e.kind == ProbeEvent::Kind::Release) {
            mouse.push_back((e.kind == ProbeEvent::Kind::Press ? "press " : "release ") +
                            std::to_string(e.button) + " at " + std::to_string(e.x) + "," +
                            std::to_string(e.y));
        }
    }
    EXPECT_THAT(mouse, ::testing::ElementsAre("press 1 at 100,200", "release 1 at 100,200",
                                              "press 3 at 300,400", "release 3 at 300,400"));
    EXPECT_EQ(probe::typedText(events), "Hi, 中文!AB\r");
    auto desktop = openDesktop();
    expectNothingDown(*desktop);
}

TEST_F(CliTest, SignalsStopAPlayAtOnceAndReleaseEverything) {
    auto desktop = openDesktop();
    const auto file =
        write("long.jb", kPos + "10-10\r\n" + kWait + "1000\r\n" + kPos + "20-20\r\n");
    for (const auto& [signal, status] :
         std::vector<std::pair<int, int>>{{SIGINT, 130}, {SIGTERM, 143}}) {
        // Away from the play's first place, so that the move there shows the play under way.
        desktop->moveTo({0, 0});
        Cli cli({"play", file.string()}, display);
        ASSERT_TRUE(probe::within(5000, [&] {
            return desktop->pointerPosition() == Point{10, 10};
        }));
        const auto sent = std::chrono::steady_clock::now();
        cli.signal(signal);
        EXPECT_EQ(cli.wait(5000), status);
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
        EXPECT_EQ(desktop->pointerPosition(), (Point{10, 10})) << "nothing after the stop";
        expectNothingDown(*desktop);
    }
}

TEST_F(CliTest, TheUsersEscStopsAPlayAndAnEscThePlayTypesDoesNot) {
    auto desktop = openDesktop();
    // The play types Esc itself before its long wait: that must not stop it.
    const auto file = write("esc.jb", kKeys + "{ESC}\r\n" + kPos + "10-10\r\n" + kWait +
                                          "1000\r\n" + kPos + "20-20\r\n");
    // Away from the play's first place, so that the move there shows the play under way.
    desktop->moveTo({0, 0});
    Cli cli({"play", "--pause", "3", file.string(), file.string()}, display);
    ASSERT_TRUE(probe::within(5000, [&] { return desktop->pointerPosition() == Point{10, 10}; }));
    // The user's Esc: this process's keystrokes are not the tool's own. The tool's key watch
    // tells the two apart by their order, which the server keeps: its own Esc came before the
    // move just seen, this one comes after it.
    ASSERT_TRUE(desktop->typeKeys(*parseKeystrokes(u"{ESC}").keys));
    EXPECT_EQ(cli.wait(5000), 3);
    EXPECT_EQ(desktop->pointerPosition(), (Point{10, 10})) << "nothing after the stop";
    expectNothingDown(*desktop);
}

TEST_F(CliTest, ReportsBadFilesAndBadUsage) {
    const auto good = write("good.jb", kPos + "1-1\r\n");
    // No process ever writes to it: opening it to read would wait for ever.
    const auto fifo = dir / "fifo.jb";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto wide = write("wide.jb", kPos + "1-1\r\n" + kKeys + std::string(1024 * 1024, 'a'));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"play", good.string(), (dir / "none.jb").string()},
         1,
         "dolvane-cli: cannot read '" + (dir / "none.jb").string() +
             "': No such file or directory\n"},
        {{"check", dir.string()},
         1,
         "dolvane-cli: cannot read '" + dir.string() + "': Is a directory\n"},
        {{"play", fifo.string()},
         1,
         "dolvane-cli: cannot read '" + fifo.string() + "': not a regular file but a FIFO\n"},
        {{"check", wide.string()},
         1,
         "dolvane-cli: cannot read '" + wide.string() +
             "': line 2 is longer than 1048576 bytes, the most a line may hold\n"},
        {{"play"}, 2, "dolvane-cli: play needs at least one file\n"},
        {{"play", "--pause", "x", good.string()},
         2,
         "dolvane-cli: --pause takes seconds from 0 to 86400, not 'x'\n"},
        {{"play", "--fast", good.string()}, 2, "dolvane-cli: unknown option '--fast'\n"},
        {{"dance"}, 2, "dolvane-cli: unknown command 'dance'\n"},
        {{"record"}, 2, "dolvane-cli: record needs a file\n"},
        {{"play", good.string(), "--speed", "200"},
         2,
         "dolvane-cli: --speed takes a factor from 0.1 to 100, not '200'\n"},
        {{"play", "--repeat", "-1", good.string()},
         2,
         "dolvane-cli: --repeat takes a count (0: until Esc or Ctrl+C), not '-1'\n"},
        {{"record", "--moves", "some", "x.jb"},
         2,
         "dolvane-cli: --moves takes all, thin or ends\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        Cli cli(c.args, display);
        EXPECT_EQ(cli.wait(), c.status);
        EXPECT_EQ(cli.stderrText.substr(0, cli.stderrText.find('\n') + 1), c.error);
    }
    Cli noDisplay({"play", good.string()}, ":9999");
    EXPECT_EQ(noDisplay.wait(), 1);
    EXPECT_THAT(noDisplay.stderrText, ::testing::HasSubstr(":9999"));
}

TEST_F(CliTest, WaylandSessionsAreToldWhatWorks) {
    const auto file = write("w.jb", kPos + "5-5\r\n");
    const std::string notice =
        "dolvane-cli: this is a Wayland session: only X11 (Xwayland) windows receive the moves "
        "and keys, and only they are seen by the recorder\n";
    for (const char* marker : {"WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE=wayland"}) {
        SCOPED_TRACE(marker);
        Cli xwayland({"play", file.string()}, display, {marker});
        EXPECT_EQ(xwayland.wait(), 0);
        EXPECT_EQ(xwayland.stderrText, notice);
        // No compositor answers at wayland-0 here.
        Cli waylandOnly({"play", file.string()}, "", {marker});
        EXPECT_EQ(waylandOnly.wait(), 1);
        EXPECT_EQ(waylandOnly.stderrText,
                  std::string(marker).starts_with("WAYLAND_DISPLAY")
                      ? "dolvane-cli: cannot connect to the Wayland compositor \"wayland-0\", and "
                        "there is no X display ($DISPLAY)\n"
                      : "dolvane-cli: this is a Wayland session, but neither $WAYLAND_DISPLAY nor "
                        "$DISPLAY names a desktop to play on\n");
        Cli record({"record", (dir / "r.jb").string(), "--seconds", "1"}, "", {marker});
        EXPECT_EQ(record.wait(), 1);
        EXPECT_EQ(record.stderrText,
                  "dolvane-cli: cannot record on Wayland: a Wayland compositor shows no program "
                  "the input meant for other programs' windows. Record in an X11 session, or in "
                  "Xwayland windows with --backend x11\n");
        EXPECT_FALSE(fs::exists(dir / "r.jb"));
        // Checking a file needs no desktop.
        Cli check({"check", file.string()}, "", {marker});
        EXPECT_EQ(check.wait(), 0);
        EXPECT_EQ(check.stderrText, "");
    }
}

TEST_F(CliTest, PlaysAndChecksScriptsLongerThanSixteenBitLists) {
    auto probe = startProbe();
    ASSERT_TRUE(probe);
    constexpr int kMoves = 40000;
    std::string bytes;
    for (int i = 0; i < kMoves; ++i) {
        bytes +=
            kPos + std::to_string(100 + i % 200) + "-" + std::to_string(100 + i / 200) + "\r\n";
    }
    bytes += kClick + kLeft + "\r\n";
    const auto file = write("long.jb", bytes);
    Cli play({"play", file.string()}, display);
    ASSERT_EQ(play.wait(), 0) << play.stderrText;
    // The click of the last line lands where the move before it went.
    ASSERT_TRUE(probe->waitUntil(
        [](const auto& events) {
            return std::any_of(events.begin(), events.end(), [](const ProbeEvent& e) {
                return e.kind == ProbeEvent::Kind::Release;
            });
        },
        10000));
    const auto events = probe->events();
    const auto press = std::find_if(events.begin(), events.end(), [](const ProbeEvent& e) {
        return e.kind == ProbeEvent::Kind::Press;
    });
    ASSERT_NE(press, events.end());
    EXPECT_EQ(press->x, 100 + (kMoves - 1) % 200);
    EXPECT_EQ(press->y, 100 + (kMoves - 1) / 200);

    Cli check({"check", file.string()}, display);
    ASSERT_EQ(check.wait(), 0) << check.stderrText;
    EXPECT_EQ(check.stdoutText.substr(0, check.stdoutText.find('\n')),
              file.string() + ": 40001 lines");
    EXPECT_TRUE(check.stdoutText.ends_with(" 40001  Click    left\n"));
}

TEST_F(CliTest, CheckShowsHowEachLineIsRead) {
    const auto file = write("c.jb", kPos + "12.5-7.5\r\n" + kKeys + "a{\r\n" + kWait +
                                        "x\r\nhello\r\n" + kWheel + "-17895697\r\n");
    Cli cli({"check", file.string()}, display);
    EXPECT_EQ(cli.wait(), 1);
    EXPECT_EQ(cli.stdoutText,
              file.string() +
                  ": 5 lines\n"
                  "     1  Position (12, 8)\n"
                  "     2  Keys     \"a{\": '{' is not closed (at character 2)  [plays nothing]\n"
                  "     3  Delay    no number: repeats the previous wait\n"
                  "     4  Ignored  [plays nothing]\n"
                  "     5  Wheel    -17895697: more than 1000000 notches, turns nothing  "
                  "[plays nothing]\n");
}

TEST_F(CliTest, CheckNamesTheNewLinesAndWhatIsNeverReleased) {
    const auto file = write("n.jb",
                            "\xb0\xb4\xcf\xc2:\xd6\xd0\xbc\xfc\r\n"  // 按下:中键
                            "\xb9\xf6\xc2\xd6:-2\r\n"                // 滚轮:-2
                            "\xba\xe1\xb9\xf6:1\r\n"                 // 横滚:1
                            "\xb0\xb4\xd7\xa1:{SHIFT}\r\n"           // 按住:{SHIFT}
                            "\xb0\xb4\xd7\xa1:A\r\n"                 // 按住:A
                            "\xb7\xc5\xbf\xaa:{SHIFT}\r\n"           // 放开:{SHIFT}
                            "\xb0\xb4\xd7\xa1:ab\r\n");              // 按住:ab
    Cli cli({"check", file.string()}, display);
    EXPECT_EQ(cli.wait(), 0);
    EXPECT_EQ(cli.stdoutText, file.string() +
                                  ": 7 lines\n"
                                  "     1  Press    middle\n"
                                  "     2  Wheel    2 notches down\n"
                                  "     3  HWheel   1 notch right\n"
                                  "     4  Hold     {SHIFT}\n"
                                  "     5  Hold     a\n"
                                  "     6  Unhold   {SHIFT}\n"
                                  "     7  Hold     not one key  [plays nothing]\n"
                                  "     1  [never released: let go when the play ends]\n"
                                  "     5  [never released: let go when the play ends]\n");
}

TEST_F(CliTest, RepeatsAsToldOrUntilEsc) {
    auto desktop = openDesktop();
    const auto file = write("r.jb", kPos + "30-40\r\n" + kClick + kLeft + "\r\n" + kWait + "1\r\n");
    auto probe = startProbe();
    ASSERT_TRUE(probe);
    auto clicks = [](const std::vector<ProbeEvent>& events) {
        int n = 0;
        for (const auto& e : events) {
            n += e.kind == ProbeEvent::Kind::Press && e.button == 1;
        }
        return n;
    };
    Cli three({"play", file.string(), "--repeat", "3", "--speed", "2"}, display);
    ASSERT_EQ(three.wait(), 0) << three.stderrText;
    ASSERT_TRUE(probe->waitUntil([&](const auto& events) { return clicks(events) >= 3; }, 5000));
    EXPECT_EQ(clicks(probe->events()), 3);

    Cli endless({"play", "--repeat", "0", file.string()}, display);
    ASSERT_TRUE(probe->waitUntil([&](const auto& events) { return clicks(events) >= 10; }, 5000));
    probe::XClient user(display);
    user.key(XK_Escape, true);
    const int status = endless.wait(5000);
    user.key(XK_Escape, false);
    EXPECT_EQ(status, 3) << endless.stderrText;  // stopped by Esc
    expectNothingDown(*desktop);
}

TEST_F(CliTest, TheUsersEscStopsAPlayWithoutWaitsWithin30Ms) {
    auto desktop = openDesktop();
    auto probe = startProbe();
    ASSERT_TRUE(probe);
    constexpr int kMoves = 10000;
    std::string bytes;
    for (int i = 0; i < kMoves; ++i) {
        bytes += kPos + std::to_string(10 + (i * 7) % 1200) + "-" +
                 std::to_string(10 + (i * 13) % 1000) + "\r\n";
    }
    const auto file = write("moves.jb", bytes);
    // Played until Esc, so that the Esc always comes while the moves go out.
    Cli cli({"play", "--repeat", "0", file.string()}, display);
    ASSERT_TRUE(probe->waitForCount(ProbeEvent::Kind::Motion, 1000, 10000));
    probe::XClient user(display);
    user.key(XK_Escape, true);
    user.key(XK_Escape, false);
    EXPECT_EQ(cli.wait(5000), 3) << cli.stderrText;
    // A move of the user's after the play's end: once xprobe has it, it has everything before.
    user.moveTo(1275, 1015);
    ASSERT_TRUE(probe->waitUntil(
        [](const auto& events) {
            return !events.empty() && events.back().kind == ProbeEvent::Kind::Motion &&
                   events.back().x == 1275 && events.back().y == 1015;
        },
        5000));
    auto events = probe->events();
    events.pop_back();
    const auto esc = std::find_if(events.begin(), events.end(), [](const ProbeEvent& e) {
        return e.kind == ProbeEvent::Kind::KeyDown && e.keysym == XK_Escape;
    });
    ASSERT_NE(esc, events.end());
    const auto lastMove = std::find_if(events.rbegin(), events.rend(), [](const ProbeEvent& e) {
        return e.kind == ProbeEvent::Kind::Motion;
    });
    ASSERT_NE(lastMove, events.rend());
    // Server time stamps, in ms.
    EXPECT_LE(std::int32_t(lastMove->time - esc->time), 30);
    expectNothingDown(*desktop);
}

TEST_F(CliTest, RecordsTheDesktopUntilF2AndTheRecordingReplays) {
    auto desktop = openDesktop();
    const fs::path out = write("rec.jb", kPos + "1-1\r\n");  // appended to, not replaced
    Cli cli({"record", out.string(), "--seconds", "60"}, display);
    ASSERT_TRUE(cli.waitForError("recording")) << cli.stderrText;
    // Input from another program: moves, a right and a left click, and keys.
    desktop->moveTo({50, 60});
    desktop->moveTo({70, 80});
    desktop->pressButton(MouseButton::Right);
    desktop->releaseButton(MouseButton::Right);
    desktop->moveTo({90, 100});
    desktop->pressButton(MouseButton::Left);
    desktop->releaseButton(MouseButton::Left);
    desktop->typeKeys(*parseKeystrokes(u"aB{ENTER}").keys);
    // The tool shows nothing of what it records until it saves, and needs no time here: after
    // a round trip (the desktop only flushes what it injects) the server has handled all of it
    // and sent it to the tool's capture, before the F2 below; the tool takes in whatever came
    // before its stop.
    XSync(desktop->display(), False);
    // F2 held until the tool ends, and pressed again, as a user would, when it went unheard:
    // the tool announces the recording before its key watch is open. A recording keeps no F2.
    probe::XClient user(display);
    int status = -1;
    for (int press = 0; press < 20 && status == -1; ++press) {
        user.key(XK_F2, true);
        status = cli.wait(500);
        user.key(XK_F2, false);
    }
    ASSERT_EQ(status, 0) << cli.stderrText;

    EXPECT_THAT(
        probe::recordedEvents(out),
        ::testing::ElementsAre(u"坐标:1-1", u"坐标: 50- 60", u"坐标: 70- 80", u"坐标: 70- 80",
                               u"鼠标:右键", u"坐标: 90- 100", u"坐标: 90- 100", u"鼠标:左键",
                               u"键盘:a", u"键盘:+b", u"键盘:{ENTER}", u""));

    // The recording plays back into a window as it was done.
    auto probe = startProbe();
    ASSERT_TRUE(probe);
    Cli replay({"play", out.string()}, display);
    ASSERT_EQ(replay.wait(), 0) << replay.stderrText;
    ASSERT_TRUE(probe->waitUntil(
        [](const auto& events) { return probe::typedText(events).find('\r') != std::string::npos; },
        10000));
    EXPECT_EQ(probe::typedText(probe->events()), "aB\r");
    expectNothingDown(*desktop);
}

TEST_F(CliTest, PreciseRecordingReplaysADragTheMiddleButtonTheWheelAndShiftedKeys) {
    auto desktop = openDesktop();
    desktop->moveTo({5, 5});
    const fs::path out = dir / "precise.jb";
    // Options before the file name.
    Cli cli({"record", "--precise", "--seconds", "60", out.string()}, display);
    ASSERT_TRUE(cli.waitForError("recording")) << cli.stderrText;
    desktop->moveTo({100, 100});
    desktop->pressButton(MouseButton::Left);
    desktop->moveTo({120, 110});
    desktop->moveTo({140, 120});
    desktop->releaseButton(MouseButton::Left);
    desktop->pressButton(MouseButton::Middle);
    desktop->releaseButton(MouseButton::Middle);
    desktop->turnWheel(WheelAxis::Vertical, 2);
    desktop->turnWheel(WheelAxis::Vertical, -1);
    desktop->holdKey(vk::kShift);
    desktop->holdKey('A');
    desktop->releaseKey('A');
    desktop->releaseKey(vk::kShift);
    // After a round trip the server has handled all of it and sent it to the tool's capture,
    // before the signal; the tool takes in whatever came before its stop.
    XSync(desktop->display(), False);
    cli.signal(SIGINT);
    ASSERT_EQ(cli.wait(5000), 0) << cli.stderrText;

    EXPECT_THAT(probe::recordedEvents(out),
                ::testing::ElementsAre(u"坐标: 100- 100", u"按下:左键", u"坐标: 120- 110",
                                       u"坐标: 140- 120", u"松开:左键", u"按下:中键", u"松开:中键",
                                       u"滚轮:1", u"滚轮:1", u"滚轮:-1", u"按住:{SHIFT}", u"按住:a",
                                       u"放开:a", u"放开:{SHIFT}", u""));

    auto probe = startProbe();
    ASSERT_TRUE(probe);
    Cli replay({"play", out.string()}, display);
    ASSERT_EQ(replay.wait(), 0) << replay.stderrText;
    ASSERT_TRUE(probe->waitUntil(
        [](const auto& events) { return !probe::typedText(events).empty(); }, 10000));
    std::vector<std::string> seen;
    for (const auto& e : probe->events()) {
        if (e.kind == ProbeEvent::Kind::Press || e.kind == ProbeEvent::Kind::Release) {
            seen.push_back((e.kind == ProbeEvent::Kind::Press ? "press " : "release ") +
                           std::to_string(e.button) + " " + std::to_string(e.x) + "," +
                           std::to_string(e.y));
        } else if (e.kind == ProbeEvent::Kind::Motion && (e.state & Button1Mask)) {
            // A drag: the moves arrive while the button is down.
            seen.push_back("drag " + std::to_string(e.x) + "," + std::to_string(e.y));
        }
    }
    EXPECT_THAT(
        seen, ::testing::ElementsAre("press 1 100,100", "drag 120,110", "drag 140,120",
                                     "release 1 140,120", "press 2 140,120", "release 2 140,120",
                                     "press 4 140,120", "release 4 140,120", "press 4 140,120",
                                     "release 4 140,120", "press 5 140,120", "release 5 140,120"));
    EXPECT_EQ(probe::typedText(probe->events()), "A");
    expectNothingDown(*desktop);
}

TEST_F(CliTest, InterruptedRecordingIsKept) {
    auto desktop = openDesktop();
    const fs::path out = dir / "int.jb";
    Cli cli({"record", out.string()}, display);
    ASSERT_TRUE(cli.waitForError("recording")) << cli.stderrText;
    // After a round trip the server has sent the move to the tool's capture, before the signal.
    desktop->moveTo({33, 44});
    XSync(desktop->display(), False);
    cli.signal(SIGINT);
    ASSERT_EQ(cli.wait(5000), 0) << cli.stderrText;
    const auto events = probe::recordedEvents(out);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), u"坐标: 33- 44");
}

// An X server of a test's own, for tests that take it away or need it different.
std::unique_ptr<probe::XvfbServer> privateServer(const std::vector<std::string>& extra = {}) {
    std::string error;
    auto server = probe::XvfbServer::start(error, "1280x1024x24", extra);
    EXPECT_TRUE(server) << error;
    return server;
}

TEST_F(CliTest, RecordingWithoutCaptureSaysWhy) {
    const auto server = privateServer({"-extension", "RECORD"});
    ASSERT_TRUE(server);
    Cli cli({"record", (dir / "x.jb").string()}, server->display());
    EXPECT_EQ(cli.wait(), 1);
    EXPECT_THAT(cli.stderrText, ::testing::HasSubstr("RECORD"));
    EXPECT_FALSE(fs::exists(dir / "x.jb"));
}

TEST_F(CliTest, ARecordingIsSavedWhenTheServerGoesAway) {
    auto server = privateServer();
    ASSERT_TRUE(server);
    const fs::path out = dir / "lost.jb";
    Cli cli({"record", out.string()}, server->display());
    ASSERT_TRUE(cli.waitForError("recording")) << cli.stderrText;
    {
        probe::XClient user(server->display());
        ASSERT_TRUE(user.connected());
        user.moveTo(33, 44);
    }
    // Kept on purpose: the tool must have taken the move in before the server goes, or it has
    // nothing to save, and nothing outside the tool shows when it has.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    server.reset();
    EXPECT_EQ(cli.wait(5000), 1);
    EXPECT_EQ(cli.stderrText.substr(cli.stderrText.find('\n') + 1),
              "dolvane-cli: lost the X display; the recording so far was saved to '" +
                  out.string() + "'\n");
    const auto events = probe::recordedEvents(out);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), u"坐标: 33- 44");
}

TEST_F(CliTest, ARecordingIntoAFileThatCannotBeWrittenDoesNotStart) {
    const fs::path out = dir / "no such folder" / "x.jb";
    Cli cli({"record", out.string()}, display);
    EXPECT_EQ(cli.wait(5000), 1);
    EXPECT_EQ(cli.stderrText,
              "dolvane-cli: cannot write '" + out.string() + "': No such file or directory\n");
}

TEST_F(CliTest, AServerThatGoesAwayDuringALongLineEndsThePlayThen) {
    // A minute of waiting, or a million wheel notches (many seconds), on the second line.
    for (const std::string& line : {kWait + "3000", kWheel + "1000000"}) {
        SCOPED_TRACE(line);
        auto server = privateServer();
        ASSERT_TRUE(server);
        const auto file = write("long.jb", kPos + "1-1\r\n" + line + "\r\n" + kPos + "2-2\r\n");
        Cli cli({"play", file.string()}, server->display());
        {
            // On the second line once the first has moved the pointer.
            std::string error;
            auto desktop = X11Desktop::open(server->display().c_str(), error);
            ASSERT_TRUE(desktop) << error;
            ASSERT_TRUE(probe::within(5000, [&] {
                return desktop->pointerPosition() == Point{1, 1};
            })) << cli.stderrText;
        }
        // Kept on purpose: the server must go during the line, which begins once the tool has
        // had the move confirmed; nothing outside the tool shows that moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        server.reset();
        EXPECT_EQ(cli.wait(5000), 1);
        EXPECT_EQ(cli.stderrText, "dolvane-cli: " + file.string() +
                                      ":2: lost the X display; the play stopped here\n");
    }
}

TEST_F(CliTest, KilledMidTypingWithShiftHeldLeavesNothingDownAndTheKeymapAsItWas) {
    auto desktop = openDesktop();
    ASSERT_TRUE(desktop);
    const CoreKeymapRows before = keymapRows(desktop->display());
    // Shift held around thousands of characters the keymap lacks: typed through bindings.
    const auto file = write("long.jb", kKeys + "+(ab" + chineseCharacters(3000) + "cd)\r\n");
    Cli cli({"play", file.string()}, display);
    ASSERT_TRUE(probe::within(10000, [&] {
        return desktop->keyState(vk::kShift).down && keymapRows(desktop->display()) != before;
    })) << cli.stderrText;
    cli.signal(SIGKILL);
    EXPECT_EQ(cli.wait(), 128 + SIGKILL);
    EXPECT_TRUE(probe::within(
        2000, [&] { return nothingDown(*desktop) && keymapRows(desktop->display()) == before; }));
    expectNothingDown(*desktop);
    EXPECT_TRUE(keymapRows(desktop->display()) == before);
}

// Keys and buttons held by hold and press lines are known to the guard like every key typing
// presses: a play killed outright leaves none of them down.
TEST_F(CliTest, KilledWhileHoldingKeysAndButtonsLeavesNothingDown) {
    auto desktop = openDesktop();
    ASSERT_TRUE(desktop);
    const auto file = write("hold.jb", kHold + "{SHIFT}\r\n" + kHold + "a\r\n" + kPress + kLeft +
                                           "\r\n" + kWait + "3000\r\n");
    Cli cli({"play", file.string()}, display);
    ASSERT_TRUE(probe::within(10000, [&] {
        return desktop->keyState(vk::kShift).down && desktop->keyState('A').down &&
               desktop->keyState(vk::kLButton).down;
    })) << cli.stderrText;
    killAndExpectNothingLeftDown(cli, *desktop);
}

// Keys a play holds are its own, as the keys it types: a held Esc does not stop it.
TEST_F(CliTest, AnEscThePlayHoldsDoesNotStopIt) {
    auto desktop = openDesktop();
    ASSERT_TRUE(desktop);
    const std::string rest = kPos + "10-10\r\n" + kWait + "25\r\n" + kPos + "20-20\r\n";
    for (const std::string& lines :
         {kHold + "{ESC}\r\n" + kLetGo + "{ESC}\r\n" + rest, kHold + "{ESC}\r\n" + rest}) {
        desktop->moveTo({0, 0});
        Cli cli({"play", write("esc.jb", lines).string()}, display);
        EXPECT_EQ(cli.wait(), 0) << cli.stderrText;
        EXPECT_EQ(desktop->pointerPosition(), (Point{20, 20}));
        expectNothingDown(*desktop);
    }
}

// The guard of a play may be killed on its own: the play notices, starts another that takes
// over what was pressed, and does not die of the closed socket when it says goodbye.
TEST_F(CliTest, AGuardThatDiesIsReplaced) {
    auto desktop = openDesktop();
    ASSERT_TRUE(desktop);
    const auto killGuard = [](Cli& cli) {
        const auto children = childrenOf(cli.pid());
        ASSERT_EQ(children.size(), 1u);
        const pid_t guard = children.front().first;
        ASSERT_EQ(kill(guard, SIGKILL), 0);
        // Ended: a zombie until the play notices, then gone.
        ASSERT_TRUE(probe::within(5000, [&] {
            const auto now = childrenOf(cli.pid());
            return std::none_of(now.begin(), now.end(), [&](const auto& child) {
                return child.first == guard && child.second != 'Z';
            });
        }));
    };
    {
        // The play ends as it would have.
        desktop->moveTo({0, 0});
        const auto file = write("g.jb", kPos + "1-1\r\n" + kWait + "50\r\n" + kPos + "2-2\r\n");
        Cli cli({"play", file.string()}, display);
        ASSERT_TRUE(probe::within(5000, [&] { return desktop->pointerPosition() == Point{1, 1}; }));
        killGuard(cli);
        EXPECT_EQ(cli.wait(), 0) << cli.stderrText;
        EXPECT_EQ(desktop->pointerPosition(), (Point{2, 2}));
    }
    {
        // What the play presses after the guard died goes up when the play is killed.
        desktop->moveTo({0, 0});
        const auto file = write("g.jb", kPos + "1-1\r\n" + kWait + "100\r\n" + kPress + kLeft +
                                            "\r\n" + kHold + "{SHIFT}\r\n" + kWait + "3000\r\n");
        Cli cli({"play", file.string()}, display);
        ASSERT_TRUE(probe::within(5000, [&] { return desktop->pointerPosition() == Point{1, 1}; }));
        killGuard(cli);
        ASSERT_TRUE(probe::within(10000, [&] {
            return desktop->keyState(vk::kShift).down && desktop->keyState(vk::kLButton).down;
        })) << cli.stderrText;
        killAndExpectNothingLeftDown(cli, *desktop);
    }
}

// A guard killed while the play waits is replaced during the wait, not after it: the new one
// knows everything held, so a play killed later in the same wait leaves nothing down.
TEST_F(CliTest, AGuardThatDiesDuringALongWaitIsReplacedAtOnce) {
    auto desktop = openDesktop();
    ASSERT_TRUE(desktop);
    // Ten seconds of waiting with a key, Shift and the left button held.
    const auto file = write("w.jb", kHold + "a\r\n" + kHold + "{SHIFT}\r\n" + kPress + kLeft +
                                        "\r\n" + kWait + "500\r\n");
    Cli cli({"play", file.string()}, display);
    ASSERT_TRUE(probe::within(10000, [&] {
        return desktop->keyState('A').down && desktop->keyState(vk::kShift).down &&
               desktop->keyState(vk::kLButton).down;
    })) << cli.stderrText;
    const auto children = childrenOf(cli.pid());
    ASSERT_EQ(children.size(), 1u);
    const pid_t first = children.front().first;
    ASSERT_EQ(kill(first, SIGKILL), 0);
    // Well inside the wait: the dead guard reaped, a live one in its place.
    EXPECT_TRUE(probe::within(3000, [&] {
        const auto now = childrenOf(cli.pid());
        return now.size() == 1 && now.front().first != first && now.front().second != 'Z';
    }));
    killAndExpectNothingLeftDown(cli, *desktop);
    // Whatever this test left down must not fail the next ones too.
    std::string error;
    x11::releaseStuckInput(display.c_str(), error);
}

// After the last text the spare keycodes stay bound for a while, so that a receiver reading
// late still decodes it; Ctrl+C in that hold ends the play at once and puts the keymap back.
TEST_F(CliTest, AnInterruptDuringTheHoldAfterTypingEndsThePlayAndRestoresTheKeymap) {
    auto desktop = openDesktop();
    ASSERT_TRUE(desktop);
    auto probe = startProbe();
    ASSERT_TRUE(probe);
    const CoreKeymapRows before = keymapRows(desktop->display());
    // 你好, then a move that shows the play is past the text.
    const auto file = write("cn.jb", kKeys + "\xc4\xe3\xba\xc3\r\n" + kPos + "5-5\r\n");
    desktop->moveTo({0, 0});
    Cli cli({"play", file.string()}, display);
    ASSERT_TRUE(probe->waitUntil(
        [](const auto& events) { return probe::typedText(events) == "你好"; }, 10000))
        << cli.stderrText;
    ASSERT_TRUE(probe::within(5000, [&] { return desktop->pointerPosition() == Point{5, 5}; }));
    // Kept on purpose, well inside the second of the hold: the play must have ended and be
    // holding the bindings, and nothing outside the tool shows that moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_FALSE(keymapRows(desktop->display()) == before) << "the hold is over already";
    cli.signal(SIGINT);
    EXPECT_EQ(cli.wait(), 130) << cli.stderrText;
    EXPECT_TRUE(keymapRows(desktop->display()) == before);
}

TEST_F(CliTest, InterruptStopsALongTypedLineAndCleansUp) {
    auto desktop = openDesktop();
    ASSERT_TRUE(desktop);
    const CoreKeymapRows before = keymapRows(desktop->display());
    const auto file = write("long.jb", kKeys + "+(" + chineseCharacters(3000) + ")\r\n");
    Cli cli({"play", file.string()}, display);
    ASSERT_TRUE(probe::within(10000, [&] { return keymapRows(desktop->display()) != before; }))
        << cli.stderrText;
    cli.signal(SIGINT);
    // Typing all of it takes many seconds; bench_limits measures how soon the stop lands.
    EXPECT_EQ(cli.wait(3000), 130) << cli.stderrText;
    expectNothingDown(*desktop);
    EXPECT_TRUE(keymapRows(desktop->display()) == before);
}

// A wheel line of a million notches turns for many seconds: a stop ends it between notches, as
// it ends a long text.
TEST_F(CliTest, AStopEndsALongWheelLineAtOnce) {
    auto desktop = openDesktop();
    ASSERT_TRUE(desktop);
    auto probe = startProbe();
    ASSERT_TRUE(probe);
    const auto file =
        write("wheel.jb", kPos + "30-40\r\n" + kWheel + "1000000\r\n" + kPos + "20-20\r\n");
    struct Case {
        const char* how;
        int signal;  // 0: the user's Esc
        int status;
    };
    for (const Case& c :
         {Case{"SIGINT", SIGINT, 130}, Case{"SIGTERM", SIGTERM, 143}, Case{"Esc", 0, 3}}) {
        SCOPED_TRACE(c.how);
        probe->clear();
        Cli cli({"play", file.string()}, display);
        ASSERT_TRUE(probe->waitUntil(
            [](const auto& events) {
                return std::any_of(events.begin(), events.end(), [](const ProbeEvent& e) {
                    return e.kind == ProbeEvent::Kind::Press && e.button == 4;
                });
            },
            10000))
            << cli.stderrText;
        if (c.signal != 0) {
            cli.signal(c.signal);
        } else {
            ASSERT_TRUE(desktop->typeKeys(*parseKeystrokes(u"{ESC}").keys));
        }
        EXPECT_EQ(cli.wait(5000), c.status) << cli.stderrText;
        EXPECT_EQ(desktop->pointerPosition(), (Point{30, 40})) << "nothing after the stop";
        expectNothingDown(*desktop);
    }
}

TEST_F(CliTest, ReleaseLetsGoOfWhatAnotherClientLeftDown) {
    CoreKeymapRows before;
    {
        probe::XClient stuck(display);
        ASSERT_TRUE(stuck.connected());
        Display* x = stuck.display();
        before = keymapRows(x);
        int minCode = 0, maxCode = 0;
        XDisplayKeycodes(x, &minCode, &maxCode);
        const int perCode = int(before.size()) / (maxCode - minCode + 1);
        int spare = -1;
        for (int code = maxCode; code >= minCode && spare < 0; --code) {
            const auto row = before.begin() + (code - minCode) * perCode;
            if (std::all_of(row, row + perCode, [](KeySym k) { return k == NoSymbol; })) {
                spare = code;
            }
        }
        ASSERT_GE(spare, 0);
        KeySym binding[2] = {0x1004E2D, 0x1004E2D};
        XChangeKeyboardMapping(x, spare, 2, binding, 1);
        stuck.key(XK_Shift_L, true);
        XTestFakeKeyEvent(x, unsigned(spare), True, CurrentTime);
        stuck.button(1, true);
        // The server keeps what an XTEST client left down after it is gone.
    }

    Cli cli({"release"}, display);
    EXPECT_EQ(cli.wait(), 0);
    EXPECT_EQ(cli.stderrText,
              "dolvane-cli: released every key and button; removed 1 key binding\n");
    auto desktop = openDesktop();
    ASSERT_TRUE(desktop);
    expectNothingDown(*desktop);
    EXPECT_TRUE(keymapRows(desktop->display()) == before);
}

TEST_F(CliTest, LinesThatCannotPlayAsWrittenAreNamedAndFailThePlay) {
    std::string huge;
    for (int i = 0; i < 16; ++i) {
        huge += "{ENTER 32767}";
    }
    const auto file = write("huge.jb", kPos + "1-1\r\n" + kKeys + huge + "\r\n" + kKeys + "a\r\n");
    Cli cli({"play", file.string()}, display);
    EXPECT_EQ(cli.wait(), 1);
    EXPECT_EQ(cli.stderrText, "dolvane-cli: " + file.string() +
                                  ":2: the key text expands to more than 1000000 keystrokes; "
                                  "not typed\n");
}

}  // namespace
}  // namespace dolvane
