// How colour and picture wait lines read, and the picture search on pixels made up here.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GbkCodec.h"
#include "LineAction.h"
#include "LineList.h"
#include "PictureFile.h"
#include "ScreenGrab.h"
#include "ScreenLines.h"
#include "ScreenSearch.h"
#include "ScriptFiles.h"
#include "TempDir.h"

namespace dolvane {
namespace {

// Each expected ScreenWait is copied from an earlier one with only the differing fields changed,
// so colour, allColour and leftColour share their other values, as do find, wait and leftFind.
// Full-width colons, '#', lower-case hex, U+3000 spaces and tabs all separate or prefix fields the
// same way.
TEST(ScreenWaitLines, FieldsReadInAnyOrder) {
    struct Case {
        std::u16string line;
        ScreenWait expected;
    };
    ScreenWait colour;
    colour.point = {100, 200};
    colour.colour = 0xFF8800;
    ScreenWait allColour = colour;
    // These match the tokens "~16", "2.5秒" and "!": the time limit reads as milliseconds, so 2.5
    // seconds gives 2500.
    allColour.tolerance = 16;
    allColour.limitMs = 2500;
    allColour.gone = true;
    ScreenWait find;
    find.target = ScreenWait::Target::Picture;
    find.moveThere = true;
    find.picture = u"确定.png";
    find.tolerance = 16;
    find.area = Rect{0, 0, 800, 600};
    find.limitMs = 10000;
    // Plain "等图:确定.png" yields this, so a picture wait defaults to no move, tolerance 0, no area
    // and no limit; only 找图 sets moveThere.
    ScreenWait wait = find;
    wait.moveThere = false;
    wait.tolerance = 0;
    wait.area.reset();
    wait.limitMs.reset();
    ScreenWait leftColour = colour;
    // In "-1800--20" the first '-' is the sign of X, the second separates the fields, and the
    // third is the sign of Y.
    leftColour.point = Point{-1800, -20};
    ScreenWait leftFind = find;
    leftFind.area = Rect{-1920, -100, 800, 600};
    const Case cases[] = {
        {u"等色:100-200 FF8800", colour},
        {u"等色：100-200 #ff8800", colour},
        {u"等色:100-200 ! 2.5秒 ~16 FF8800", allColour},
        {u"等色:100-200\u3000FF8800  ~16\t!\u30002.5秒", allColour},
        {u"找图:确定.png ~16 @0-0-800-600 10秒", find},
        {u"找图:确定.png 10秒 @0-0-800-600 ~16", find},
        {u"等图:确定.png", wait},
        // Left of and above the primary screen.
        {u"等色:-1800--20 FF8800", leftColour},
        {u"找图:确定.png ~16 @-1920--100-800-600 10秒", leftFind},
    };
    for (const Case& c : cases) {
        const LineAction action = lineAction(c.line);
        // ASSERT rather than EXPECT, because the dereference of screenWait below needs a parsed
        // wait; the message shows which argument failed.
        ASSERT_EQ(action.does, LineAction::Does::WaitOnScreen) << action.screenWaitError;
        const ScreenWait& got = *action.screenWait;
        EXPECT_EQ(got.target, c.expected.target);
        EXPECT_EQ(got.moveThere, c.expected.moveThere);
        EXPECT_EQ(got.point, c.expected.point);
        EXPECT_EQ(got.colour, c.expected.colour);
        EXPECT_EQ(got.picture, c.expected.picture);
        EXPECT_EQ(got.tolerance, c.expected.tolerance);
        EXPECT_EQ(got.area, c.expected.area);
        EXPECT_EQ(got.limitMs, c.expected.limitMs);
        EXPECT_EQ(got.gone, c.expected.gone);
    }
}

// A bad line plays nothing and sets idle to BadScreenWait. The error names the offending token
// after a colon, or only the missing part when none was given. A repeated field reports its second
// occurrence.
TEST(ScreenWaitLines, AnArgumentThatDoesNotReadPlaysNothingAndSaysWhy) {
    struct Case {
        std::u16string line;
        std::string error;
    };
    const Case cases[] = {
        {u"等色", "no point"},
        {u"等色:", "no point"},
        {u"等色:100-200", "no colour RRGGBB"},
        {u"等色:100 FF8800", "not a point: 100"},
        {u"等色:100-200 FF880", "not a field: FF880"},
        {u"等色:100-200 FF8800 ~256", "a tolerance is 0 to 255: ~256"},
        {u"等色:100-200 FF8800 ~-1", "a tolerance is 0 to 255: ~-1"},
        {u"等色:100-200 FF8800 @0-0-5-5", "an area is for pictures: @0-0-5-5"},
        {u"等色:100-200 FF8800 000000", "given twice: 000000"},
        {u"等色:100-200 FF8800 ! !", "given twice: !"},
        {u"等图:a.png @0-0-0-5", "not an area X-Y-W-H: @0-0-0-5"},
        {u"等图:a.png @0-0-5", "not an area X-Y-W-H: @0-0-5"},
        {u"等图:a.png 秒", "not a time limit in seconds: 秒"},
        {u"等图:a.png -1秒", "not a time limit in seconds: -1秒"},
        {u"等图:a.png 3000000秒", "not a time limit in seconds: 3000000秒"},
        {u"等图:a.png 1秒 2秒", "given twice: 2秒"},
        {u"找图:a.png FF8800", "not a field: FF8800"},
        {u"找图:", "no picture"},
    };
    for (const Case& c : cases) {
        const LineAction action = lineAction(c.line);
        EXPECT_EQ(action.does, LineAction::Does::Nothing);
        EXPECT_EQ(action.idle, LineAction::Idle::BadScreenWait);
        EXPECT_EQ(action.screenWaitError, c.error);
    }
}

// A screen of one colour, with pictures put on it.
struct Screen {
    int width, height;
    // Row-major, one value per pixel: pixel (x, y) is at y * width + x.
    std::vector<std::uint32_t> pixels;
    Screen(int w, int h, std::uint32_t fill)
        : width(w), height(h), pixels(std::size_t(w) * h, fill) {}
    // Only pixels with a non-zero top byte are copied. The top byte is dropped, and shift is added
    // to the RGB value, so shift 1 moves blue by one and 0x010101 moves each channel by one. The
    // picture must fit inside the screen at (x, y).
    void put(const Picture& p, int x, int y, int shift = 0) {
        for (int j = 0; j < p.height; ++j) {
            for (int i = 0; i < p.width; ++i) {
                const std::uint32_t v = p.pixels[std::size_t(j) * p.width + i];
                if ((v >> 24) != 0) {
                    pixels[std::size_t(y + j) * width + x + i] = (v & 0xFFFFFF) + shift;
                }
            }
        }
    }
    PixelView view() const { return {pixels.data(), width, height, width}; }
};

// Every pixel is opaque. The 0x7F7F7F mask keeps each channel at most 0x7F, so adding 1 per
// channel (0x7F + 1 = 0x80) never carries into the next byte. It also means no pixel equals the
// white fill.
Picture pattern(int w, int h) {
    Picture p;
    p.width = w;
    p.height = h;
    for (int i = 0; i < w * h; ++i) {
        p.pixels.push_back(0xFF000000u |
                           static_cast<std::uint32_t>(i * 2654435761u >> 8 & 0x7F7F7F));
    }
    return p;
}

// On a 40x30 screen a 5x4 picture fits at x up to 35 and y up to 26, so "at the corner" is the
// last place searched. Equal matches go to the topmost, then the leftmost. In the last case both
// copies are within tolerance 2, but the exact one wins although it lies lower.
TEST(PictureSearch, FindsTheBestPlaceTopmostThenLeftmostOfEquals) {
    const Picture p = pattern(5, 4);
    struct Place {
        int x, y, shift;
    };
    struct Case {
        const char* name;
        std::vector<Place> places;
        int tolerance;
        std::optional<Point> found;
    };
    const Case cases[] = {
        {"none", {}, 0, std::nullopt},
        {"at the corner", {{35, 26, 0}}, 0, Point{35, 26}},
        {"at the origin", {{0, 0, 0}}, 0, Point{0, 0}},
        {"twice in a row: leftmost", {{20, 10, 0}, {3, 10, 0}}, 0, Point{3, 10}},
        {"topmost before leftmost", {{20, 5, 0}, {3, 10, 0}}, 0, Point{20, 5}},
        {"off by one, exact", {{8, 8, 1}}, 0, std::nullopt},
        {"off by one, within", {{8, 8, 1}}, 1, Point{8, 8}},
        {"the closer match wins over the topmost", {{8, 2, 0x010101}, {8, 20, 0}}, 2, Point{8, 20}},
    };
    for (const Case& c : cases) {
        // A fresh screen for each case, so no earlier placement is left on it.
        Screen screen(40, 30, 0xFFFFFF);
        for (const Place& place : c.places) {
            screen.put(p, place.x, place.y, place.shift);
        }
        EXPECT_EQ(PictureSearch(p, c.tolerance).find(screen.view()), c.found) << c.name;
    }
}

TEST(PictureSearch, TransparentPixelsMatchAnything) {
    // The inner 4x4 is made transparent, leaving only the 20 border pixels to compare.
    Picture p = pattern(6, 6);
    for (int y = 1; y < 5; ++y) {
        for (int x = 1; x < 5; ++x) {
            p.pixels[std::size_t(y) * 6 + x] = 0;
        }
    }
    Screen screen(30, 30, 0x000000);
    // Each pixel gets its index times 7919, masked to RGB, so windows differ from one another. put
    // skips the transparent hole, so the screen keeps its own values there and they must be
    // ignored for the match at (11, 13).
    for (auto& v : screen.pixels) {
        v = static_cast<std::uint32_t>(&v - screen.pixels.data()) * 7919u & 0xFFFFFF;
    }
    screen.put(p, 11, 13);
    EXPECT_EQ(PictureSearch(p, 0).find(screen.view()), (Point{11, 13}));
    Picture clear = p;
    for (auto& v : clear.pixels) {
        v = 0;
    }
    // A wholly transparent picture matches every place, and the topmost-leftmost rule picks (0,
    // 0).
    EXPECT_EQ(PictureSearch(clear, 0).find(screen.view()), (Point{0, 0}));
}

// The editor's 加入等图…: the size the user types, and the area around the point that keeps
// inside the screen.
TEST(ScreenWaitLines, PictureSizesAndAreas) {
    using Size = std::optional<std::pair<std::int32_t, std::int32_t>>;
    // Width and height may be joined by x, ×, * or X, with spaces around them, and one number
    // means a square. Zero, 1025, a missing second number, letters and empty text give nothing.
    const std::pair<std::u16string, Size> sizes[] = {
        {u"32x32", Size{{32, 32}}}, {u"48×24", Size{{48, 24}}}, {u" 16 * 8 ", Size{{16, 8}}},
        {u"20", Size{{20, 20}}},    {u"64X1", Size{{64, 1}}},   {u"0x5", std::nullopt},
        {u"1025", std::nullopt},    {u"8x", std::nullopt},      {u"abc", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& [text, expected] : sizes) {
        EXPECT_EQ(ScreenLines::parseSize(text), expected) << toUtf8(text);
    }
    const Rect screen{0, 0, 1920, 1080};
    struct Case {
        Point centre;
        std::int32_t width, height;
        std::optional<Rect> expected;
    };
    // Worked example: a width of 32 at x 100 gives 100 - 16 = 84. Widths 5 and 3 give 100 - 2 = 98
    // and 100 - 1 = 99. At (3, 1079), x would be -13, so it moves to 0, and y would end past 1080,
    // so it moves to 1080 - 32 = 1048. A width of 1921 cannot fit in 1920 at all.
    const Case cases[] = {
        // The centre pixel is the one 找图 moves to: x + width / 2.
        {{100, 100}, 32, 32, Rect{84, 84, 32, 32}},
        {{100, 100}, 5, 3, Rect{98, 99, 5, 3}},
        // At an edge the area moves inside instead of shrinking.
        {{3, 1079}, 32, 32, Rect{0, 1048, 32, 32}},
        {{1919, 0}, 64, 16, Rect{1856, 0, 64, 16}},
        {{10, 10}, 1921, 10, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(areaAround(c.centre, c.width, c.height, screen), c.expected)
            << c.centre.x << "," << c.centre.y << " " << c.width << "x" << c.height;
    }
}

TEST(ScreenWaitLines, PicturesGoToTheirOwnFolderWhereThePlaysFindThem) {
    // A 64x48 screen, each pixel a colour of its own.
    class Pixels final : public ScreenCapture {
      public:
        std::optional<Rect> screenArea() override { return Rect{0, 0, 64, 48}; }
        std::optional<PixelView> capture(Rect area) override {
            m_pixels.clear();
            for (std::int32_t y = area.y; y < area.y + area.height; ++y) {
                for (std::int32_t x = area.x; x < area.x + area.width; ++x) {
                    // X goes in bits 16 to 23 and Y in bits 8 to 15, so every captured pixel shows
                    // where it came from.
                    m_pixels.push_back(std::uint32_t(x) << 16 | std::uint32_t(y) << 8 | 0x33u);
                }
            }
            // The view points into m_pixels, which the next capture clears and refills.
            return PixelView{m_pixels.data(), area.width, area.height, area.width};
        }

      private:
        std::vector<std::uint32_t> m_pixels;
    } screen;
    namespace fs = std::filesystem;
    testing::TempDir dir;
    const fs::path folder = dir.path() / fs::u8path("脚本");
    const fs::path pictures = folder / fs::u8path("图片");
    fs::create_directories(pictures);
    { std::ofstream(folder / "a.jb") << "\r\n"; }
    // A number taken already is passed over.
    { std::ofstream(pictures / fs::u8path("图1.png")) << "taken"; }

    ScreenLines lines(&screen, folder);
    // The size 4x2 around (10, 20) gives the area at 10 - 2 = 8 and 20 - 1 = 19. 图1.png already
    // exists, so the name goes to 图2.png. The line holds the path relative to the script folder,
    // with a full-width colon.
    const auto made = lines.pictureWait(u"10", u"20", u"4x2");
    ASSERT_TRUE(made.line) << (made.problem ? toUtf8(made.problem->text) : "");
    EXPECT_EQ(*made.line, u"找图：图片/图2.png");
    // The play reads the name relative to the script folder and finds the area around (10, 20).
    const LineAction action = lineAction(*made.line);
    ASSERT_EQ(action.does, LineAction::Does::WaitOnScreen) << action.screenWaitError;
    std::string error;
    // The picture is found through the script folder and compared with the same area of the screen
    // taken directly.
    const auto picture = loadScriptPicture(folder, action.screenWait->picture, error);
    ASSERT_TRUE(picture) << error;
    const auto expected = pictureOf(screen, Rect{8, 19, 4, 2});
    ASSERT_TRUE(expected);
    EXPECT_EQ(picture->pixels, expected->pixels);
    // The file list, and so a folder play, has the scripts only.
    VectorLineList listed;
    ASSERT_TRUE(listScriptFolder(folder, listed).ok);
    // The 图片 folder and the picture in it are left out of the listing.
    EXPECT_EQ(listed.items(), std::vector<std::u16string>{u"a.jb"});
    // A script folder that does not exist yet is made, with its picture folder.
    ScreenLines fresh(&screen, dir.path() / "new");
    // In a new folder no number is taken, so the name is 图1.png, and "2" gives a 2x2 area.
    EXPECT_EQ(fresh.pictureWait(u"0", u"0", u"2").line, u"找图：图片/图1.png");
}

}  // namespace
}  // namespace dolvane
