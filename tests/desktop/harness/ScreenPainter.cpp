/*
 * Shows and hides pixel windows on an X display at set times after start(), and records when the
 * latest step began and when the server had finished it. Steps at 0 ms run on the caller's thread;
 * the rest run in order on one background thread that sleeps in 200 µs slices until each step is
 * due. Windows are kept in creation order, which is the index a hide step names.
 */
#include "ScreenPainter.h"

#include <chrono>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace dolvane::probe {

std::uint64_t steadyNs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

Picture solidPicture(int width, int height, std::uint32_t rgb) {
    Picture p;
    p.width = width;
    p.height = height;
    // Alpha is forced to opaque: rgb 0x00FF00 becomes 0xFF00FF00 in every pixel.
    p.pixels.assign(std::size_t(width) * std::size_t(height), 0xFF000000u | rgb);
    return p;
}

ScreenPainter::ScreenPainter(const std::string& display, std::vector<Paint> steps)
    : m_steps(std::move(steps)) {
    m_display = XOpenDisplay(display.c_str());
}

ScreenPainter::~ScreenPainter() {
    // Joined first so the painting thread no longer uses the connection that is about to close.
    join();
    if (m_display != nullptr) {
        for (unsigned long w : m_windows) {
            XDestroyWindow(m_display, w);
        }
        XCloseDisplay(m_display);
    }
}

void ScreenPainter::start() {
    const std::uint64_t start = steadyNs();
    std::size_t i = 0;
    while (i < m_steps.size() && m_steps[i].atMs == 0) {
        doStep(m_steps[i++]);
    }
    m_thread = std::thread([this, start, i]() mutable {
        for (; i < m_steps.size(); ++i) {
            // Due times count from the start() call, not from the previous step, so a late step
            // does not push later ones back; a step whose time has already passed runs at once.
            const auto due = start + std::uint64_t(m_steps[i].atMs) * 1'000'000u;
            while (steadyNs() < due) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            doStep(m_steps[i]);
        }
    });
}

void ScreenPainter::join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void ScreenPainter::doStep(const Paint& step) {
    m_lastBegun = steadyNs();
    if (step.pixels.width == 0) {
        // at() throws std::out_of_range when `hide` names no window shown yet, including the
        // default -1.
        XUnmapWindow(m_display, m_windows.at(static_cast<std::size_t>(step.hide)));
        XSync(m_display, False);
        m_lastDone = steadyNs();
        return;
    }
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0;
    const int screen = DefaultScreen(m_display);
    const auto width = static_cast<unsigned>(step.pixels.width);
    const auto height = static_cast<unsigned>(step.pixels.height);
    const Window w = XCreateWindow(m_display, RootWindow(m_display, screen), step.x, step.y, width,
                                   height, 0, DefaultDepth(m_display, screen), InputOutput,
                                   DefaultVisual(m_display, screen),
                                   CWOverrideRedirect | CWBackPixel, &attributes);
    m_windows.push_back(w);
    XMapRaised(m_display, w);
    // XPutImage reads from this copy; the image's data pointer is cleared before XDestroyImage so
    // Xlib does not free memory the vector owns.
    std::vector<std::uint32_t> data = step.pixels.pixels;
    XImage* image = XCreateImage(m_display, DefaultVisual(m_display, screen),
                                 static_cast<unsigned>(DefaultDepth(m_display, screen)), ZPixmap, 0,
                                 reinterpret_cast<char*>(data.data()), width, height, 32, 0);
    const GC gc = XCreateGC(m_display, w, 0, nullptr);
    XPutImage(m_display, w, gc, image, 0, 0, 0, 0, width, height);
    XFreeGC(m_display, gc);
    image->data = nullptr;
    XDestroyImage(image);
    XSync(m_display, False);
    m_lastDone = steadyNs();
}

}  // namespace dolvane::probe
