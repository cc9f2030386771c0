// What the exit status of dolvane-cli says about lines that cannot play as written: a play names
// each such line and fails once it is over, check fails when it finds one, and a stop by Esc or
// Ctrl+C still says so.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CliRunner.h"
#include "Keystrokes.h"
#include "PictureFile.h"
#include "ProbeHarness.h"
#include "VirtualKeys.h"
#include "X11Desktop.h"
#include "XClient.h"

#include <X11/Xlib.h>

namespace dolvane {
namespace {

namespace fs = std::filesystem;

using testing::Cli;

// GBK bytes of the keywords.
const std::string kPos = "\xd7\xf8\xb1\xea:";
const std::string kKeys = "\xbc\xfc\xc5\xcc:";
const std::string kWait = "\xd1\xd3\xb3\xd9:";
const std::string kHold = "\xb0\xb4\xd7\xa1:";
const std::string kWaitColour = "\xb5\xc8\xc9\xab:";
const std::string kWaitPicture = "\xb5\xc8\xcd\xbc:";
const std::string kFindPicture = "\xd5\xd2\xcd\xbc:";
const std::string kSeconds = "\xc3\xeb";
const std::string kWheel = "\xb9\xf6\xc2\xd6:";

// A key text of groups nested `depth` deep around one character.
std::string nested(std::size_t depth) {
    return std::string(depth, '(') + "a" + std::string(depth, ')');
}

class CliExitStatusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        display = probe::testDisplay();
        ASSERT_FALSE(display.empty()) << "no X server: run through ctest";
        dir = fs::temp_directory_path() / ("dolvane-cli-status-" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::string error;
        desktop = X11Desktop::open(display.c_str(), error);
        ASSERT_TRUE(desktop) << error;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
    std::string display;
    fs::path dir;
    std::unique_ptr<X11Desktop> desktop;
};

// No key text here types anything: each breaks the syntax or is too long, so nothing goes to
// whatever has the focus. Among them the hostile lines: groups nested 50,000 deep (which once
// crashed the player and left the Shift held before it down), a repeat count past the bound,
// and a wheel line of minutes.
TEST_F(CliExitStatusTest, APlayNamesEachLineThatCannotBeTypedAndFailsAfterPlayingTheRest) {
    std::string huge;
    for (int i = 0; i < 16; ++i) {
        huge += "{ENTER 32767}";
    }
    const std::string good = write("good.jb", kPos + "5-5\r\n");
    const std::string bad =
        write("bad.jb", kKeys + "{FOO}\r\n" + kPos + "6-6\r\n" + kKeys + "{ENTER\r\n" + kKeys +
                            "x)\r\n" + kKeys + huge + "\r\n" + kHold + "{SHIFT}\r\n" + kKeys +
                            nested(50000) + "\r\n" + kKeys + "{a 100000}\r\n" + kWheel +
                            "17895697\r\n" + kPos + "7-7\r\n");
    const std::string unknown = "dolvane-cli: " + bad +
                                ":1: the key text is not valid: unknown key name {FOO} "
                                "(at character 2); not typed\n";
    const std::string notClosed = "dolvane-cli: " + bad +
                                  ":3: the key text is not valid: '{' is not closed "
                                  "(at character 1); not typed\n";
    const std::string unmatched = "dolvane-cli: " + bad +
                                  ":4: the key text is not valid: ')' without a matching '(' "
                                  "(at character 2); not typed\n";
    const std::string tooMany = "dolvane-cli: " + bad +
                                ":5: the key text expands to more than 1000000 keystrokes; "
                                "not typed\n" +
                                "dolvane-cli: " + bad +
                                ":7: the key text is not valid: groups nested more than 100 deep "
                                "(at character 101); not typed\n" +
                                "dolvane-cli: " + bad +
                                ":8: the key text is not valid: repeat count too large (at most "
                                "32767) (at character 4); not typed\n" +
                                "dolvane-cli: " + bad +
                                ":9: the wheel line turns more than 1000000 notches; not turned\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string warnings;
    };
    const Case cases[] = {
        {{"play", good}, 0, ""},
        {{"play", good, bad}, 1, unknown + notClosed + unmatched + tooMany},
        // Each line is named once, however often it is played.
        {{"play", "--repeat", "3", bad}, 1, unknown + notClosed + unmatched + tooMany},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Cli cli(c.args, display);
        EXPECT_EQ(cli.wait(), c.status);
        EXPECT_EQ(cli.stderrText, c.warnings);
        // The lines around them played: the last move is where the cursor is.
        EXPECT_EQ(desktop->pointerPosition(), (c.status == 0 ? Point{5, 5} : Point{7, 7}));
        EXPECT_FALSE(desktop->keyState(vk::kShift).down);
    }
}

TEST_F(CliExitStatusTest, CheckFailsWhenAKeyTextWouldTypeNothing) {
    struct Case {
        std::string lines;
        int status;
    };
    const Case cases[] = {
        {kPos + "1-1\r\n" + kKeys + "+(ab){ENTER 3}~\r\n" + kWait + "x\r\nhello\r\n", 0},
        // A hold of more than one key plays nothing, but a play does not name it.
        {kHold + "ab\r\n", 0},
        {kKeys + "{FOO}\r\n", 1},
        {kKeys + "{ENTER\r\n", 1},
        {kKeys + "^\r\n", 1},
        {kKeys + "{a 40000}\r\n", 1},
        {kKeys + nested(100) + "\r\n", 0},
        {kKeys + nested(50000) + "\r\n", 1},
        {kWheel + "-1000000\r\n", 0},
        {kWheel + "17895697\r\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.substr(0, 40));
        Cli cli({"check", write("c.jb", c.lines)}, display);
        EXPECT_EQ(cli.wait(), c.status);
        EXPECT_EQ(cli.stderrText, "");
    }
    // Every file is shown, the failing one among them.
    const std::string good = write("good.jb", kPos + "1-1\r\n");
    const std::string bad = write("bad.jb", kKeys + "{FOO}\r\n");
    Cli both({"check", bad, good}, display);
    EXPECT_EQ(both.wait(), 1);
    EXPECT_THAT(both.stdoutText, ::testing::HasSubstr(good + ": 1 lines\n"));
    Cli usage({"check"}, display);
    EXPECT_EQ(usage.wait(), 2);
}

TEST_F(CliExitStatusTest, AScreenWaitThatRunsOutOfTimeStopsThePlayWithStatus4) {
    // A colour no pixel of the test server shows; the held key goes up with the stop.
    const std::string file =
        write("wait.jb", kHold + "{SHIFT}\r\n" + kPos + "5-5\r\n" + kWaitColour + "0-0 123457 0.3" +
                             kSeconds + "\r\n" + kPos + "9-9\r\n");
    Cli cli({"play", file}, display);
    EXPECT_EQ(cli.wait(), 4);
    EXPECT_EQ(cli.stderrText, "dolvane-cli: " + file +
                                  ":3: the colour 123457 at (0, 0) was not shown within 0.3 s; "
                                  "the play stopped here\n");
    EXPECT_EQ(desktop->pointerPosition(), (Point{5, 5}));
    probe::XClient user(display);
    EXPECT_TRUE(user.nothingHeld());
}

TEST_F(CliExitStatusTest, PickAndSnapMakeTheLinesAndCheckFindsTheirPictures) {
    Cli pick({"pick", "3-4"}, display);
    EXPECT_EQ(pick.wait(), 0);
    ASSERT_EQ(pick.stdoutText.size(), 7u) << pick.stdoutText;
    const std::string colour = pick.stdoutText.substr(0, 6);
    const std::string picture = (dir / "snap.png").string();
    Cli snap({"snap", "0-0-16-16", picture}, display);
    EXPECT_EQ(snap.wait(), 0) << snap.stderrText;
    // The picture of the screen's corner is on the screen, and the colour picked is where it was.
    const std::string lines = kFindPicture + "snap.png 1" + kSeconds + "\r\n" + kWaitColour +
                              "3-4 " + colour + " 1" + kSeconds + "\r\n";
    Cli play({"play", write("found.jb", lines)}, display);
    EXPECT_EQ(play.wait(), 0) << play.stderrText;
    EXPECT_EQ(desktop->pointerPosition(), (Point{8, 8}));
    Cli checked({"check", write("found.jb", lines)}, display);
    EXPECT_EQ(checked.wait(), 0) << checked.stdoutText;
    Cli missing({"check", write("missing.jb", kWaitPicture + "none.png\r\n")}, display);
    EXPECT_EQ(missing.wait(), 1);
    EXPECT_THAT(missing.stdoutText,
                ::testing::HasSubstr("     1  [picture \"none.png\": no such file]\n"));
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"pick"}, {"pick", "3"}, {"snap", "0-0-0-4", picture}, {"snap", "0-0-4-4"}}) {
        Cli usage(args, display);
        EXPECT_EQ(usage.wait(), 2);
    }
    // A snap onto what is no regular file is refused, without waiting for a FIFO's reader.
    const std::string fifo = (dir / "fifo.png").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Cli refused({"snap", "0-0-4-4", fifo}, display);
    EXPECT_EQ(refused.wait(10000), 1);
    EXPECT_EQ(refused.stderrText,
              "dolvane-cli: cannot write '" + fifo + "': not a regular file but a FIFO\n");
}

