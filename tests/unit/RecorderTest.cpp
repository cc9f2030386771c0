#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FakeHookApi.h"
#include "Keystrokes.h"
#include "Recorder.h"
#include "TempDir.h"
#include "VirtualKeys.h"

namespace dolvane {
namespace {

using ::testing::ElementsAre;

TEST(KeyText, ReplaysTheSameKey) {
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
        if (!text.empty()) {
            EXPECT_TRUE(parseKeystrokes(text).keys.has_value());
        }
    }
}

class RecorderTest : public ::testing::Test {
protected:
    testing::FakeHookApi api;
    std::uint32_t now = 5000;
    Recorder recorder{[this] { return now; }};

    void SetUp() override { HookModule::setHookApi(&api); }
    void TearDown() override { HookModule::setHookApi(nullptr); }

    void start() {
        std::string error;
        ASSERT_TRUE(recorder.start(error)) << error;
    }
    // An input record, stamped with the records' clock, as the desktop delivers it.
    void input(std::uint32_t message, std::uint32_t l, std::uint32_t h, std::uint32_t time) {
        EVENTMSG m{message, l, h, time, 0};
        now = time + 3;  // handled a little after it happened
        api.journal(m);
    }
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
    input(WM_MOUSEMOVE, 512, 384, 100000);
    input(WM_LBUTTONDOWN, 512, 384, 100100);  // presses are not recorded
    input(WM_LBUTTONUP, 512, 384, 100149);
    input(WM_MBUTTONUP, 1, 1, 100200);
    input(WM_RBUTTONUP, static_cast<std::uint32_t>(-3), 0, 100251);
    api.keys[vk::kShift] = -32768;
    input(WM_KEYDOWN, 'A', 0, 100300);
    input(WM_KEYUP, vk::kShift, 0, 100320);  // a modifier alone writes nothing
    input(WM_KEYUP, 'A', 0, 100330);
    api.keys.clear();
    input(WM_KEYUP, vk::kReturn, 0, 100400);
    now += 1000;
    recorder.stop();
    EXPECT_THAT(lines(), ElementsAre(u"坐标: 512- 384", u"延迟:7",
                                     u"坐标: 512- 384", u"鼠标:左键", u"延迟:6",
                                     u"坐标:-3- 0", u"鼠标:右键", u"延迟:4",
                                     u"键盘:+a", u"延迟:3",
                                     u"键盘:{ENTER}", u"延迟:50"));
    EXPECT_EQ(recorder.state(), Recorder::State::Pending);
    EXPECT_TRUE(api.installed.empty());
}

TEST_F(RecorderTest, HotkeysEscAndInputOnTheProgramsWindowsAreLeftOutButTheirTimeIsKept) {
    // The program's window covers x 1000 and beyond.
    recorder.setFilter(RecordFilter{[](float x, float) { return x >= 1000; }});
    start();
    input(WM_MOUSEMOVE, 10, 20, 100000);
    for (std::uint32_t key : {vk::kF9, vk::kF5, vk::kF2, vk::kEscape}) {
        input(WM_KEYUP, key, 0, 100100);
    }
    input(WM_MOUSEMOVE, 1200, 20, 100200);
    input(WM_LBUTTONUP, 1200, 20, 100300);
    input(WM_RBUTTONUP, 1300, 40, 100350);
    input(WM_KEYUP, 'A', 0, 100400);
    input(WM_MOUSEMOVE, 1250, 20, 100500);
    now += 200;
    recorder.stop();
    EXPECT_THAT(lines(), ElementsAre(u"坐标: 10- 20", u"延迟:20", u"键盘:a", u"延迟:15"));
}

TEST_F(RecorderTest, ACaptureCancelledForGoodIsNoticedAndTheRecordingKept) {
    int notices = 0;
    recorder.onCaptureLost = [&] { ++notices; };
    start();
    input(WM_MOUSEMOVE, 1, 2, 100000);
    // A cancellation that re-arms is no loss.
    api.cancel(PM_REMOVE);
    EXPECT_FALSE(recorder.captureLost());
    api.refuseJournal = true;
    api.cancel(PM_REMOVE);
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
        input(WM_MOUSEMOVE, i, 0, 7000 + 13 * i);
    }
    recorder.stop();
    std::int64_t total = 0;
    for (const auto& line : lines()) {
        if (line.starts_with(u"延迟:")) {
            total += std::stoi(std::string(line.begin() + 3, line.end()));
        }
    }
    EXPECT_EQ(total, (13 * 999 + 10) / 20);
}

TEST_F(RecorderTest, LabelShowsTheTimeSinceTheLastEvent) {
    start();
    EXPECT_EQ(recorder.label(), u"0");
    now += 10;
    recorder.tick();
    EXPECT_EQ(recorder.label(), u"00.01");
    now += 2490;
    recorder.tick();
    EXPECT_EQ(recorder.label(), u"02.50");
    input(WM_MOUSEMOVE, 1, 1, now);
    EXPECT_EQ(recorder.label(), u"0");
    now += 123456;
    recorder.tick();
    EXPECT_EQ(recorder.label(), u"123.45");
}

TEST_F(RecorderTest, ACaptureThatCannotStartIsReported) {
    api.refuseJournal = true;
    std::string error;
    EXPECT_FALSE(recorder.start(error));
    EXPECT_EQ(error, "refused");
    EXPECT_EQ(recorder.state(), Recorder::State::Ready);
    EXPECT_TRUE(api.installed.empty());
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
    input(WM_KEYUP, 'Q', 0, 9000);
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
    input(WM_KEYUP, 'W', 0, 9500);
    answer = dir.path() / "rec.jb";
    const auto saved = recorder.stopAndSave(ask);
    EXPECT_EQ(saved.outcome, Recorder::SaveOutcome::Saved);
    EXPECT_EQ(saved.file, dir.path() / "rec.jb");
    EXPECT_EQ(testing::TempDir::read(dir.path() / "rec.jb"),
              "\xbc\xfc\xc5\xcc:q\r\n\xd1\xd3\xb3\xd9:0\r\n"
              "\xbc\xfc\xc5\xcc:w\r\n\xd1\xd3\xb3\xd9:0\r\n\r\n");
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(recorder.stopAndSave(ask).outcome, Recorder::SaveOutcome::NothingToSave);

    // A new recording after a save starts a new text; a stop while the dialog is open does
    // nothing.
    start();
    input(WM_KEYUP, 'E', 0, 9900);
    answer = dir.path() / "second";
    auto nested = [&]() -> std::optional<std::filesystem::path> {
        EXPECT_EQ(recorder.stopAndSave(ask).outcome, Recorder::SaveOutcome::Busy);
        return answer;
    };
    EXPECT_EQ(recorder.stopAndSave(nested).outcome, Recorder::SaveOutcome::Saved);
    EXPECT_EQ(testing::TempDir::read(dir.path() / "second.jb"),
              "\xbc\xfc\xc5\xcc:e\r\n\xd1\xd3\xb3\xd9:0\r\n\r\n");
}

}  // namespace
}  // namespace dolvane
