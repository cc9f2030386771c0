// The command-line tool when things go wrong around it, against real X servers: killed while it
// saves, a server that stops answering, another play typing at the same time, scripts as other
// editors write them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CliRunner.h"
#include "GbkCodec.h"
#include "ProbeHarness.h"
#include "Recordings.h"
#include "ScriptFiles.h"
#include "TempDir.h"
#include "VirtualKeys.h"
#include "X11Desktop.h"
#include "XClient.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace dolvane {
namespace {

namespace fs = std::filesystem;
using testing::Cli;

std::string gbk(std::u16string_view text) {
    return encodeGbk(text).bytes;
}

class CliAdversityTest : public ::testing::Test {
  protected:
    void SetUp() override {
        display = probe::testDisplay();
        ASSERT_FALSE(display.empty()) << "no X server: run through ctest";
    }
    // The files a recorder keeps its recordings in until they are saved.
    std::vector<fs::path> keptRecordings() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            if (entry.path().filename().u8string().starts_with(u8"录制-")) {
                found.push_back(entry.path());
            }
        }
        return found;
    }
    // Waits until a kept recording holds `bytes`.
    bool waitForKept(const std::string& bytes) {
        return probe::within(10000, [&] {
            const auto kept = keptRecordings();
            return kept.size() == 1 && probe::readFile(kept[0]).find(bytes) != std::string::npos;
        });
    }
    std::string display;
    testing::TempDir folder;
};

// An X server of a test's own, for a test that stops it.
std::unique_ptr<probe::XvfbServer> privateServer() {
    std::string error;
    auto server = probe::XvfbServer::start(error);
    EXPECT_TRUE(server) << error;
    return server;
}

// Whole lines of a recording: each ends in CR LF, the last one is the empty line a save ends
// with, and each is one of the lines a classic recording of moves writes.
bool wholeRecording(const std::string& bytes) {
    if (!bytes.ends_with("\r\n\r\n")) {
        return false;
    }
    const auto lines = splitScriptLines(decodeGbk(bytes));
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].starts_with(u"坐标: ") && !lines[i].starts_with(u"延迟:")) {
            return false;
        }
    }
    return lines.size() > 2;
}

TEST_F(CliAdversityTest, ARecordingKilledAtAnyMomentIsKeptWholeAndTheTargetIsOldOrComplete) {
    // The last line has no line end: the recording must not run into it.
    const std::string old = gbk(u"键盘:abc");
    {
        // Killed while it records: what came so far is in the recording's own file.
        const fs::path out = folder.write("rec.jb", old);
        Cli cli({"record", out.string()}, display);
        ASSERT_TRUE(cli.waitForError("recording")) << cli.stderrText;
        probe::XClient user(display);
        user.moveTo(33, 44);
        ASSERT_TRUE(waitForKept(gbk(u"坐标: 33- 44\r\n"))) << cli.stderrText;
        cli.signal(SIGKILL);
        EXPECT_EQ(cli.wait(), 128 + SIGKILL);
        EXPECT_EQ(probe::readFile(out), old);
        fs::remove(keptRecordings()[0]);
    }
    // Killed while it appends megabytes of a busy desktop's moves: the moment the target
    // changes, which a copy that is renamed over it makes the moment it is whole.
    const fs::path out = folder.write("busy.jb", old);
    Cli cli({"record", "--seconds", "2", out.string()}, display);
    ASSERT_TRUE(cli.waitForError("recording")) << cli.stderrText;
    std::atomic<bool> flooding = true;
    std::thread flood([&] {
        probe::XClient user(display);
        for (int i = 0; flooding; ++i) {
            XTestFakeMotionEvent(user.display(), -1, 100 + i % 500, 100 + (i / 500) % 500,
                                 CurrentTime);
            XFlush(user.display());
            // The server catches up now and then: on a loaded machine an unbounded backlog
            // keeps it busy long after the test, and the next tests find it not answering.
            if (i % 1000 == 999) {
                XSync(user.display(), False);
            }
        }
        XSync(user.display(), False);
    });
    std::error_code ec;
    const auto changed = [&] { return fs::file_size(out, ec) != old.size(); };
    const bool appending = probe::within(30000, changed);
    cli.signal(SIGKILL);
    flooding = false;
    flood.join();
    EXPECT_EQ(cli.wait(), 128 + SIGKILL);
    ASSERT_TRUE(appending) << cli.stderrText;
    const std::string target = probe::readFile(out);
    const auto kept = keptRecordings();
    ASSERT_LE(kept.size(), 1u);
    if (target == old) {
        ASSERT_EQ(kept.size(), 1u) << "the recording is lost";
        EXPECT_TRUE(wholeRecording(probe::readFile(kept[0])));
    } else {
        ASSERT_TRUE(target.starts_with(old + "\r\n"));
        const std::string recording = target.substr(old.size() + 2);
        EXPECT_TRUE(wholeRecording(recording)) << recording.size() << " bytes appended";
        if (!kept.empty()) {
            EXPECT_EQ(probe::readFile(kept[0]), recording);
        }
    }
}

