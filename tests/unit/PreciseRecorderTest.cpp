/*
 * Checks the Recorder's precise mode, which writes each button press and release, wheel notch and
 * key hold as a line of its own. It also checks that classic mode is unchanged and how the move
 * modes thin out pointer moves. A FakeInputCapture feeds InputEvents and a lambda clock stands in
 * for the recorder's time. Each test splits the recorded text into lines and compares them, with
 * waits written in 20 ms units.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FakeInputCapture.h"
#include "Recorder.h"
#include "VirtualKeys.h"

namespace dolvane {
namespace {

using testing::buttonEvent;
using ::testing::ElementsAre;
using testing::keyEvent;
using testing::moveEvent;
using testing::wheelEvent;
constexpr bool kDown = true;
constexpr bool kUp = false;

class PreciseRecorderTest : public ::testing::Test {
  protected:
    testing::FakeInputCapture capture;
    // The recorder's clock; input sets it 3 ms after each event's own time.
    std::uint32_t now = 5000;
    Recorder recorder{capture, [this] { return now; }};

    void start(RecordingSettings settings) { start(recorder, settings); }
    // An ASSERT in a helper returns only from the helper, so a failed start still lets the test go
    // on.
    void start(Recorder& r, RecordingSettings settings) {
        r.setSettings(settings);
        std::string error;
        ASSERT_TRUE(r.start(error)) << error;
    }
    void input(const InputEvent& event) {
        now = event.timeMs + 3;
        capture.send(event);
    }
    std::vector<std::u16string> lines() const { return lines(recorder); }
    // Splits the text on CR LF, dropping a last piece that has no CR LF.
    static std::vector<std::u16string> lines(const Recorder& r) {
        std::vector<std::u16string> out;
        const std::u16string& t = r.text();
        for (std::size_t start = 0, end; (end = t.find(u"\r\n", start)) != std::u16string::npos;
             start = end + 2) {
            out.push_back(t.substr(start, end - start));
        }
        return out;
    }
};

TEST_F(PreciseRecorderTest, WritesEveryPressReleaseNotchAndKeyAsPressed) {
    start({RecordingMode::Precise, MoveMode::All});
    constexpr std::uint8_t kShift = InputEvent::kShift;
    constexpr std::uint8_t kAlt = InputEvent::kAlt;
    // The press at 1100 comes 100 ms after the move at 1000, so it is preceded by "延迟:5". The Alt
    // hold at 1700 is followed by the wheel at 1710 and the release at 1720, each half a unit
    // apart; these waits are written as 1 then 0 so they sum to the true 20 ms. The horizontal
    // wheel at a new position writes a position line right before it, with no wait between.
    input(moveEvent(10, 10, 1000));
    input(buttonEvent(kDown, MouseButton::Left, 10, 10, 1100));
    input(moveEvent(30, 10, 1140, InputEvent::kLeft));
    input(buttonEvent(kUp, MouseButton::Left, 30, 10, 1200));
    input(buttonEvent(kDown, MouseButton::Middle, 30, 10, 1300));
    input(buttonEvent(kUp, MouseButton::Middle, 30, 10, 1320));
    input(wheelEvent(WheelAxis::Vertical, -120, 30, 10, 1400));
    input(keyEvent(kDown, vk::kShift, 1500, kShift));
    input(keyEvent(kDown, 'A', 1520, kShift));
    input(keyEvent(kDown, 'A', 1540, kShift));  // auto-repeat is kept
    input(keyEvent(kUp, 'A', 1560, kShift));
    input(keyEvent(kUp, vk::kShift, 1600));
    input(keyEvent(kDown, vk::kMenu, 1700, kAlt, true));
    input(wheelEvent(WheelAxis::Horizontal, 240, 40, 10, 1710));  // moved without a move event
    input(keyEvent(kUp, vk::kMenu, 1720, 0, true));
    recorder.stop();
    EXPECT_THAT(lines(),
                ElementsAre(u"坐标: 10- 10", u"延迟:5", u"按下:左键", u"延迟:2", u"坐标: 30- 10",
                            u"延迟:3", u"松开:左键", u"延迟:5", u"按下:中键", u"延迟:1",
                            u"松开:中键", u"延迟:4", u"滚轮:-1", u"延迟:5", u"按住:{SHIFT}",
                            u"延迟:1", u"按住:a", u"延迟:1", u"按住:a", u"延迟:1", u"放开:a",
                            u"延迟:2", u"放开:{SHIFT}", u"延迟:5", u"按住:{ALT}", u"延迟:1",
                            u"坐标: 40- 10", u"横滚:2", u"延迟:0", u"放开:{ALT}", u"延迟:0"));
}

TEST_F(PreciseRecorderTest, TheKeysThatStopARecordingAreLeftOut) {
    start({RecordingMode::Precise, MoveMode::All});
    // The Ctrl press and both C presses are dropped. The final wait runs from 1040 to 1100, the
    // first dropped press, giving 3 units rather than the 113 ms to the stop.
    input(keyEvent(kDown, 'X', 1000));
    input(keyEvent(kUp, 'X', 1040));
    input(keyEvent(kDown, vk::kControl, 1100, InputEvent::kCtrl));
    input(keyEvent(kDown, 'C', 1120, InputEvent::kCtrl));
    input(keyEvent(kDown, 'C', 1150, InputEvent::kCtrl));
    recorder.stop();
    EXPECT_THAT(lines(), ElementsAre(u"按住:x", u"延迟:2", u"放开:x", u"延迟:3"));
}

TEST_F(PreciseRecorderTest, ClassicModeStaysAsItWas) {
    // Classic mode writes only the left release, as a position line and a click line. The press,
    // the wheel, the key press and the Alt release add nothing.
    start({RecordingMode::Classic, MoveMode::All});
    input(buttonEvent(kDown, MouseButton::Left, 10, 10, 1000));
    input(wheelEvent(WheelAxis::Vertical, 120, 10, 10, 1010));
    input(keyEvent(kDown, 'A', 1020));
    input(keyEvent(kUp, vk::kMenu, 1030, 0, true));
    input(buttonEvent(kUp, MouseButton::Left, 10, 10, 1040));
    recorder.stop();
    EXPECT_THAT(lines(), ElementsAre(u"坐标: 10- 10", u"鼠标:左键", u"延迟:0"));
}

// Widens byte by byte, so it only fits ASCII text.
std::u16string ascii(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// 125 moves a second along a line, then a click: what each move mode keeps.
TEST_F(PreciseRecorderTest, MoveModesKeepTheirMovesAndTheTrueWaits) {
    struct Case {
        MoveMode moves;
        int stepPixels;
        int movesKept;
        int units;  // from the first line written to the stop at 1500 ms
    };
    // The moves run from 1000 to 1072 ms, 8 ms apart, and the stop is at 1500. Counting from 1000
    // gives 500 ms, which is 25 units. Starting at the last move, 1072, leaves 428 ms, which is 21
    // units.
    const std::vector<Case> cases = {
        {MoveMode::All, 2, 10, 25},
        {MoveMode::Thin, 2, 6, 25},    // every 16 ms, and the last one before the click
        {MoveMode::Thin, 10, 10, 25},  // 8 px or more each time: all kept
        {MoveMode::Ends, 2, 1, 21},    // the first line is the move at 1072 ms
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << moveModeName(c.moves) << " " << c.stepPixels);
        Recorder fresh{capture, [this] { return now; }};
        start(fresh, {RecordingMode::Classic, c.moves});
        for (int i = 0; i < 10; ++i) {
            input(moveEvent(100 + i * c.stepPixels, 50, 1000 + 8 * i));
        }
        const int endX = 100 + 9 * c.stepPixels;
        input(buttonEvent(kUp, MouseButton::Left, endX, 50, 1200));
        input(moveEvent(0, 0, 1300));  // held back until the end in thin and ends
        now = 1500;
        fresh.stop();
        const std::vector<std::u16string> written = lines(fresh);
        int moves = 0;
        int units = 0;
        std::u16string lastBeforeClick;
        bool clicked = false;
        for (const auto& line : written) {
            if (line.starts_with(u"坐标") && !clicked) {
                ++moves;
                lastBeforeClick = line;
            } else if (line.starts_with(u"鼠标")) {
                clicked = true;
            } else if (line.starts_with(u"延迟:")) {
                units += std::stoi(std::string(line.begin() + 3, line.end()));
            }
        }
        // The click writes its own position line too.
        EXPECT_EQ(moves - 1, c.movesKept);
        EXPECT_EQ(lastBeforeClick, u"坐标: " + ascii(std::to_string(endX)) + u"- 50");
        // The move held back appears just before the final wait line.
        EXPECT_EQ(written[written.size() - 2], u"坐标: 0- 0");
        EXPECT_EQ(units, c.units);
    }
}

}  // namespace
}  // namespace dolvane
