#pragma once

// Another client of a test's X server that changes what the screen shows on a schedule, for the
// colour and picture waits: it shows pixels in override-redirect windows of its own (no window
// manager moves them) or takes such a window away. Xlib-free like ProbeHarness.h.

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "ScreenCapture.h"

struct _XDisplay;

namespace dolvane::probe {

// Nanoseconds of the steady clock (CLOCK_MONOTONIC), the clock of the program's desktop.
std::uint64_t steadyNs();

struct Paint {
    int atMs = 0;  // after start()
    int x = 0, y = 0;
    Picture pixels;  // shown at (x, y); empty: window number `hide` (in showing order) goes
    int hide = -1;
};

class ScreenPainter {
  public:
    ScreenPainter(const std::string& display, std::vector<Paint> steps);
    ~ScreenPainter();
    ScreenPainter(const ScreenPainter&) = delete;
    ScreenPainter& operator=(const ScreenPainter&) = delete;
    bool connected() const { return m_display != nullptr; }

    // Steps at 0 ms are done before this returns; the others on a thread of their own.
    void start();
    void join();
    // When the last step began (steadyNs), once joined: nothing of it could be seen earlier.
    std::uint64_t lastBegunNs() const { return m_lastBegun; }
    // When the server had done the last step (its reply to a sync came), once joined.
    std::uint64_t lastDoneNs() const { return m_lastDone; }

  private:
    void doStep(const Paint& step);

    _XDisplay* m_display = nullptr;
    std::vector<Paint> m_steps;
    std::vector<unsigned long> m_windows;
    std::thread m_thread;
    std::uint64_t m_lastBegun = 0;
    std::uint64_t m_lastDone = 0;
};

// Pixels of one colour (0xRRGGBB).
Picture solidPicture(int width, int height, std::uint32_t rgb);

}  // namespace dolvane::probe