// A recording onto a full disk: its own file beside the target takes nothing either, so it goes
// to the user's cache folder or runtime folder, and the message says where it is, or that it is
// lost when nothing takes it.
TEST_F(CliAdversityTest, ARecordingOntoAFullDiskIsKeptWhereItFitsAndTheMessageSaysWhere) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    const fs::path full = folder.path() / "full";
    fs::create_directories(full);
    if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << systemMessage(errno);
    }
    struct Unmount {
        fs::path path;
        ~Unmount() { umount(path.c_str()); }
    } unmount{full};
    {
        std::ofstream filler(full / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size())) {
        }
    }
    const fs::path out = full / "rec.jb";
    for (const bool spareFull : {false, true}) {
        SCOPED_TRACE(spareFull ? "nothing takes it" : "the cache folder takes it");
        const fs::path spare = spareFull ? full : folder.path();
        Cli cli({"record", "--seconds", "1", out.string()}, display,
                {"XDG_CACHE_HOME=" + (spare / "cache").string(),
                 "XDG_RUNTIME_DIR=" + (spare / "run").string()});
        ASSERT_TRUE(cli.waitForError("recording")) << cli.stderrText;
        probe::XClient user(display);
        user.moveTo(55, 66);
        user.moveTo(57, 68);
        EXPECT_EQ(cli.wait(), 1);
        const std::string failed =
            "dolvane-cli: cannot write '" + out.string() + "': No space left on device; ";
        if (spareFull) {
            EXPECT_THAT(cli.stderrText,
                        ::testing::EndsWith(failed + "no folder took the recording: it is lost\n"));
            continue;
        }
        std::vector<fs::path> kept;
        std::error_code ec;
        for (fs::directory_iterator it(spare / "cache" / "dolvane", ec);
             !ec && it != fs::directory_iterator(); it.increment(ec)) {
            kept.push_back(it->path());
        }
        ASSERT_EQ(kept.size(), 1u) << cli.stderrText;
        EXPECT_THAT(cli.stderrText, ::testing::EndsWith(failed + "the recording is kept in '" +
                                                        kept[0].string() + "'\n"));
        EXPECT_TRUE(wholeRecording(probe::readFile(kept[0]))) << probe::readFile(kept[0]);
    }
    // Nothing is left on the full disk but what was there.
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(full)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path().filename().string());
        }
    }
    EXPECT_THAT(files, ::testing::ElementsAre("filler"));
}

// A recording that an earlier recorder kept and nobody saved is named when a recording starts
// in its folder; an empty one holds nothing and is not.
TEST_F(CliAdversityTest, ARecordingNobodySavedIsNamedWhenRecordingStartsBesideIt) {
    const fs::path unsaved = folder.write(u8"录制-20260101-120000.jb", gbk(u"延迟:1\r\n"));
    folder.write(u8"录制-20260101-120001.jb", "");
    const fs::path out = folder.path() / "rec.jb";
    Cli cli({"record", "--seconds", "0.5", out.string()}, display);
    // Nobody moved: this recording is empty, says so and writes nothing.
    EXPECT_EQ(cli.wait(), 1) << cli.stderrText;
    EXPECT_THAT(cli.stderrText, ::testing::EndsWith("dolvane-cli: nothing was recorded: no mouse "
                                                    "or keyboard input reached the recorder; '" +
                                                    out.string() + "' was not written\n"));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_THAT(cli.stderrText,
                ::testing::StartsWith("dolvane-cli: '" + unsaved.string() +
                                      "' holds a recording that was never saved\n"));
    EXPECT_THAT(cli.stderrText, ::testing::Not(::testing::HasSubstr("120001")));
}

