/*
 * Tests the classic recorder and its save flow. keystrokeTextForKey turns a key and modifier flags
 * into keystroke text that parseKeystrokes must accept. The Recorder, fed by a FakeInputCapture
 * and a test clock, turns releases and keystrokes into position, click and key lines separated by
 * waits in 20 ms units. Filtered input, lost captures and the running label are covered too. The
 * later tests follow a recording through stopAndSave or stopAndSaveTo: cancelled, failed and
 * nested saves, and the kept file that holds the lines until a save takes them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "FakeInputCapture.h"
#include "Keystrokes.h"
#include "Recorder.h"
#include "TempDir.h"
#include "VirtualKeys.h"

namespace dolvane {
namespace {

using ::testing::ElementsAre;

TEST(KeyText, ReplaysTheSameKey) {
    // The second value is a modifier mask: 1 writes "+", 2 writes "^" and 4 writes "%", and 3
    // gives "+^" in that order. A modifier key alone, a Windows key and a key without a name give
    // empty text. Numpad 7 is written as the plain digit.
    const std::vector<std::tuple<int, int, std::u16string>> cases = {
        {'A', 0, u"a"},
        {'A', 1, u"+a"},
        {'Z', 2, u"^z"},
        {'5', 0, u"5"},
        {'1', 1, u"+1"},
        {vk::kF5, 0, u"{F5}"},
        {vk::kF16, 4, u"%{F16}"},
        {vk::kReturn, 0, u"{ENTER}"},
        {vk::kTab, 3, u"+^{TAB}"},
        {vk::kSpace, 0, u" "},
        {vk::kOem4, 0, u"{[}"},
        {vk::kOem6, 0, u"{]}"},
        {vk::kOem1, 0, u";"},
        {vk::kOem7, 1, u"+'"},
        {vk::kNumpad0 + 7, 0, u"7"},
        {vk::kAdd, 0, u"{ADD}"},
        {vk::kBack, 0, u"{BACKSPACE}"},
        {vk::kNext, 0, u"{PGDN}"},
        {vk::kShift, 1, u""},
        {vk::kControl, 2, u""},
        {vk::kMenu, 4, u""},
        {vk::kLShift, 1, u""},
        {vk::kLWin, 0, u""},
        {0x86, 0, u""},  // F23
    };
    for (const auto& [key, shift, text] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ(keystrokeTextForKey(key, shift), text);
        // Only non-empty texts are fed back, since an empty text stands for a key that cannot be
        // written.
        if (!text.empty()) {
            EXPECT_TRUE(parseKeystrokes(text).keys.has_value());
        }
    }
}

using testing::buttonEvent;
using testing::keyEvent;
using testing::moveEvent;
constexpr bool kDown = true;
constexpr bool kUp = false;

class RecorderTest : public ::testing::Test {
  protected:
    testing::FakeInputCapture capture;
    std::uint32_t now = 5000;
    Recorder recorder{capture, [this] { return now; }};

    void start() {
        std::string error;
        ASSERT_TRUE(recorder.start(error)) << error;
    }
    // An input event, stamped with the input clock, as the capture delivers it.
    void input(const InputEvent& event) {
        now = event.timeMs + 3;  // handled a little after it happened
        capture.send(event);
    }
    // Also fails the test when text follows the last CR LF.
    std::vector<std::u16string> lines() const {
        std::vector<std::u16string> out;
        const std::u16string& t = recorder.text();
        std::size_t start = 0;
        for (std::size_t i = 0; i + 1 < t.size(); ++i) {
            if (t[i] == u'\r' && t[i + 1] == u'\n') {
                out.push_back(t.substr(start, i - start));
                start = i + 2;
            }
        }
        EXPECT_EQ(start, t.size()) << "every line ends in CR LF";
        return out;
    }
};

TEST_F(RecorderTest, EventsBecomeLinesWithTheTimeToTheNextEvent) {
    start();
    // Waits add up over the whole recording. The 7 + 6 = 13 units are the rounded 251 ms from the
    // first move to the right release, and the 70 units in all match the 1403 ms to the stop.
    // Negative coordinates lack the leading space that non-negative ones get. The press and the
    // middle release write nothing.
    input(moveEvent(512, 384, 100000));
    input(buttonEvent(kDown, MouseButton::Left, 512, 384, 100100));  // presses are not recorded
    input(buttonEvent(kUp, MouseButton::Left, 512, 384, 100149));
    input(buttonEvent(kUp, MouseButton::Middle, 1, 1, 100200));
    input(buttonEvent(kUp, MouseButton::Right, -3, 0, 100251));
    input(keyEvent(kDown, vk::kShift, 100290, InputEvent::kShift));
    input(keyEvent(kDown, 'A', 100300, InputEvent::kShift));
    input(keyEvent(kUp, 'A', 100330, InputEvent::kShift));
    input(keyEvent(kUp, vk::kShift, 100340));  // a modifier alone writes nothing
    input(keyEvent(kUp, vk::kReturn, 100400));
    now += 1000;
    recorder.stop();
    EXPECT_THAT(lines(), ElementsAre(u"坐标: 512- 384", u"延迟:7", u"坐标: 512- 384", u"鼠标:左键",
                                     u"延迟:6", u"坐标:-3- 0", u"鼠标:右键", u"延迟:4", u"键盘:+a",
                                     u"延迟:3", u"键盘:{ENTER}", u"延迟:50"));
    // After a stop, the recording waits in Pending for a save and the capture is no longer
    // running.
    EXPECT_EQ(recorder.state(), Recorder::State::Pending);
    EXPECT_FALSE(capture.running());
}

// A key line carries the modifiers its key was pressed under, which made what it typed, as the
// events themselves tell them: never those held when the recorder gets to the line.
TEST_F(RecorderTest, AKeyLineTakesTheModifiersOfItsKeysPress) {
    struct Stroke {
        bool down;
        Key key;
        std::uint8_t modifiers;  // held once the stroke happened
    };
    struct Case {
        const char* name;
        std::vector<Stroke> strokes;
        std::u16string line;
    };
    constexpr std::uint8_t kShift = InputEvent::kShift;
    constexpr std::uint8_t kCtrl = InputEvent::kCtrl;
    const std::vector<Case> cases = {
        {"Shift let go before the letter",
         {{kDown, vk::kShift, kShift}, {kUp, vk::kShift, 0}, {kDown, 'H', 0}, {kUp, 'H', 0}},
         u"键盘:h"},
        {"Shift held over the letter",
         {{kDown, vk::kShift, kShift},
          {kDown, 'H', kShift},
          {kUp, 'H', kShift},
          {kUp, vk::kShift, 0}},
         u"键盘:+h"},
        {"Shift let go between the letter's press and its release, as xdotool types",
         {{kDown, vk::kShift, kShift}, {kDown, 'H', kShift}, {kUp, vk::kShift, 0}, {kUp, 'H', 0}},
         u"键盘:+h"},
        {"Shift pressed only after the letter went down",
         {{kDown, '2', 0}, {kDown, vk::kShift, kShift}, {kUp, '2', kShift}, {kUp, vk::kShift, 0}},
         u"键盘:2"},
        {"Shift pressed after the letter's release",
         {{kDown, 'H', 0}, {kUp, 'H', 0}, {kDown, vk::kShift, kShift}},
         u"键盘:h"},
        {"Ctrl and Shift held",
         {{kDown, vk::kControl, kCtrl},
          {kDown, vk::kShift, kCtrl | kShift},
          {kDown, 'A', kCtrl | kShift},
          {kUp, 'A', kCtrl | kShift},
          {kUp, vk::kShift, kCtrl},
          {kUp, vk::kControl, 0}},
         u"键盘:+^a"},
        {"a letter pressed before the recording began: its release's",
         {{kUp, 'H', kShift}},
         u"键盘:+h"},
    };
    // Each case gets a fresh recorder on the shared capture. Strokes are sent 10 ms apart from
    // 1010 and bypass input, so the clock stays put.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder fresh{capture, [this] { return now; }};
        std::string error;
        ASSERT_TRUE(fresh.start(error)) << error;
        std::uint32_t time = 1000;
        for (const Stroke& stroke : c.strokes) {
            capture.send(keyEvent(stroke.down, stroke.key, time += 10, stroke.modifiers));
        }
        fresh.stop();
        EXPECT_EQ(fresh.text(), c.line + u"\r\n延迟:0\r\n");
    }
}

// A capture without an input clock of its own leaves the events' time at 0: the recorder's
// clock, read when the event comes, stands in for it.
TEST_F(RecorderTest, AnEventWithoutATimeTakesTheClock) {
    start();
    now = 20000;
    capture.send(moveEvent(1, 1, 0));
    now = 20100;
    capture.send(moveEvent(2, 2, 0));
    // From 20000 to 20100 is 100 ms, which is 5 units; the 200 ms to the stop at 20300 is 10.
    now = 20300;
    recorder.stop();
    EXPECT_THAT(lines(), ElementsAre(u"坐标: 1- 1", u"延迟:5", u"坐标: 2- 2", u"延迟:10"));
}

TEST_F(RecorderTest, HotkeysEscAndInputOnTheProgramsWindowsAreLeftOutButTheirTimeIsKept) {
    // The program's window covers x 1000 and beyond.
    recorder.setFilter(RecordFilter{[](Point at) { return at.x >= 1000; }});
    start();
    // F9, F5, F2 and Escape are dropped, and so are mouse events the filter matches. The A key is
    // still kept even though the pointer was last over x 1200. The 20-unit wait spans the 400 ms
    // from the first move to A, dropped events included. The last 15 units are the 303 ms to the
    // stop.
    input(moveEvent(10, 20, 100000));
    for (Key key : {vk::kF9, vk::kF5, vk::kF2, vk::kEscape}) {
        input(keyEvent(kUp, key, 100100));
    }
    input(moveEvent(1200, 20, 100200));
    input(buttonEvent(kUp, MouseButton::Left, 1200, 20, 100300));
    input(buttonEvent(kUp, MouseButton::Right, 1300, 40, 100350));
    input(keyEvent(kUp, 'A', 100400));
    input(moveEvent(1250, 20, 100500));
    now += 200;
    recorder.stop();
    EXPECT_THAT(lines(), ElementsAre(u"坐标: 10- 20", u"延迟:20", u"键盘:a", u"延迟:15"));
}

TEST_F(RecorderTest, ACaptureLostForGoodIsNoticedAndTheRecordingKept) {
    int notices = 0;
    recorder.onCaptureLost = [&] { ++notices; };
    start();
    input(moveEvent(1, 2, 100000));
    EXPECT_FALSE(recorder.captureLost());
    // Losing the capture sets captureLost and calls onCaptureLost once, and the line already
    // written survives the stop.
    capture.lose();
    EXPECT_TRUE(recorder.captureLost());
    EXPECT_EQ(notices, 1);
    recorder.stop();
    EXPECT_THAT(lines(), ElementsAre(u"坐标: 1- 2", u"延迟:0"));
}

TEST_F(RecorderTest, RoundingNeverAddsUp) {
    start();
    // 1,000 moves 13 ms apart: each wait alone rounds to 1 unit (20 ms), but the waits add up
    // to the true 13 s.
    for (int i = 0; i < 1000; ++i) {
        input(moveEvent(i, 0, 7000 + 13 * i));
    }
    recorder.stop();
    std::int64_t total = 0;
    for (const auto& line : lines()) {
        if (line.starts_with(u"延迟:")) {
            total += std::stoi(std::string(line.begin() + 3, line.end()));
        }
    }
    // The expected total is the 12987 ms from the first move to the last, rounded to the nearest
    // unit: (12987 + 10) / 20 = 649. Rounding each wait alone would give about 1000.
    EXPECT_EQ(total, (13 * 999 + 10) / 20);
}

TEST_F(RecorderTest, LabelShowsTheTimeSinceTheLastEvent) {
    start();
    // The label shows seconds since the last event, with at least two integer digits. Hundredths
    // are cut, not rounded, so the last check, past 123.455 s, still reads "123.45".
    EXPECT_EQ(recorder.label(), u"0");
    now += 10;
    recorder.tick();
    EXPECT_EQ(recorder.label(), u"00.01");
    now += 2490;
    recorder.tick();
    EXPECT_EQ(recorder.label(), u"02.50");
    input(moveEvent(1, 1, now));
    EXPECT_EQ(recorder.label(), u"0");
    now += 123456;
    recorder.tick();
    EXPECT_EQ(recorder.label(), u"123.45");
}

TEST_F(RecorderTest, ACaptureThatCannotStartIsReported) {
    capture.refuse = true;
    std::string error;
    // The capture's refusal text comes back through error, and the recorder stays Ready with
    // nothing running.
    EXPECT_FALSE(recorder.start(error));
    EXPECT_EQ(error, "refused");
    EXPECT_EQ(recorder.state(), Recorder::State::Ready);
    EXPECT_FALSE(capture.running());
}

TEST_F(RecorderTest, StopSequenceKeepsTheRecordingUntilItIsSaved) {
    testing::TempDir dir;
    int asked = 0;
    std::optional<std::filesystem::path> answer;
    auto ask = [&] {
        ++asked;
        return answer;
    };
    // Nothing recorded: no dialog.
    EXPECT_EQ(recorder.stopAndSave(ask).outcome, Recorder::SaveOutcome::NothingToSave);
    EXPECT_EQ(asked, 0);

    start();
    input(keyEvent(kUp, 'Q', 9000));
    // Cancelled: nothing written, still pending.
    EXPECT_EQ(recorder.stopAndSave(ask).outcome, Recorder::SaveOutcome::Cancelled);
    EXPECT_EQ(recorder.state(), Recorder::State::Pending);
    // A folder that does not exist: reported, still pending.
    answer = dir.path() / "missing" / "x";
    const auto failed = recorder.stopAndSave(ask);
    EXPECT_EQ(failed.outcome, Recorder::SaveOutcome::Failed);
    EXPECT_EQ(failed.reason, "No such file or directory");
    EXPECT_EQ(failed.file, dir.path() / "missing" / "x.jb");
    // A second recording goes on in the same text, and both reach the file.
    start();
    input(keyEvent(kUp, 'W', 9500));
    answer = dir.path() / "rec.jb";
    const auto saved = recorder.stopAndSave(ask);
    EXPECT_EQ(saved.outcome, Recorder::SaveOutcome::Saved);
    EXPECT_EQ(saved.file, dir.path() / "rec.jb");
    // Both recordings share one text, each closed by its wait line, and the file ends with one
    // empty line.
    EXPECT_EQ(testing::TempDir::read(dir.path() / "rec.jb"),
              "\xbc\xfc\xc5\xcc:q\r\n\xd1\xd3\xb3\xd9:0\r\n"
              "\xbc\xfc\xc5\xcc:w\r\n\xd1\xd3\xb3\xd9:0\r\n\r\n");
    // The dialog was asked three times: for the cancel, for the failure and for this save.
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(recorder.stopAndSave(ask).outcome, Recorder::SaveOutcome::NothingToSave);

    // A new recording after a save starts a new text; a stop while the dialog is open does
    // nothing.
    start();
    input(keyEvent(kUp, 'E', 9900));
    answer = dir.path() / "second";
    auto nested = [&]() -> std::optional<std::filesystem::path> {
        // A stop asked while the dialog is open returns Busy, and the outer save still finishes.
        EXPECT_EQ(recorder.stopAndSave(ask).outcome, Recorder::SaveOutcome::Busy);
        return answer;
    };
    EXPECT_EQ(recorder.stopAndSave(nested).outcome, Recorder::SaveOutcome::Saved);
    EXPECT_EQ(testing::TempDir::read(dir.path() / "second.jb"),
              "\xbc\xfc\xc5\xcc:e\r\n\xd1\xd3\xb3\xd9:0\r\n\r\n");
}

// The files of `folder`, by name.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename());
    }
    // directory_iterator order is unspecified, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

// A capture that saw nothing (or only the stop key, which the stop takes out) leaves nothing to
// save: no name is asked for, and neither the target nor the recording's own file is written.
TEST_F(RecorderTest, ARecordingWithoutALineIsNotSaved) {
    testing::TempDir dir;
    recorder.setKeepFolder(dir.path());
    int asked = 0;
    const auto ask = [&]() -> std::optional<std::filesystem::path> {
        ++asked;
        return dir.path() / "rec";
    };
    recorder.setSettings({RecordingMode::Precise, MoveMode::All});
    // The stop takes out the stop key's press, so both runs end with no line.
    for (const bool stopKeyPressed : {false, true}) {
        SCOPED_TRACE(stopKeyPressed ? "the stop key's press" : "no input");
        start();
        if (stopKeyPressed) {
            input(keyEvent(kDown, vk::kF2, 9000));
        }
        // With no line, keepLines writes no kept file.
        recorder.keepLines();
        EXPECT_EQ(recorder.stopAndSave(ask).outcome, Recorder::SaveOutcome::NothingRecorded);
        EXPECT_EQ(recorder.state(), Recorder::State::Ready);
        EXPECT_EQ(asked, 0);
        EXPECT_TRUE(filesIn(dir.path()).empty());
        start();
        EXPECT_EQ(recorder.stopAndSaveTo(dir.path() / "rec.jb").outcome,
                  Recorder::SaveOutcome::NothingRecorded);
        EXPECT_TRUE(filesIn(dir.path()).empty());
    }
}

TEST_F(RecorderTest, TheRecordingLivesInAFileOfItsOwnUntilASaveHasTakenIt) {
    testing::TempDir dir;
    const auto keep = dir.path() / "keep";
    std::filesystem::create_directories(keep);
    recorder.setKeepFolder(keep);
    const std::string q = "\xbc\xfc\xc5\xcc:q\r\n";  // 键盘:q
    const std::string w = "\xbc\xfc\xc5\xcc:w\r\n";
    const std::string wait0 = "\xd1\xd3\xb3\xd9:0\r\n";  // 延迟:0

    start();
    recorder.keepLines();
    EXPECT_TRUE(filesIn(keep).empty()) << "no file before the first line";
    input(keyEvent(kUp, 'Q', 9000));
    recorder.keepLines();
    const auto file = recorder.keptFile().path();
    ASSERT_EQ(filesIn(keep), std::vector{file.filename()});
    EXPECT_TRUE(file.filename().u8string().starts_with(u8"录制-"));
    EXPECT_EQ(testing::TempDir::read(file), q);

    // Cancelled: the file holds the closed recording, as a save would append it; recording on
    // writes the rest.
    EXPECT_EQ(recorder.stopAndSave([] { return std::nullopt; }).outcome,
              Recorder::SaveOutcome::Cancelled);
    // A cancel appends the closing wait and an empty line. Recording on drops that empty line
    // again before writing the next lines, as the file after W shows.
    EXPECT_EQ(testing::TempDir::read(file), q + wait0 + "\r\n");
    start();
    input(keyEvent(kUp, 'W', 9500));
    recorder.keepLines();
    EXPECT_EQ(testing::TempDir::read(file), q + wait0 + w);

    // A save that fails keeps the file, one that succeeds removes it.
    EXPECT_EQ(recorder.stopAndSaveTo(dir.path() / "missing" / "x.jb").outcome,
              Recorder::SaveOutcome::Failed);
    // The failed save closes the recording in the kept file. The successful one writes the whole
    // text to the target and removes the kept file.
    EXPECT_EQ(testing::TempDir::read(file), q + wait0 + w + wait0 + "\r\n");
    EXPECT_EQ(recorder.stopAndSaveTo(dir.path() / "rec.jb").outcome, Recorder::SaveOutcome::Saved);
    EXPECT_EQ(testing::TempDir::read(dir.path() / "rec.jb"), q + wait0 + w + wait0 + "\r\n");
    EXPECT_TRUE(filesIn(keep).empty());
    EXPECT_TRUE(recorder.keptFile().path().empty());

    // Saved to its own file, which the window's dialog lists: it holds the recording once.
    start();
    input(keyEvent(kUp, 'Q', 9700));
    recorder.keepLines();
    const auto own = recorder.keptFile().path();
    // Saving to the kept file itself writes the recording once, not the kept lines plus the saved
    // text.
    EXPECT_EQ(recorder.stopAndSaveTo(own).outcome, Recorder::SaveOutcome::Saved);
    EXPECT_EQ(testing::TempDir::read(own), q + wait0 + "\r\n");
    std::filesystem::remove(own);

    // Given up: the file goes with it.
    start();
    input(keyEvent(kUp, 'E', 9900));
    recorder.keepLines();
    EXPECT_EQ(filesIn(keep).size(), 1u);
    recorder.discard();
    EXPECT_TRUE(filesIn(keep).empty());
    EXPECT_EQ(recorder.state(), Recorder::State::Ready);
    EXPECT_TRUE(recorder.text().empty());
}

TEST_F(RecorderTest, WithoutAKeepFolderTheSaveKeepsTheRecordingBesideItsTarget) {
    testing::TempDir dir;
    start();
    input(keyEvent(kUp, 'Q', 9000));
    recorder.keepLines();
    // With no keep folder there is no kept file, and the save leaves only the target in the
    // folder.
    EXPECT_TRUE(recorder.keptFile().path().empty());
    EXPECT_EQ(recorder.stopAndSaveTo(dir.path() / "rec.jb").outcome, Recorder::SaveOutcome::Saved);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::filesystem::path>{"rec.jb"});
}

}  // namespace
}  // namespace dolvane