// A wait for what the screen can never show would look for ever: a play stops at it at once, as
// when a time limit runs out, and check names it.
TEST_F(CliExitStatusTest, AWaitThatCanNeverEndStopsThePlayAtOnceAndCheckNamesIt) {
    Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    const std::optional<Rect> area =
        Rect{0, 0, DisplayWidth(x, DefaultScreen(x)), DisplayHeight(x, DefaultScreen(x))};
    XCloseDisplay(x);
    desktop->moveTo(Point{3, 3});
    desktop->flush();
    const std::string w = std::to_string(area->width);
    const std::string screen = "the screen (" + w + "x" + std::to_string(area->height) + ")";
    std::string error;
    const Picture wide{area->width + 1, 1, std::vector<std::uint32_t>(area->width + 1, 0xFF000000)};
    ASSERT_TRUE(savePicture(dir / "wide.png", wide, error)) << error;
    const Picture small{4, 4, std::vector<std::uint32_t>(16, 0xFF000000)};
    ASSERT_TRUE(savePicture(dir / "small.png", small, error)) << error;
    struct Case {
        std::string line;
        std::string why;
    };
    const std::vector<Case> cases = {
        {kWaitColour + w + "-0 FF0000", "the colour FF0000 at (" + w + ", 0) is not on " + screen},
        {kWaitPicture + "wide.png", "the picture \"wide.png\" (" + std::to_string(area->width + 1) +
                                        "x1) is larger than " + screen},
        {kFindPicture + "small.png @" + w + "-0-50-50",
         "the area " + w + "-0-50-50 of the picture \"small.png\" is not on " + screen},
        // A time limit does not make it wait.
        {kWaitPicture + "small.png @0-0-2-2 600" + kSeconds,
         "the picture \"small.png\" (4x4) is larger than the part of its area 0-0-2-2 on " +
             screen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string file = write("never.jb", c.line + "\r\n" + kPos + "7-7\r\n");
        Cli play({"play", file}, display);
        EXPECT_EQ(play.wait(10000), 4);
        EXPECT_EQ(play.stderrText, "dolvane-cli: " + file + ":1: " + c.why +
                                       ": it can never be shown; the play stopped here\n");
        EXPECT_NE(desktop->pointerPosition(), (Point{7, 7}));
        Cli check({"check", file}, display);
        EXPECT_EQ(check.wait(), 1);
        EXPECT_THAT(check.stdoutText,
                    ::testing::HasSubstr("     1  [never shown: " + c.why + "]\n"));
    }
    // Waiting for it to be gone ends at once.
    Cli gone({"play", write("gone.jb", kWaitColour + w + "-0 FF0000 !\r\n")}, display);
    EXPECT_EQ(gone.wait(10000), 0) << gone.stderrText;
}

// A picture that cannot be read leaves its wait blind: the play stops there, as when a time
// limit runs out, before the lines after it click where the picture was to be found.
TEST_F(CliExitStatusTest, AWaitWhosePictureCannotBeReadStopsThePlayWithStatus4) {
    std::filesystem::create_directories(dir / "folder.png");
    write("text.png", "not a picture");
    struct Case {
        std::string line;
        std::string picture;
        std::string why;
    };
    const Case cases[] = {
        {kFindPicture + "nothere.png", "nothere.png", "no such file"},
        {kWaitPicture + "folder.png 5" + kSeconds, "folder.png", "Is a directory"},
        {kFindPicture + "text.png @0-0-50-50", "text.png", "not a PNG picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        desktop->moveTo(Point{3, 3});
        desktop->flush();
        const std::string file = write("blind.jb", c.line + "\r\n" + kPos + "7-7\r\n");
        Cli play({"play", file}, display);
        EXPECT_EQ(play.wait(10000), 4);
        EXPECT_THAT(play.stderrText, ::testing::StartsWith("dolvane-cli: " + file +
                                                           ":1: cannot read the picture \"" +
                                                           c.picture + "\": " + c.why));
        EXPECT_THAT(play.stderrText, ::testing::EndsWith("; the play stopped here\n"));
        EXPECT_EQ(desktop->pointerPosition(), (Point{3, 3}));
        // Named beforehand too.
        Cli check({"check", file}, display);
        EXPECT_EQ(check.wait(), 1);
        EXPECT_THAT(check.stdoutText,
                    ::testing::HasSubstr("     1  [picture \"" + c.picture + "\": " + c.why));
    }
}

TEST_F(CliExitStatusTest, AStopStillSaysHowThePlayEndedWhenALineFailedBeforeIt) {
    const std::string file = write(
        "stop.jb", kKeys + "{FOO}\r\n" + kPos + "8-8\r\n" + kWait + "1000\r\n" + kPos + "9-9\r\n");
    struct Case {
        const char* how;
        int status;
    };
    for (const Case& c : {Case{"Esc", 3}, Case{"SIGINT", 130}}) {
        SCOPED_TRACE(c.how);
        Cli cli({"play", file}, display);
        ASSERT_TRUE(cli.waitForError(":1: the key text is not valid"));
        // The play is in its long wait once the cursor has moved.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (desktop->pointerPosition() != Point{8, 8}) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (c.status == 3) {
            // The user's Esc: keys of this process are not the tool's own.
            ASSERT_TRUE(desktop->typeKeys(*parseKeystrokes(u"{ESC}").keys));
        } else {
            cli.signal(SIGINT);
        }
        EXPECT_EQ(cli.wait(5000), c.status);
        EXPECT_EQ(desktop->pointerPosition(), (Point{8, 8}));
    }
}

}  // namespace
}  // namespace dolvane
