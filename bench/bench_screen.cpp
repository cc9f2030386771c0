// Colour and picture waits on a 1920x1080 Xvfb of its own: one look (capture and search) for a
// 64x64 picture beside OpenCV's matchTemplate on the same screen and picture, how soon a wait
// goes on once the screen changed, and what a wait costs while nothing comes. Prints figures.

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ForwardingDesktop.h"
#include "LineList.h"
#include "Player.h"
#include "ProbeHarness.h"
#include "ScreenPainter.h"
#include "ScreenSearch.h"
#include "SleepingEventPump.h"
#include "X11Desktop.h"
#include "X11ScreenCapture.h"

using namespace dolvane;
using probe::Paint;
using probe::ScreenPainter;
using probe::steadyNs;

namespace {

// Must match the "1920x1080x24" Xvfb that main starts, because rows here are indexed with kWidth
// as the stride and every capture asks for the whole 0,0..kWidth,kHeight rectangle.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kSide = 64;
// Looks per method; with 30 samples, median returns index 15 after sorting, the upper of the two
// middle values.
constexpr int kRuns = 30;

// Adds user and system time of the whole process, so other threads of this process count too;
// waitingCpu turns the difference into a share of one core.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A desktop-like screen: flat panels, bars and lines of "text" (short runs of dark pixels on
// light ground), and a few photos of noise.
Picture desktopPicture() {
    // A fixed seed draws the same screen on every run, so results from different runs are compared
    // on identical pixels.
    std::mt19937 random(3);
    Picture p = probe::solidPicture(kWidth, kHeight, 0x2D5F8B);
    // Clips only at the right and bottom edges; starts come from random() % n, so they are never
    // negative. For example, x0 = 1400 with w = 600 stops at x = 1919.
    auto fill = [&](int x0, int y0, int w, int h, std::uint32_t rgb) {
        for (int y = y0; y < std::min(kHeight, y0 + h); ++y) {
            for (int x = x0; x < std::min(kWidth, x0 + w); ++x) {
                p.pixels[std::size_t(y) * kWidth + x] = 0xFF000000u | rgb;
            }
        }
    };
    // Twelve windows, each with a light body, a 24-pixel blue title bar, then rows of text.
    for (int i = 0; i < 12; ++i) {
        const int x0 = int(random() % 1500), y0 = int(random() % 800);
        const int w = 300 + int(random() % 400), h = 200 + int(random() % 300);
        fill(x0, y0, w, h, 0xF0F0F0);
        fill(x0, y0, w, 24, 0x3C78D8);
        // Text rows start 10 pixels below the title bar and repeat every 16 pixels; each row is 9
        // pixels tall and is drawn only while line + 10 is still above the window's bottom.
        for (int line = y0 + 34; line + 10 < y0 + h; line += 16) {
            for (int x = x0 + 8; x + 6 < x0 + w - 8; x += 7) {
                // About two slots in three get a glyph 1 to 5 pixels wide in 0x202020, 0x303030 or
                // 0x404040.
                if (random() % 3 != 0) {
                    fill(x, line, 1 + int(random() % 5), 9, 0x202020 + (random() % 3) * 0x101010);
                }
            }
        }
    }
    // Three 200x150 noise patches are drawn after the windows, so they cover whatever lies
    // beneath.
    for (int i = 0; i < 3; ++i) {
        const int x0 = int(random() % 1700), y0 = int(random() % 900);
        for (int y = y0; y < std::min(kHeight, y0 + 150); ++y) {
            for (int x = x0; x < std::min(kWidth, x0 + 200); ++x) {
                p.pixels[std::size_t(y) * kWidth + x] = 0xFF000000u | (random() & 0xFFFFFF);
            }
        }
    }
    return p;
}

// A button: a frame, a gradient and a label, the kind of picture a script waits for.
Picture buttonPicture() {
    Picture p = probe::solidPicture(kSide, kSide, 0xE1E1E1);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Each channel darkens by one every 4 rows: y = 63 gives 0xE1E1E1 - 15 × 0x010101 =
            // 0xD2D2D2.
            std::uint32_t rgb = 0xE1E1E1 - std::uint32_t(y / 4) * 0x010101;
            if (x == 0 || y == 0 || x == kSide - 1 || y == kSide - 1) {
                rgb = 0x0078D7;
            } else if (y > 26 && y < 38 && x > 14 && x < 50 && ((x * 7 + y * 3) % 5) < 2) {
                rgb = 0x101010;
            }
            p.pixels[std::size_t(y) * kSide + x] = 0xFF000000u | rgb;
        }
    }
    return p;
}

// Takes its argument by value, so sorting leaves the caller's order unchanged.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// found is true only when every one of the kRuns looks returned exactly the expected point.
struct Look {
    double medianMs, maxMs;
    bool found;
};