TEST_F(CliAdversityTest, ARecorderWhoseServerStopsAnsweringSavesWhatItHasAndEnds) {
    // The stop comes from a signal, or from the time limit with no signal at all.
    for (const bool bySignal : {true, false}) {
        SCOPED_TRACE(bySignal ? "SIGINT" : "--seconds");
        auto server = privateServer();
        ASSERT_TRUE(server);
        const fs::path out = folder.path() / "hung.jb";
        Cli cli({"record", "--seconds", bySignal ? "600" : "5", out.string()}, server->display());
        ASSERT_TRUE(cli.waitForError("recording")) << cli.stderrText;
        {
            probe::XClient user(server->display());
            user.moveTo(33, 44);
        }
        ASSERT_TRUE(waitForKept(gbk(u"坐标: 33- 44\r\n"))) << cli.stderrText;
        kill(server->pid(), SIGSTOP);
        if (bySignal) {
            cli.signal(SIGINT);
        }
        const int status = cli.wait(20000);
        kill(server->pid(), SIGCONT);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(cli.stderrText.substr(cli.stderrText.find('\n') + 1),
                  "dolvane-cli: the X server does not answer; the recording so far was saved to '" +
                      out.string() + "'\n");
        const auto events = probe::recordedEvents(out);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), u"坐标: 33- 44");
        EXPECT_TRUE(keptRecordings().empty());
        fs::remove(out);
    }
}

// The processes whose parent is `pid`.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child = 0; in >> child;) {
        children.push_back(child);
    }
    return children;
}

// The process has ended (and may wait to be reaped by whoever adopted it).
bool ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto afterName = stat.rfind(") ");
    return afterName == std::string::npos || stat.compare(afterName + 2, 1, "Z") == 0;
}

// The main thread of `pid` waits in poll() with no time limit: before a command's connections
// are open, that is only the wait for the X server's answer.
bool waitsForAnAnswer(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::string number, fds, count, timeout;
    in >> number >> fds >> count >> timeout;
    return number == std::to_string(SYS_poll) && timeout.ends_with("ffffffff");
}

TEST_F(CliAdversityTest, AServerThatDoesNotAnswerWhenTheToolStartsIsNamedWithinSecondsOrAtCtrlC) {
    auto server = privateServer();
    ASSERT_TRUE(server);
    const fs::path file = folder.write("move.jb", gbk(u"坐标:1-1\r\n"));
    kill(server->pid(), SIGSTOP);
    for (const bool interrupted : {true, false}) {
        for (const std::string command : {"record", "play"}) {
            SCOPED_TRACE(command + (interrupted ? " with Ctrl+C" : ""));
            Cli cli({command, file.string()}, server->display());
            if (interrupted) {
                ASSERT_TRUE(probe::within(10000, [&] { return waitsForAnAnswer(cli.pid()); }));
                cli.signal(SIGINT);
            }
            // At once after Ctrl+C; otherwise once the 5 s of opening are over.
            EXPECT_EQ(cli.wait(interrupted ? 1000 : 15000), interrupted ? 130 : 1);
            EXPECT_EQ(cli.stderrText, "dolvane-cli: cannot open the X display \"" +
                                          server->display() + "\": the X server does not answer\n");
        }
    }
    kill(server->pid(), SIGCONT);
}

// Shift and the left button, held by a play on `display` until it ends.
const std::u16string kHoldingPlay = u"坐标:10-10\r\n按住:{SHIFT}\r\n按下:左键\r\n延迟:60000\r\n";

bool shiftOrButtonDown(X11Desktop& desktop) {
    return desktop.keyState(vk::kShift).down || desktop.keyState(vk::kLButton).down;
}

