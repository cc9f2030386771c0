/*
 * Drives ScriptPlayer over lists of script lines against a fake desktop and a fake event pump, and
 * checks the desktop calls recorded. The fixture builds the desktop, a pump bound to it and a
 * player over both, and play() wraps lines in a VectorLineList before running them. Waits go
 * through the pump, whose scheduled callbacks fire inside a wait and let a test edit the list,
 * request a stop or start a nested play mid-run. Later tests add window targets, a screen, and
 * line-problem and stop-check handlers. FolderPlayTest plays script files written to a temporary
 * folder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Fakes.h"
#include "FolderPlay.h"
#include "Player.h"
#include "ScreenCapture.h"
#include "TempDir.h"

namespace dolvane {
namespace {

using ::testing::ElementsAre;
using testing::FakeDesktop;
using testing::FakePump;

class PlayerTest : public ::testing::Test {
  protected:
    FakeDesktop desktop;
    // pump and player take desktop by reference when they are built, and members are built in
    // declaration order, so desktop must stay declared first.
    FakePump pump{desktop};
    ScriptPlayer player{desktop, pump};

    void play(std::vector<std::u16string> lines) {
        VectorLineList list(std::move(lines));
        player.run(list);
    }
};

TEST_F(PlayerTest, PlaysEachKindAsTheLineSays) {
    // Both the full-width and the ASCII colon start a line, and each 延迟 step is 20 ms, so 50 pumps
    // 1000. A bad coordinate, an empty key text, a line with no kind and an empty line dispatch
    // nothing.
    desktop.cursor = {7, 9};
    play({u"坐标：100-200", u"鼠标：左键", u"鼠标:右键", u"键盘:aB", u"延迟:50", u"坐标：a-1",
          u"键盘:", u"hello", u""});
    EXPECT_THAT(desktop.calls, ElementsAre("move 100,200", "down left", "up left", "down right",
                                           "up right", "keys c97 c66", "pump 1000"));
}

TEST_F(PlayerTest, ClickPressesWhereThePointerIsWithoutReadingIt) {
    // Reading the pointer fails, yet the click still goes down and up.
    desktop.cursorFails = true;
    play({u"鼠标：左键"});
    EXPECT_THAT(desktop.calls, ElementsAre("down left", "up left"));
}

TEST_F(PlayerTest, DelayRepeatsTheCountOfTheSamePlayOnly) {
    // 延迟:x before any count in this play waits nothing. After 延迟:10, both x and oops repeat its
    // 200 ms, and the next play starts again with no count.
    play({u"延迟:x", u"延迟:10", u"延迟:x", u"延迟:oops"});
    EXPECT_THAT(desktop.calls, ElementsAre("pump 200", "pump 200", "pump 200"));
    desktop.calls.clear();
    play({u"延迟:x"});
    EXPECT_TRUE(desktop.calls.empty());
}

TEST_F(PlayerTest, ZeroNegativeAndOverflowingWaitsDispatchNothing) {
    // 107374183 × 20 ms exceeds the largest signed 32-bit value, so that wait is dropped. Zero,
    // negative, 00.40 and the 延迟:x after them dispatch nothing either. 107374182 × 20 = 2147483640
    // goes out.
    play({u"延迟:0", u"延迟:-3", u"延迟:00.40", u"延迟:107374183", u"延迟:x", u"延迟:107374182"});
    EXPECT_THAT(desktop.calls, ElementsAre("pump 2147483640"));
}

TEST_F(PlayerTest, FaultyKeyTextSendsNothingAndThePlayGoesOn) {
    // An unclosed brace and an unclosed parenthesis type nothing, and the move after them still
    // plays.
    play({u"键盘:ab{ENTER", u"键盘:(x", u"坐标:1-2"});
    EXPECT_THAT(desktop.calls, ElementsAre("move 1,2"));
}

TEST_F(PlayerTest, WaitPumpsUntilTheDeadlineAlsoAcrossTheClockWrap) {
    // The 500 ms wait starts 256 ms before the 32-bit clock wraps. With the clock moving 150 ms a
    // pump, the player asks for what remains, 500, 350, 200 and 50, and ends exactly at the
    // wrapped deadline.
    desktop.now = 0xFFFFFF00u;
    pump.step = 150;
    play({u"延迟:25"});  // 500 ms
    EXPECT_THAT(desktop.calls, ElementsAre("pump 500", "pump 350", "pump 200", "pump 50"));
    EXPECT_EQ(desktop.now, 0xFFFFFF00u + 500);
}

TEST_F(PlayerTest, WaitsThatEndLateDoNotAddUp) {
    // Each wait ends 3 ms after its deadline; ten waits of 20 ms still take 200 ms, not 230.
    struct LatePump : EventPump {
        FakeDesktop& desktop;
        explicit LatePump(FakeDesktop& d) : desktop(d) {}
        // Every pump overshoots by 3 ms. Each next deadline counts from the previous deadline, not
        // from when the wait ended, so ten 20 ms waits end at 203 ms.
        void pump(std::uint32_t maxWaitMs) override { desktop.now += maxWaitMs + 3; }
    } late{desktop};
    ScriptPlayer player(desktop, late);
    VectorLineList list(std::vector<std::u16string>(10, u"延迟:1"));
    const std::uint32_t start = desktop.now;
    player.run(list);
    EXPECT_EQ(desktop.now - start, 203u);

    // A wait that a nested play held up long past its deadline is not carried.
    struct NestedPump : EventPump {
        FakeDesktop& desktop;
        explicit NestedPump(FakeDesktop& d) : desktop(d) {}
        // Each pump takes 5000 ms whatever it is asked for. The second wait still takes its own
        // pump instead of counting as overdue, so the two together take 10,000 ms.
        void pump(std::uint32_t maxWaitMs) override { desktop.now += 5000; }
    } slow{desktop};
    ScriptPlayer slowPlayer(desktop, slow);
    VectorLineList two({u"延迟:1", u"延迟:1"});
    const std::uint32_t start2 = desktop.now;
    slowPlayer.run(two);
    EXPECT_EQ(desktop.now - start2, 10000u);
}

TEST_F(PlayerTest, CountIsReadOnceAndLinesAreTakenByIndex) {
    VectorLineList list({u"延迟:1", u"坐标:1-1", u"坐标:2-2", u"坐标:3-3"});
    // This fires inside the first wait. Removing index 1 and adding a line keeps four lines, and
    // the player reads indexes 1 to 3 from the changed list, so 1-1 never plays and 9-9 does.
    pump.scheduled.push_back({desktop.now, [&] {
                                  list.removeAt(1);
                                  list.add(u"坐标:9-9");
                              }});
    player.run(list);
    EXPECT_THAT(desktop.calls, ElementsAre("pump 20", "move 2,2", "move 3,3", "move 9,9"));

    desktop.calls.clear();
    VectorLineList shrinking({u"延迟:1", u"坐标:1-1", u"坐标:2-2"});
    // Emptying the list during the wait leaves indexes 1 and 2 past its end, and nothing more
    // plays.
    pump.scheduled.push_back({desktop.now, [&] { shrinking.clear(); }});
    player.run(shrinking);
    EXPECT_THAT(desktop.calls, ElementsAre("pump 20"));
}

TEST_F(PlayerTest, PlayStartedDuringAWaitRunsNestedWithItsOwnState) {
    VectorLineList list({u"延迟:10", u"坐标:1-1", u"延迟:x"});
    pump.step = 50;
    bool started = false;
    // This fires 50 ms into the outer 200 ms wait. depth() is 1 there because the outer run has
    // not returned.
    pump.scheduled.push_back({desktop.now + 50, [&] {
                                  started = true;
                                  EXPECT_EQ(player.depth(), 1);
                                  VectorLineList inner({u"延迟:x", u"坐标:5-5", u"延迟:1"});
                                  player.run(inner);
                              }});
    player.run(list);
    ASSERT_TRUE(started);
    // The inner play's 延迟:x waits nothing (its own count is 0) and its 延迟:1 takes 20 ms of
    // the outer wait, which then goes on to its own deadline; the outer 延迟:x repeats 10.
    EXPECT_THAT(desktop.calls,
                ElementsAre("pump 200", "move 5,5", "pump 20", "pump 130", "pump 80", "pump 30",
                            "move 1,1", "pump 200", "pump 150", "pump 100", "pump 50"));
    EXPECT_EQ(player.depth(), 0);
}

// Windows that are where a test puts them, found by the part of their title a line names.
class FakeWindowTargets : public WindowTargets {
  public:
    // Each window is paired with the area clientArea reports for it.
    std::vector<std::pair<TargetWindow, Rect>> windows;
    std::vector<std::string> activated;
    int looks = 0;

    std::vector<TargetWindow> find(std::string_view titlePart) override {
        // Counts every search, so a test can see that the player kept looking. Any window whose
        // title contains the part matches.
        ++looks;
        std::vector<TargetWindow> found;
        for (const auto& [window, area] : windows) {
            if (window.title.find(titlePart) != std::string::npos) {
                found.push_back(window);
            }
        }
        return found;
    }
    bool activate(const TargetWindow& window) override {
        activated.push_back(window.title);
        // Records the title and never fails.
        return true;
    }
    std::optional<Rect> clientArea(const TargetWindow& window) override {
        for (const auto& [each, area] : windows) {
            if (each == window) {
                return area;
            }
        }
        return std::nullopt;
    }
    // No window is ever found under a point.
    std::optional<TargetWindow> windowAt(Point) override { return std::nullopt; }
};

TEST_F(PlayerTest, PointsCountFromTheWindowFollowedInThisPlayOnly) {
    FakeWindowTargets windows;
    // A followed window offsets points by its area's first two values: 10-20 in the second window
    // becomes -790,40.
    windows.windows = {{{1, "记事本"}, {100, 50, 400, 300}},
                       {{2, "靶窗口 - 测试"}, {-800, 20, 300, 200}}};
    // Targets come through a function returning a pointer, which a later test makes return null.
    player.setWindowTargets([&] { return &windows; });
    std::vector<ScriptPlayer::LineProblem::Kind> problems;
    player.setLineProblemHandler(
        [&](const std::u16string&, int, const auto& problem) { problems.push_back(problem.kind); });
    VectorLineList list({u"坐标:1-1", u"窗口：靶窗口", u"坐标：10-20", u"等色:5-6 FFFFFF 1秒",
                         u"延迟:10", u"坐标:3-4", u"窗口:", u"坐标:7-8"});
    pump.step = 50;
    // The inner play's first 5-5 is a screen point, and once it follows 记事本 its 5-5 lands at
    // 105,55. The outer play then still places 3-4 in its own window at -797,24. 窗口: with no title
    // returns to screen points.
    pump.scheduled.push_back({desktop.now + 50, [&] {
                                  // A play nested in the wait starts from the screen, and the
                                  // window it follows is its own.
                                  VectorLineList inner({u"坐标:5-5", u"窗口:记事本", u"坐标:5-5"});
                                  player.run(inner);
                              }});
    player.run(list);
    std::vector<std::string> moves;
    for (const auto& call : desktop.calls) {
        if (call.rfind("move", 0) == 0) {
            moves.push_back(call);
        }
    }
    EXPECT_THAT(moves, ElementsAre("move 1,1", "move -790,40", "move 5,5", "move 105,55",
                                   "move -797,24", "move 7,8"));
    EXPECT_THAT(windows.activated, ElementsAre("靶窗口 - 测试", "记事本"));
    // Without a screen the colour wait is passed over; its point is not the problem.
    EXPECT_THAT(problems, ElementsAre(ScriptPlayer::LineProblem::Kind::NoScreen));
}

// The window named is the text before the limit. With targets, the player searches until the 2 秒
// limit passes and gives no reason. Without targets, it stops at once with a reason. In both cases
// the held Shift is let go by releaseAll and 1-1 never plays.
TEST_F(PlayerTest, AWindowThatIsNotThereStopsThePlayAtItsLimitAndReleasesEverything) {
    FakeWindowTargets windows;
    std::vector<ScriptPlayer::LineProblem> problems;
    player.setLineProblemHandler(
        [&](const std::u16string&, int, const auto& problem) { problems.push_back(problem); });
    // A desktop that cannot find windows stops the play at once, as one that finds none does
    // at the limit.
    for (const bool canFind : {false, true}) {
        problems.clear();
        desktop.calls.clear();
        // A stop left by an earlier play keeps later plays from starting, so each pass clears it
        // first.
        player.clearStop();
        player.setWindowTargets([&]() -> WindowTargets* { return canFind ? &windows : nullptr; });
        const std::uint32_t start = desktop.now;
        play({u"按住:Shift", u"窗口：没有的窗口 2秒", u"坐标:1-1"});
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].kind, ScriptPlayer::LineProblem::Kind::NoWindow);
        EXPECT_EQ(problems[0].window->title, u"没有的窗口");
        EXPECT_EQ(problems[0].reason.empty(), canFind);
        EXPECT_EQ(desktop.now - start >= 2000u, canFind);
        EXPECT_THAT(desktop.calls, ::testing::Not(::testing::Contains("move 1,1")));
        EXPECT_THAT(desktop.calls, ::testing::Contains("releaseAll"));
    }
    // The pass that can search looks many times before its 2000 ms limit.
    EXPECT_GT(windows.looks, 10);
}

TEST_F(PlayerTest, StopEndsNestedPlaysAndReleasesEverything) {
    VectorLineList list({u"延迟:10", u"坐标:1-1"});
    pump.step = 20;
    pump.scheduled.push_back(
        {desktop.now + 20, [&] {
             VectorLineList inner({u"延迟:10", u"坐标:5-5"});
             pump.scheduled.push_back({desktop.now + 20, [&] { player.requestStop(); }});
             player.run(inner);
         }});
    player.run(list);
    EXPECT_THAT(desktop.calls, ElementsAre("pump 200", "pump 200", "releaseAll", "releaseAll"));
    desktop.calls.clear();
    play({u"坐标:1-1"});
    EXPECT_TRUE(desktop.calls.empty()) << "no play starts until the stop is cleared";
    // Until clearStop, every run returns without playing.
    player.clearStop();
    play({u"坐标:1-1"});
    EXPECT_THAT(desktop.calls, ElementsAre("move 1,1"));
}

TEST_F(PlayerTest, StopCheckIsAskedBetweenLinesAtMostOnceAMillisecond) {
    struct Case {
        std::uint32_t msPerLine;
        int stopAtAsk;  // the check says stop from this ask on; 0: never
        int asks;
        std::vector<std::string> calls;
    };
    // With the clock still, all four lines share one ask. At 1 ms a line, each line gets one. A
    // yes on the third ask keeps the third move from playing and releases everything.
    const Case cases[] = {
        {0, 0, 1, {"move 1,1", "move 2,2", "move 3,3", "move 4,4"}},
        {1, 0, 4, {"move 1,1", "move 2,2", "move 3,3", "move 4,4"}},
        {1, 3, 3, {"move 1,1", "move 2,2", "releaseAll"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.msPerLine << " ms a line, stop at " << c.stopAtAsk);
        FakeDesktop desk;
        FakePump fakePump{desk};
        ScriptPlayer p{desk, fakePump};
        int asks = 0;
        p.setStopCheck([&] { return ++asks == c.stopAtAsk; });
        // onLine moves the clock on each line, which is what lets the check be asked again.
        p.onLine = [&](LineList&, int) { desk.now += c.msPerLine; };
        VectorLineList list({u"坐标:1-1", u"坐标:2-2", u"坐标:3-3", u"坐标:4-4"});
        p.run(list);
        EXPECT_EQ(asks, c.asks);
        EXPECT_EQ(desk.calls, c.calls);
    }
}

TEST_F(PlayerTest, AStopRequestedFromInsideTheCheckHolds) {
    // As the window's check does: the Esc it finds requests the stop, and it says no itself.
    player.setStopCheck([&] {
        if (desktop.calls.size() == 1) {
            player.requestStop();
        }
        return false;
    });
    play({u"坐标:1-1", u"延迟:1", u"坐标:2-2"});
    EXPECT_THAT(desktop.calls, ElementsAre("move 1,1", "releaseAll"));
}

// A desktop that goes away inside a line fails it at once, and the check that ends the play
// is asked then, however little time has passed, so the play stops on that line: the command
// line names it.
TEST_F(PlayerTest, ALineTheDesktopFailsEndsThePlayThere) {
    for (const bool last : {false, true}) {
        SCOPED_TRACE(last ? "last line" : "middle line");
        FakeDesktop desk;
        FakePump fakePump{desk};
        ScriptPlayer p{desk, fakePump};
        int stoppedOn = -1;
        p.setStopCheck([&] {
            // Records the line at the first ask that sees the lost connection. It must be 1, the
            // wheel line, whether or not lines follow it.
            if (desk.connectionLost() && stoppedOn < 0) {
                stoppedOn = p.lineIndex();
            }
            return desk.connectionLost();
        });
        // The wheel loses the desktop partway through its turning.
        desk.onTurnWheel = [&](const StopCheck&) { desk.lost = true; };
        std::vector<std::u16string> lines{u"坐标:1-1", u"滚轮:1000000"};
        if (!last) {
            lines.push_back(u"坐标:2-2");
        }
        VectorLineList list(lines);
        p.run(list);
        EXPECT_EQ(stoppedOn, 1);
        EXPECT_THAT(desk.calls, ElementsAre("move 1,1", "wheel 1000000", "releaseAll"));
    }
}

TEST_F(PlayerTest, QueuedInputGoesOutBeforeEachWaitAndWhenAPlayEnds) {
    desktop.recordFlushes = true;
    // Scheduled at the current time, so the nested play runs during the first pump of 延迟:1.
    pump.scheduled.push_back({desktop.now, [&] {
                                  VectorLineList inner({u"坐标:5-5"});
                                  player.run(inner);
                              }});
    // Only the outer play turns batching on and off. The queue is flushed before the wait and when
    // the nested play ends.
    play({u"坐标:1-1", u"鼠标:左键", u"延迟:1", u"坐标:2-2"});
    // The nested play's move goes out as it ends, inside the wait it ran in.
    EXPECT_THAT(desktop.calls,
                ElementsAre("batch on", "move 1,1", "down left", "up left", "flush", "pump 20",
                            "move 5,5", "flush", "move 2,2", "batch off"));
}

// A screen wait looks only once what the lines before it queued has gone out: the click that
// opens the window it waits for must not sit in the queue while it waits.
TEST_F(PlayerTest, QueuedInputGoesOutBeforeAScreenWaitLooks) {
    // Logs each capture into the desktop's call list, so looks and flushes appear in one ordered
    // record.
    class LoggedScreen final : public ScreenCapture {
      public:
        explicit LoggedScreen(std::vector<std::string>& calls) : m_calls(calls) {}
        std::optional<Rect> screenArea() override { return Rect{0, 0, 100, 100}; }
        std::optional<PixelView> capture(Rect) override {
            m_calls.push_back("look");
            // One pixel of the colour the 等色 line waits for, so the wait ends on its first look.
            return PixelView{&m_pixel, 1, 1, 1};
        }

      private:
        std::vector<std::string>& m_calls;
        std::uint32_t m_pixel = 0xFF0000;
    } screen(desktop.calls);
    player.setScreen(&screen, {});
    desktop.recordFlushes = true;
    play({u"坐标:1-1", u"鼠标:左键", u"等色:3-3 FF0000", u"坐标:2-2"});
    EXPECT_THAT(desktop.calls, ElementsAre("batch on", "move 1,1", "down left", "up left", "flush",
                                           "look", "move 2,2", "batch off"));
}

TEST_F(PlayerTest, LinesThatDoNotPlayAsWrittenAreReportedAndThePlayGoesOn) {
    std::vector<std::string> problems;
    player.setLineProblemHandler(
        [&](const std::u16string& file, int index, const ScriptPlayer::LineProblem& problem) {
            using Kind = ScriptPlayer::LineProblem::Kind;
            // Turns each problem into the line index and a short word, adding the reason and
            // position for syntax errors.
            problems.push_back(
                std::to_string(index) +
                (problem.kind == Kind::TooManyKeystrokes ? " too many"
                 : problem.kind == Kind::TooManyNotches  ? " too many notches"
                 : problem.kind == Kind::KeysNotTyped
                     ? " not typed"
                     : " bad: " + problem.reason + " at " + std::to_string(problem.position)));
        });
    std::u16string huge;
    for (int i = 0; i < 16; ++i) {
        huge += u"{ENTER 32767}";
    }
    // typeKeys reports failure, so 键盘:a is sent and then reported as not typed.
    desktop.typeKeysResult = false;
    // Sixteen {ENTER 32767} exceed the stroke limit and send nothing. Wheel counts of 1000001 and
    // -17895697 are refused, while -1000000 goes out.
    play({u"键盘:" + huge, u"键盘:a", u"键盘:x{", u"键盘:{FOO}", u"滚轮:1000001", u"横滚:-17895697",
          u"滚轮:-1000000", u"坐标:1-1"});
    EXPECT_THAT(problems, ElementsAre("0 too many", "1 not typed", "2 bad: '{' is not closed at 1",
                                      "3 bad: unknown key name {FOO} at 1", "4 too many notches",
                                      "5 too many notches"));
    EXPECT_THAT(desktop.calls, ElementsAre("keys c97", "wheel -1000000", "move 1,1"));
}

// Lines that repeat an action step by step hand the desktop the play's stop check.
TEST_F(PlayerTest, LongLinesAskTheStopCheckAndAStoppedLineIsNoFailure) {
    bool stop = false;
    player.setStopCheck([&] { return stop; });
    bool reported = false;
    player.setLineProblemHandler([&](auto&&...) { reported = true; });
    desktop.typeKeysResult = false;
    // Handed to typeKeys and both wheel calls as their stop check. The check is asked at most once
    // a millisecond, so the stop shows only after the clock moves.
    const auto stopInside = [&](const StopCheck& stopped) {
        EXPECT_FALSE(stopped());
        stop = true;
        // Asked again once a millisecond has passed.
        EXPECT_FALSE(stopped());
        ++desktop.now;
        EXPECT_TRUE(stopped());
    };
    desktop.onTypeKeys = stopInside;
    desktop.onTurnWheel = stopInside;
    for (const auto& [line, call] :
         {std::pair{u"键盘:a", "keys c97"}, std::pair{u"滚轮:1000000", "wheel 1000000"},
          std::pair{u"横滚:-3", "hwheel -3"}}) {
        SCOPED_TRACE(call);
        stop = false;
        player.clearStop();
        desktop.calls.clear();
        play({line, u"坐标:1-1"});
        // A line the stop cut short is not reported, even though typeKeys returns failure, and the
        // move after it never plays.
        EXPECT_FALSE(reported);
        EXPECT_THAT(desktop.calls, ElementsAre(call, "releaseAll"));
    }
}

// Plays the files a names list points to inside a temporary folder, loading each into list. The
// pause comes from a function in tenths of a second, and errors are collected as name: reason.
class FolderPlayTest : public PlayerTest {
  protected:
    testing::TempDir dir;
    VectorLineList names;
    VectorLineList list;
    std::vector<std::string> errors;
    // 10 tenths gives a 1000 ms pause after each file.
    int tenths = 10;

    void runFolder() {
        playScriptFolder(
            player, names, list, dir.path(), [&] { return tenths; },
            [&](const std::u16string& name, const std::string& why) {
                errors.push_back(std::string(name.begin(), name.end()) + ": " + why);
            });
    }
};

TEST_F(FolderPlayTest, PlaysEveryFileAndPausesAfterEach) {
    // GBK bytes with CRLF endings. c.jb has no final newline and still plays.
    dir.write("a.jb", "\xd7\xf8\xb1\xea:1-1\r\n");  // 坐标:1-1 in GBK
    dir.write("b.jb", "\xd7\xf8\xb1\xea:2-2\r\n");
    dir.write("c.jb", "\xd7\xf8\xb1\xea:3-3");
    names = VectorLineList({u"a.jb", u"b.jb", u"c.jb"});
    runFolder();
    EXPECT_THAT(
        testing::joinSleeps(desktop.calls),
        ElementsAre("move 1,1", "sleep 1000", "move 2,2", "sleep 1000", "move 3,3", "sleep 1000"));
    // When the folder is done, the list holds the last file's lines.
    EXPECT_THAT(list.items(), ElementsAre(u"坐标:3-3"));
    EXPECT_TRUE(errors.empty());
}

TEST_F(FolderPlayTest, AStopEndsThePauseBetweenFiles) {
    dir.write("a.jb", "\xd7\xf8\xb1\xea:1-1\r\n");
    dir.write("b.jb", "\xd7\xf8\xb1\xea:2-2\r\n");
    names = VectorLineList({u"a.jb", u"b.jb"});
    // A 3000 ms pause that the stop cuts short at 200 ms, so b.jb never plays.
    tenths = 30;
    // The stop comes 200 ms into the first pause, as the user's Esc would.
    const std::uint32_t start = desktop.now;
    player.setStopCheck([&] { return desktop.now - start >= 200; });
    runFolder();
    EXPECT_THAT(testing::joinSleeps(desktop.calls), ElementsAre("move 1,1", "sleep 200"));
}

TEST_F(FolderPlayTest, AFileThatCannotBeReadIsReportedAndPassedOver) {
    dir.write("a.jb", "\xd7\xf8\xb1\xea:1-1\r\n");
    dir.write("c.jb", "\xd7\xf8\xb1\xea:3-3\r\n");
    names = VectorLineList({u"a.jb", u"gone.jb", u"c.jb"});
    tenths = 0;
    runFolder();
    EXPECT_THAT(desktop.calls, ElementsAre("move 1,1", "move 3,3"));
    // The error is the system's message for a missing file, and the folder goes on to c.jb.
    EXPECT_THAT(errors, ElementsAre("gone.jb: No such file or directory"));
}

TEST_F(FolderPlayTest, NamesAreCountedAnewBeforeEachFile) {
    dir.write("a.jb", "\xd1\xd3\xb3\xd9:1\r\n");  // 延迟:1
    dir.write("b.jb", "\xd7\xf8\xb1\xea:2-2\r\n");
    dir.write("c.jb", "\xd7\xf8\xb1\xea:3-3\r\n");
    names = VectorLineList({u"a.jb", u"b.jb", u"c.jb"});
    tenths = 0;
    // Removes the first name while a.jb is waiting.
    pump.scheduled.push_back({desktop.now, [&] { names.removeAt(0); }});
    runFolder();
    // b.jb moved into index 0, which was played already: only c.jb follows.
    EXPECT_THAT(desktop.calls, ElementsAre("pump 20", "move 3,3"));
}

TEST_F(FolderPlayTest, NoNamesLeavesTheListUntouched) {
    list.add(u"keep");
    // With no names nothing plays, and the list keeps its line.
    runFolder();
    EXPECT_TRUE(desktop.calls.empty());
    EXPECT_THAT(list.items(), ElementsAre(u"keep"));
}

}  // namespace
}  // namespace dolvane