// Each timed run also builds the PictureSearch and captures the full screen, so one look's cost
// includes the search's setup.
Look ourLook(X11ScreenCapture& screen, const Picture& picture, int tolerance, Point expected) {
    std::vector<double> ms;
    bool found = true;
    for (int i = 0; i < kRuns; ++i) {
        const std::uint64_t start = steadyNs();
        PictureSearch search(picture, tolerance);
        const auto pixels = screen.capture({0, 0, kWidth, kHeight});
        // A failed capture yields nullopt, which never equals expected, so found turns false.
        const auto at = pixels ? search.find(*pixels) : std::nullopt;
        ms.push_back(double(steadyNs() - start) / 1e6);
        found = found && at == expected;
    }
    return {median(ms), *std::max_element(ms.begin(), ms.end()), found};
}

Look openCvLook(X11ScreenCapture& screen, const Picture& picture, Point expected) {
    // Wraps the picture's pixels as 4-byte BGRA without copying them; the template is converted to
    // BGR once, outside the timing.
    cv::Mat templ(kSide, kSide, CV_8UC4, const_cast<std::uint32_t*>(picture.pixels.data()));
    cv::Mat templ3;
    cv::cvtColor(templ, templ3, cv::COLOR_BGRA2BGR);
    std::vector<double> ms;
    bool found = true;
    cv::Mat result;
    for (int i = 0; i < kRuns; ++i) {
        const std::uint64_t start = steadyNs();
        const auto pixels = screen.capture({0, 0, kWidth, kHeight});
        // Uses the capture's stride, which is in pixels, times 4 for bytes per row. The conversion
        // happens inside the timed part, so these figures include capture and conversion just as
        // ourLook's do.
        cv::Mat shot(kHeight, kWidth, CV_8UC4, const_cast<std::uint32_t*>(pixels->pixels),
                     std::size_t(pixels->stride) * 4);
        cv::Mat shot3;
        cv::cvtColor(shot, shot3, cv::COLOR_BGRA2BGR);
        // With TM_SQDIFF the best match has the smallest squared difference, so the minimum's
        // location is the top-left corner of the match. An exact copy scores 0 at 1700,950 in a
        // result of 1857x1017 positions.
        cv::matchTemplate(shot3, templ3, result, cv::TM_SQDIFF);
        double minValue = 0;
        cv::Point minAt;
        cv::minMaxLoc(result, &minValue, nullptr, &minAt, nullptr);
        ms.push_back(double(steadyNs() - start) / 1e6);
        found = found && Point{minAt.x, minAt.y} == expected;
    }
    return {median(ms), *std::max_element(ms.begin(), ms.end()), found};
}

// The play's next step after the screen changed: ms from the painter's sync to the move.
class TimedDesktop : public ForwardingDesktop {
  public:
    using ForwardingDesktop::ForwardingDesktop;
    // Each move overwrites movedAt, so after a run it holds the time of the last move.
    bool moveTo(Point to) override {
        movedAt = steadyNs();
        return m_inner.moveTo(to);
    }
    std::uint64_t movedAt = 0;
};

std::vector<double> reactions(X11Desktop& desktop, X11ScreenCapture& screen,
                              const std::string& display, const Picture& shown, Point at,
                              const std::u16string& line, const Picture* picture, int runs) {
    std::vector<double> ms;
    std::mt19937 random(9);
    for (int i = 0; i < runs; ++i) {
        TimedDesktop timed(desktop);
        SleepingEventPump pump;
        ScriptPlayer player(timed, pump);
        // The lookup ignores its arguments and returns a copy of *picture, whatever file the line
        // names.
        player.setScreen(&screen, [picture](const std::u16string&, const std::u16string&,
                                            std::string&) { return std::optional(*picture); });
        VectorLineList lines;
        lines.add(line);
        // The move that follows the wait line sets movedAt, which marks the moment the player went
        // past the wait.
        lines.add(u"坐标:5-5");
        ScreenPainter painter(display, {Paint{200 + int(random() % 100), at.x, at.y, shown}});
        painter.start();
        player.run(lines);
        painter.join();
        // Measured from the painter's last finished drawing to that move; computed in doubles, so
        // a move that came first gives a negative figure.
        ms.push_back((double(timed.movedAt) - double(painter.lastDoneNs())) / 1e6);
    }
    return ms;
}

// Returns CPU as a percentage of one core: for example, 0.09 s of CPU over 3 s of wall time gives
// 3.
double waitingCpu(X11Desktop& desktop, X11ScreenCapture& screen, const std::u16string& line,
                  const Picture* picture) {
    SleepingEventPump pump;
    ScriptPlayer player(desktop, pump);
    player.setScreen(&screen, [picture](const std::u16string&, const std::u16string&,
                                        std::string&) { return std::optional(*picture); });
    VectorLineList lines;
    lines.add(line);
    const double cpu = cpuSeconds();
    const std::uint64_t start = steadyNs();
    player.run(lines);
    return (cpuSeconds() - cpu) / (double(steadyNs() - start) / 1e9) * 100;
}

}  // namespace