TEST_F(CliAdversityTest, APlayWhoseServerStopsAnsweringEndsAtAStopAndNothingStaysDownAfter) {
    const fs::path file = folder.write("held.jb", gbk(kHoldingPlay));
    enum class Stop { Command, CtrlC, Sigterm };
    for (const Stop how : {Stop::Command, Stop::CtrlC, Stop::Sigterm}) {
        SCOPED_TRACE(int(how));
        auto server = privateServer();
        ASSERT_TRUE(server);
        std::string error;
        auto desktop = X11Desktop::open(server->display().c_str(), error);
        ASSERT_TRUE(desktop) << error;
        // A registry of this play's own.
        const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + folder.path().string()};
        Cli play({"play", file.string()}, server->display(), env);
        ASSERT_TRUE(probe::within(10000, [&] {
            return desktop->keyState(vk::kShift).down && desktop->keyState(vk::kLButton).down;
        })) << play.stderrText;
        kill(server->pid(), SIGSTOP);
        int status = -1;
        if (how == Stop::Command) {
            // Said to be stopped only once it has ended.
            Cli stop({"stop"}, server->display(), env);
            EXPECT_EQ(stop.wait(10000), 0);
            EXPECT_EQ(stop.stderrText, "dolvane-cli: stopped 1 play\n");
            // It has let go of everything; its process may take a moment more to exit (a
            // sanitizer's checks at exit, say).
            status = play.wait(2000);
            EXPECT_EQ(status, 3);
        } else {
            play.signal(how == Stop::CtrlC ? SIGINT : SIGTERM);
            // Its waits on the server end 2 s after the signal.
            status = play.wait(5000);
            EXPECT_EQ(status, how == Stop::CtrlC ? 130 : 143);
        }
        kill(server->pid(), SIGCONT);
        if (status < 0) {
            continue;
        }
        EXPECT_EQ(play.stderrText,
                  "dolvane-cli: the X server does not answer; what the play holds is released "
                  "once it answers again\n");
        // The play's guard lets go of them once the server answers.
        EXPECT_TRUE(probe::within(5000, [&] { return !shiftOrButtonDown(*desktop); }));
    }
}

TEST_F(CliAdversityTest, AGuardReleasesWhatItsKilledPlayHeldOnceTheServerAnswersAgain) {
    auto server = privateServer();
    ASSERT_TRUE(server);
    std::string error;
    auto desktop = X11Desktop::open(server->display().c_str(), error);
    ASSERT_TRUE(desktop) << error;
    const fs::path file = folder.write("held.jb", gbk(kHoldingPlay));
    Cli cli({"play", file.string()}, server->display());
    ASSERT_TRUE(probe::within(10000, [&] {
        return desktop->keyState(vk::kShift).down && desktop->keyState(vk::kLButton).down;
    })) << cli.stderrText;
    const std::vector<pid_t> guards = childrenOf(cli.pid());
    ASSERT_EQ(guards.size(), 1u);
    kill(server->pid(), SIGSTOP);
    cli.signal(SIGKILL);
    EXPECT_EQ(cli.wait(), 128 + SIGKILL);
    // Its player gone, the guard waits on a server that does not answer: for longer than a
    // guard that gave up after some seconds would have.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    EXPECT_FALSE(ended(guards[0]));
    kill(server->pid(), SIGCONT);
    EXPECT_TRUE(probe::within(5000, [&] { return !shiftOrButtonDown(*desktop); }));
    EXPECT_TRUE(probe::within(5000, [&] { return ended(guards[0]); }));
    if (!ended(guards[0])) {
        kill(guards[0], SIGKILL);
    }
}

// GBK bytes of `count` distinct Chinese characters from the `first`-th on (the first level of
// GB 2312), and their text.
std::pair<std::string, std::u16string> chineseCharacters(int first, int count) {
    std::string bytes;
    for (int i = first; i < first + count; ++i) {
        bytes += static_cast<char>(0xB0 + i / 94);
        bytes += static_cast<char>(0xA1 + i % 94);
    }
    return {bytes, decodeGbk(bytes)};
}

