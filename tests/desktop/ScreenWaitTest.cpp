// Colour and picture waits against a real Xvfb: a painter client shows a colour or a picture
// after a delay (or takes it away), and the play's next step must come after it, never before.

#include "X11ScreenCapture.h"

// clang-format off
#include <gtest/gtest.h>
#include "ForwardingDesktop.h"
#include "LineList.h"
#include "PictureFile.h"
#include "Player.h"
#include "X11Desktop.h"
// clang-format on

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ProbeHarness.h"
#include "ScreenPainter.h"
#include "SleepingEventPump.h"
#include "TempDir.h"

namespace dolvane {
namespace {

using probe::Paint;
using probe::ScreenPainter;
using probe::solidPicture;
using probe::steadyNs;

// Noise that no screen shows by chance, with an optional fully transparent square in the middle.
Picture noisePicture(int side, unsigned seed, bool transparentMiddle = false) {
    std::mt19937 random(seed);
    Picture picture;
    picture.width = side;
    picture.height = side;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const bool middle =
                x >= side / 4 && x < side * 3 / 4 && y >= side / 4 && y < side * 3 / 4;
            picture.pixels.push_back(
                transparentMiddle && middle ? 0x00000000u : (0xFF000000u | (random() & 0xFFFFFFu)));
        }
    }
    return picture;
}

// Each channel moved by `by` (within 0-255); the transparent pixels painted `fill`.
Picture shifted(const Picture& picture, int by, std::uint32_t fill = 0) {
    Picture out = picture;
    for (auto& p : out.pixels) {
        if ((p >> 24) == 0) {
            p = 0xFF000000u | fill;
            continue;
        }
        std::uint32_t q = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            int c = static_cast<int>((p >> shift) & 0xFF);
            c = c + by > 255 ? c - by : c + by;
            q |= static_cast<std::uint32_t>(c) << shift;
        }
        p = q;
    }
    return out;
}

struct Placed {
    int x, y;
    const Picture* picture;
};
// Pictures on a background of one colour.
Picture composite(int w, int h, std::uint32_t background, std::vector<Placed> placed) {
    Picture out = solidPicture(w, h, background);
    for (const Placed& p : placed) {
        for (int y = 0; y < p.picture->height; ++y) {
            for (int x = 0; x < p.picture->width; ++x) {
                out.pixels[std::size_t(p.y + y) * w + std::size_t(p.x + x)] =
                    p.picture->pixels[std::size_t(y) * p.picture->width + std::size_t(x)];
            }
        }
    }
    return out;
}

// The real desktop, with every move noted with the time it was sent.
class NotingDesktop : public ForwardingDesktop {
  public:
    using ForwardingDesktop::ForwardingDesktop;
    bool moveTo(Point to) override {
        moves.push_back({to, steadyNs()});
        return m_inner.moveTo(to);
    }
    void releaseAll() override {
        ++releases;
        m_inner.releaseAll();
    }
    struct Move {
        Point to;
        std::uint64_t atNs;
    };
    std::vector<Move> moves;
    int releases = 0;
};