int main() {
    std::string error;
    auto server = probe::XvfbServer::start(error, "1920x1080x24");
    if (!server) {
        std::fprintf(stderr, "bench_screen: %s\n", error.c_str());
        return 1;
    }
    const std::string display = server->display();
    // One core for both searches.
    cv::setNumThreads(1);
    auto desktop = X11Desktop::open(display.c_str(), error);
    auto screen = X11ScreenCapture::open(display.c_str(), error);
    if (!desktop || !screen) {
        std::fprintf(stderr, "bench_screen: %s\n", error.c_str());
        return 1;
    }
    const Picture button = buttonPicture();
    // The button near the bottom right: a search in reading order meets it last.
    const Point placed{1700, 950};
    // The button is pasted at placed row by row; its far corner, 1763,1013, lies inside the
    // screen.
    Picture background = desktopPicture();
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            background.pixels[std::size_t(placed.y + y) * kWidth + placed.x + x] =
                button.pixels[std::size_t(y) * kSide + x];
        }
    }
    ScreenPainter painter(display, {Paint{0, 0, 0, background}});
    painter.start();
    // Reports whether capture goes through MIT-SHM or XGetImage.
    std::printf("screen %dx%d, picture %dx%d, %s, %d looks each, one core\n", kWidth, kHeight,
                kSide, kSide, screen->sharedMemory() ? "MIT-SHM" : "XGetImage", kRuns);
    // Exact search and tolerance-16 search both must find the button at placed.
    const Look exact = ourLook(*screen, button, 0, placed);
    const Look tolerant = ourLook(*screen, button, 16, placed);
    const Look cv = openCvLook(*screen, button, placed);
    std::printf("one look, capture included (goal: <= 15 ms and faster than matchTemplate)\n");
    std::printf("  Dolvane exact        median %6.2f ms  max %6.2f ms  %s\n", exact.medianMs,
                exact.maxMs, exact.found ? "found" : "NOT FOUND");
    std::printf("  Dolvane ~16          median %6.2f ms  max %6.2f ms  %s\n", tolerant.medianMs,
                tolerant.maxMs, tolerant.found ? "found" : "NOT FOUND");
    std::printf("  OpenCV matchTemplate median %6.2f ms  max %6.2f ms  %s (TM_SQDIFF)\n",
                cv.medianMs, cv.maxMs, cv.found ? "found" : "NOT FOUND");

    // A picture the screen does not show yet: the button with two pixels of its own.
    Picture absent = button;
    // Two changed pixels keep absent from matching the button already on screen until the painter
    // draws it at 100,100.
    absent.pixels[0] = 0xFF123456;
    absent.pixels[kSide * kSide / 2 + 5] = 0xFF654321;
    // The 10x10 magenta dot at 300,300 covers 305,305, the pixel the colour wait watches.
    const Picture dot = probe::solidPicture(10, 10, 0xFF00FF);
    const auto colour =
        reactions(*desktop, *screen, display, dot, {300, 300}, u"等色:305-305 FF00FF", nullptr, 10);
    const auto picture =
        reactions(*desktop, *screen, display, absent, {100, 100}, u"找图:b.png", &absent, 10);
    std::printf(
        "from the drawing done to the next line (goal: colour <= 20 ms, picture <= 100 "
        "ms)\n");
    std::printf("  colour   median %6.2f ms  max %6.2f ms\n", median(colour),
                *std::max_element(colour.begin(), colour.end()));
    std::printf("  picture  median %6.2f ms  max %6.2f ms\n", median(picture),
                *std::max_element(picture.begin(), picture.end()));

    // The 3秒 limit caps the wait, so this measures about 3 s of waiting for a colour no Paint
    // draws.
    const double colourCpu = waitingCpu(*desktop, *screen, u"等色:1-1 FF00FE 3秒", nullptr);
    // Never shown: the noise of a picture of its own.
    Picture never = absent;
    // Every pixel is random noise, seed 5.
    std::mt19937 random(5);
    for (auto& p : never.pixels) {
        p = 0xFF000000u | (random() & 0xFFFFFF);
    }
    const double pictureCpu = waitingCpu(*desktop, *screen, u"等图:b.png 3秒", &never);
    std::printf(
        "while waiting 3 s for what never comes (goal: colour <= 3 %%, picture <= 25 %% "
        "of a core)\n");
    std::printf("  colour   %5.1f %% of a core\n", colourCpu);
    std::printf("  picture  %5.1f %% of a core (full screen)\n", pictureCpu);
    std::printf("(the CPU of this process; the X server copies the captured pixels too)\n");
    return 0;
}
