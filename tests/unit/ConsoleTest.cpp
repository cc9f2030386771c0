// The command line as a front end of the core: its plays through the window's play session,
// against a fake desktop, its messages as the command line prints them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AppCore.h"
#include "ConsoleFrontEnd.h"
#include "FakeInputCapture.h"
#include "Fakes.h"
#include "TempDir.h"
#include "UnavailableCapture.h"

namespace dolvane {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

VectorLineList lines(std::initializer_list<const char16_t*> texts) {
    VectorLineList list;
    for (const char16_t* text : texts) {
        list.add(text);
    }
    return list;
}

class ConsoleTest : public ::testing::Test {
  protected:
    testing::FakeDesktop desktop;
    testing::FakePump pump{desktop};
    std::vector<std::string> said;
    // As dolvane-cli's main does: the core on the desktop, the console attached to it.
    ConsoleEventLoop loop{pump};
    UnavailableCapture noCapture{"a play records nothing"};
    AppCore core{{desktop, noCapture, nullptr, loop, nullptr}, {}};
    ConsoleFrontEnd console{core, loop, [this](const std::string& text) { said.push_back(text); }};

    // The moves and sleeps the play made, each run of sleeps as one.
    std::vector<std::string> movesAndSleeps() const {
        std::vector<std::string> kept;
        for (const std::string& call : testing::joinSleeps(desktop.calls)) {
            if (call.rfind("move ", 0) == 0 || call.rfind("sleep ", 0) == 0) {
                kept.push_back(call);
            }
        }
        return kept;
    }
};

TEST_F(ConsoleTest, PlaysTheNamedScriptsInTurnAndTellsEachLineThatDidNotPlayOnce) {
    VectorLineList a = lines({u"坐标:1-1", u"键盘:ab"});
    VectorLineList b = lines({u"坐标:2-2"});
    desktop.typeKeysResult = false;
    ConsoleFrontEnd::Play play;
    // The same file given twice is two scripts of the play: each is named.
    play.scripts = {{u"a.jb", &a, {}}, {u"b.jb", &b, {}}, {u"a.jb", &a, {}}};
    play.pauseSeconds = 0.5;
    play.repeat = 2;
    const PlaySession::Outcome outcome = console.play(play);

    EXPECT_THAT(movesAndSleeps(), ElementsAre("move 1,1", "sleep 500", "move 2,2", "sleep 500",
                                              "move 1,1", "sleep 500", "move 1,1", "sleep 500",
                                              "move 2,2", "sleep 500", "move 1,1", "sleep 500"));
    // Told as it happened, not once per round.
    EXPECT_THAT(said, ElementsAre("a.jb:2: some of the keys could not be typed",
                                  "a.jb:2: some of the keys could not be typed"));
    EXPECT_FALSE(outcome.whole);
    EXPECT_FALSE(outcome.stoppedByWait);

    // The next play starts with a clean slate.
    said.clear();
    desktop.typeKeysResult = true;
    play.repeat = 1;
    EXPECT_TRUE(console.play(play).whole);
    EXPECT_TRUE(said.empty());
}

TEST_F(ConsoleTest, AWaitThatRunsOutOfTimeStopsThePlayAndSaysWhere) {
    class BlackScreen final : public ScreenCapture {
      public:
        std::optional<Rect> screenArea() override { return Rect{0, 0, 4, 4}; }
        std::optional<PixelView> capture(Rect area) override {
            m_pixels.assign(static_cast<std::size_t>(area.width * area.height), 0);
            return PixelView{m_pixels.data(), area.width, area.height, area.width};
        }

      private:
        std::vector<std::uint32_t> m_pixels;
    } screen;
    VectorLineList a = lines({u"坐标:1-1", u"等色:1-1 FF8800 2秒", u"坐标:2-2"});
    VectorLineList b = lines({u"等色:9-9 FF8800"});
    ConsoleFrontEnd::Play play;
    play.scripts = {{u"a.jb", &a, {}}, {u"b.jb", &b, {}}};
    play.screen = &screen;
    const PlaySession::Outcome outcome = console.play(play);
    EXPECT_THAT(movesAndSleeps(), ElementsAre("move 1,1"));
    EXPECT_THAT(said, ElementsAre("a.jb:2: the colour FF8800 at (1, 1) was not shown within 2 s; "
                                  "the play stopped here"));
    EXPECT_TRUE(outcome.stoppedByWait);
}

TEST_F(ConsoleTest, AStopEndsThePlayAndItsPauseAndNamesTheLineInHand) {
    // The stop check is asked while the play waits.
    VectorLineList a = lines({u"坐标:1-1", u"延迟:1", u"坐标:2-2", u"延迟:1", u"坐标:3-3"});
    VectorLineList b = lines({u"坐标:4-4"});
    std::u16string where;
    ConsoleFrontEnd::Play play;
    play.scripts = {{u"a.jb", &a, {}}, {u"b.jb", &b, {}}};
    play.pauseSeconds = 3;
    play.repeat = 2;
    play.stopCheck = [&] {
        if (desktop.cursor == Point{2, 2} && where.empty()) {
            where = console.lineInHand();
        }
        return !where.empty();
    };
    const PlaySession::Outcome outcome = console.play(play);
    EXPECT_THAT(movesAndSleeps(), ElementsAre("move 1,1", "move 2,2"));
    EXPECT_EQ(where, u"a.jb:4");
    EXPECT_TRUE(outcome.whole);
    EXPECT_TRUE(said.empty());
}

// The files in `folder`, by name (as paths: a narrow string loses a Chinese name on Windows).
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename());
    }
    return names;
}