TEST_F(CliAdversityTest, TwoPlaysTypingChineseAtOnceEachTypeTheirOwnCharacters) {
    std::string error;
    auto probe = probe::Probe::start(probe::xprobePath(), display, error, 120);
    ASSERT_TRUE(probe) << error;
    // More distinct characters each than the keymap has spare keycodes for both.
    const auto [firstBytes, first] = chineseCharacters(0, 30);
    const auto [secondBytes, second] = chineseCharacters(30, 30);
    const fs::path a = folder.write("a.jb", gbk(u"键盘:") + firstBytes + "\r\n");
    const fs::path b = folder.write("b.jb", gbk(u"键盘:") + secondBytes + "\r\n");
    Cli one({"play", a.string()}, display);
    Cli two({"play", b.string()}, display);
    EXPECT_EQ(one.wait(), 0) << one.stderrText;
    EXPECT_EQ(two.wait(), 0) << two.stderrText;
    const std::string expected = toUtf8(first + second);
    probe->waitUntil(
        [&](const auto& events) { return probe::typedText(events).size() >= expected.size(); },
        10000);
    // Each character once, whichever play's keys came first.
    std::map<char16_t, int> typed;
    for (const char16_t c : fromUtf8(probe::typedText(probe->events()))) {
        ++typed[c];
    }
    std::map<char16_t, int> wanted;
    for (const char16_t c : first + second) {
        wanted[c] = 1;
    }
    EXPECT_EQ(typed, wanted) << probe::typedText(probe->events());
}

TEST_F(CliAdversityTest, ScriptsWithLfLineEndsOrInUtf8PlayOrAreNamed) {
    std::string error;
    auto probe = probe::Probe::start(probe::xprobePath(), display, error, 120);
    ASSERT_TRUE(probe) << error;
    const std::string utf8Keys = "\xe9\x94\xae\xe7\x9b\x98:";  // 键盘: in UTF-8
    struct Case {
        std::string name;
        std::string bytes;
        std::string typed;
    };
    const std::vector<Case> cases = {
        {"lf.jb", gbk(u"键盘:ab\n延迟:1\n键盘:c\n"), "abc"},
        // The byte-order mark, then 键盘:中文.
        {"marked.jb", "\xef\xbb\xbf" + utf8Keys + "\xe4\xb8\xad\xe6\x96\x87\n", "中文"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probe->clear();
        Cli play({"play", folder.write(c.name, c.bytes).string()}, display);
        EXPECT_EQ(play.wait(), 0) << play.stderrText;
        EXPECT_EQ(play.stderrText, "");
        EXPECT_TRUE(probe->waitUntil(
            [&](const auto& events) { return probe::typedText(events) == c.typed; }, 10000))
            << probe::typedText(probe->events());
    }
    // UTF-8 without the mark, as editors on Linux write it, is read as UTF-8 and named: 坐标:11-12,
    // 鼠标:左键 and 延迟:1 are GBK text as well, which only their keywords tell apart.
    const fs::path unmarked =
        folder.write("unmarked.jb",
                     "\xe5\x9d\x90\xe6\xa0\x87:11-12\n\xe9\xbc\xa0\xe6\xa0\x87:"
                     "\xe5\xb7\xa6\xe9\x94\xae\n\xe5\xbb\xb6\xe8\xbf\x9f:1\n" +
                         utf8Keys + "\xe4\xb8\xad\n");
    const std::string notice = "dolvane-cli: '" + unmarked.string() +
                               "' has no byte-order mark but is UTF-8: read as UTF-8\n";
    Cli check({"check", unmarked.string()}, display);
    EXPECT_EQ(check.wait(), 0);
    EXPECT_EQ(check.stderrText, notice);
    EXPECT_THAT(check.stdoutText, ::testing::Not(::testing::HasSubstr("nothing")));
    probe->clear();
    Cli play({"play", unmarked.string()}, display);
    EXPECT_EQ(play.wait(), 0);
    EXPECT_EQ(play.stderrText, notice);
    EXPECT_TRUE(probe->waitUntil(
        [&](const auto& events) { return probe::typedText(events) == "中"; }, 10000))
        << probe::typedText(probe->events());
}

}  // namespace
}  // namespace dolvane