struct WaitCase {
    const char* name;
    std::u16string line;  // the wait; a move to (7, 7) follows it
    std::vector<Paint> paints;
    // A picture line: the shown picture's centre where the cursor goes (找图), or none.
    std::optional<Point> cursorTo = std::nullopt;
    bool timesOut = false;
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

class ScreenWaitTest : public ::testing::TestWithParam<WaitCase> {};

const Picture& picture() {
    static const Picture p = noisePicture(48, 7);
    return p;
}
const Picture& holedPicture() {
    static const Picture p = noisePicture(48, 11, true);
    return p;
}

std::vector<WaitCase> cases() {
    const Picture& p = picture();
    // The test server's screen is 1280x1024.
    return {
        {"ColourAppears",
         u"等色:110-110 336699",
         {{300, 100, 100, solidPicture(20, 20, 0x336699)}}},
        {"ColourWithinTolerance",
         u"等色:110-110 336699 ~10",
         {{300, 100, 100, solidPicture(20, 20, 0x3D6F8F)}}},
        {"ColourPastToleranceTimesOut",
         u"等色:110-110 336699 ~9 0.8秒",
         {{0, 100, 100, solidPicture(20, 20, 0x3D6F8F)}},
         std::nullopt,
         true},
        {"ColourGone",
         u"等色:110-110 336699 !",
         {{0, 100, 100, solidPicture(20, 20, 0x336699)}, {300, 0, 0, {}, 0}}},
        {"PictureAppears", u"等图:p.png", {{300, 400, 300, p}}},
        {"FindMovesToTheCentre", u"找图:p.png", {{300, 400, 300, p}}, Point{400 + 24, 300 + 24}},
        {"PictureAtTheScreensCorner",
         u"找图:p.png",
         {{300, 1280 - 48, 1024 - 48, p}},
         Point{1280 - 24, 1024 - 24}},
        {"PictureShownTwiceTakesTheTopmostThenLeftmost",
         u"找图:p.png",
         {{300, 200, 450,
           composite(500, 250, 0x808080, {{100, 50, &p}, {400, 50, &p}, {0, 200, &p}})}},
         Point{300 + 24, 500 + 24}},
        {"PictureOnlyInTheArea",
         u"找图:p.png @500-400-400-400",
         {{0, 100, 100, p}, {300, 600, 550, p}},
         Point{600 + 24, 550 + 24}},
        {"PictureWithinTolerance",
         u"找图:p.png ~16",
         {{300, 400, 300, shifted(p, 12)}},
         Point{400 + 24, 300 + 24}},
        {"PicturePastToleranceTimesOut",
         u"找图:p.png ~8 0.8秒",
         {{0, 400, 300, shifted(p, 12)}},
         std::nullopt,
         true},
        {"TransparentPixelsMatchAnything",
         u"找图:holed.png",
         {{300, 400, 300, shifted(holedPicture(), 0, 0x123456)}},
         Point{400 + 24, 300 + 24}},
        {"PictureGone", u"等图:p.png !", {{0, 400, 300, p}, {300, 0, 0, {}, 0}}},
        {"PictureNeverShownTimesOut", u"找图:p.png 0.5秒", {}, std::nullopt, true},
    };
}

TEST_P(ScreenWaitTest, TheNextLineComesAfterTheScreenChangedAndNeverBefore) {
    const WaitCase& c = GetParam();
    const std::string display = probe::testDisplay();
    ASSERT_FALSE(display.empty()) << "no X server for the desktop tests";
    std::string error;
    auto desktop = X11Desktop::open(display.c_str(), error);
    ASSERT_TRUE(desktop) << error;
    auto screen = X11ScreenCapture::open(display.c_str(), error);
    ASSERT_TRUE(screen) << error;
    testing::TempDir folder;
    ASSERT_TRUE(savePicture(folder.path() / "p.png", picture(), error)) << error;
    ASSERT_TRUE(savePicture(folder.path() / "holed.png", holedPicture(), error)) << error;

    NotingDesktop noting(*desktop);
    SleepingEventPump pump;
    ScriptPlayer player(noting, pump);
    player.setScreen(screen.get(),
                     [&](const std::u16string&, const std::u16string& name, std::string& why) {
                         return loadScriptPicture(folder.path(), name, why);
                     });
    std::vector<ScriptPlayer::LineProblem> problems;
    player.setLineProblemHandler(
        [&](const std::u16string&, int, const ScriptPlayer::LineProblem& problem) {
            problems.push_back(problem);
        });
    VectorLineList lines;
    lines.add(c.line);
    lines.add(u"坐标:7-7");

    ScreenPainter painter(display, c.paints);
    ASSERT_TRUE(painter.connected());
    painter.start();
    player.run(lines);
    painter.join();

    if (c.timesOut) {
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].kind, ScriptPlayer::LineProblem::Kind::NotOnScreen);
        EXPECT_TRUE(noting.moves.empty()) << "the line after a wait that ran out played";
        EXPECT_TRUE(player.stopRequested());
        EXPECT_GE(noting.releases, 1);
        return;
    }
    EXPECT_TRUE(problems.empty());
    std::vector<Point> expected;
    if (c.cursorTo) {
        expected.push_back(*c.cursorTo);
    }
    expected.push_back({7, 7});
    ASSERT_EQ(noting.moves.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(noting.moves[i].to, expected[i]) << i;
    }
    EXPECT_GE(noting.moves.front().atNs, painter.lastBegunNs())
        << "the play went on before the screen changed";
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenWaitTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dolvane