TEST_F(ConsoleTest, ARecordingLivesBesideItsTargetUntilTheSaveAppendsIt) {
    testing::TempDir dir;
    const std::filesystem::path folder = dir.path() / "out";
    std::filesystem::create_directories(folder);
    const std::filesystem::path target = folder / "take.jb";
    testing::FakeInputCapture input;
    ASSERT_TRUE(console.startRecording(input, {}, target));
    input.send(testing::moveEvent(10, 20, 1000));
    console.keepRecordedLines();
    const std::vector<std::filesystem::path> kept = filesIn(folder);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_THAT(testing::TempDir::read(folder / kept[0]),
                StartsWith("\xd7\xf8\xb1\xea: 10- 20\r\n"));

    console.stopRecording();
    EXPECT_FALSE(input.running());
    EXPECT_TRUE(console.saveRecording(target, "out/take.jb"));
    EXPECT_THAT(testing::TempDir::read(target), StartsWith("\xd7\xf8\xb1\xea: 10- 20\r\n"));
    EXPECT_THAT(filesIn(folder), ElementsAre(std::filesystem::path("take.jb")));
    EXPECT_TRUE(said.empty());
}

TEST_F(ConsoleTest, ARecordingThatCannotStartOrBeSavedSaysWhyAndWhereItIsKept) {
    testing::TempDir dir;
    testing::FakeInputCapture input;
    input.refuse = true;
    EXPECT_FALSE(console.startRecording(input, {}, dir.path() / "a.jb"));
    EXPECT_THAT(said, ElementsAre("cannot record: refused"));

#ifdef _WIN32
    // Under Wine a save onto a folder does not come back; not yet looked into.
    GTEST_SKIP() << "a target that is a folder is not tried on Windows yet";
#endif
    // The target is a folder: the recording stays in its own file, which the next recording
    // there names.
    said.clear();
    input.refuse = false;
    std::filesystem::create_directories(dir.path() / "taken.jb");
    ASSERT_TRUE(console.startRecording(input, {}, dir.path() / "taken.jb"));
    input.send(testing::moveEvent(1, 2, 1000));
    EXPECT_FALSE(console.saveRecording(dir.path() / "taken.jb", "taken.jb"));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_THAT(said[0], StartsWith("cannot write 'taken.jb': "));
    EXPECT_THAT(said[0], HasSubstr("; the recording is kept in '"));
    said.clear();
    ASSERT_TRUE(console.startRecording(input, {}, dir.path() / "b.jb"));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_THAT(said[0], HasSubstr("' holds a recording that was never saved"));
    // Before the capture it records from goes out of scope.
    console.stopRecording();
}

}  // namespace
}  // namespace dolvane
