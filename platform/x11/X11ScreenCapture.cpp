#include "X11ScreenCapture.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "DisplayOpen.h"
#include "ErrorTrap.h"
#include "QuietConnections.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace dolvane {

namespace {

void onConnectionLost(Display*, void* lost) {
    *static_cast<bool*>(lost) = true;
}

}  // namespace

struct X11ScreenCapture::State {
    Display* display = nullptr;
    Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;
    int width = 0;
    int height = 0;
    bool lost = false;
    // 32-bit pixels with red, green and blue in the bytes of 0x00RRGGBB: the view points into
    // the image as it is. Other visuals are converted into `converted`.
    bool direct = false;

    bool shm = false;
    XShmSegmentInfo segment{};
    std::size_t segmentBytes = 0;
    XImage* shmImage = nullptr;  // its data is the segment's; destroyed without it
    XImage* plainImage = nullptr;
    std::vector<std::uint32_t> converted;

    void dropShmImage() {
        if (shmImage != nullptr) {
            shmImage->data = nullptr;
            XDestroyImage(shmImage);
            shmImage = nullptr;
        }
    }
    // The image keeps its size; capture() points it at the segment each time.
    void dropSegment() {
        if (segmentBytes != 0) {
            XShmDetach(display, &segment);
            XSync(display, False);
            shmdt(segment.shmaddr);
            segmentBytes = 0;
        }
    }
    // A segment of at least `bytes`, attached to the server; false when the server refuses it.
    bool ensureSegment(std::size_t bytes) {
        if (segmentBytes >= bytes) {
            return true;
        }
        dropSegment();
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) {
            return false;
        }
        void* address = shmat(id, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return false;
        }
        segment.shmid = id;
        segment.shmaddr = static_cast<char*>(address);
        segment.readOnly = False;
        bool attached = false;
        {
            x11::ErrorTrap trap(display);
            attached = XShmAttach(display, &segment) && trap.errors() == 0;
        }
        // Marked for removal now: it goes away with the last detach, even after a crash.
        shmctl(id, IPC_RMID, nullptr);
        if (!attached) {
            shmdt(address);
            return false;
        }
        segmentBytes = bytes;
        return true;
    }
};

std::unique_ptr<X11ScreenCapture> X11ScreenCapture::open(const char* displayName,
                                                         std::string& error) {
    const char* name = (displayName != nullptr && *displayName != '\0') ? displayName : nullptr;
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        error = x11::cannotOpenDisplay(name);
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->display = display;
    const int screen = DefaultScreen(display);
    state->root = RootWindow(display, screen);
    state->visual = DefaultVisual(display, screen);
    state->depth = DefaultDepth(display, screen);
    state->width = DisplayWidth(display, screen);
    state->height = DisplayHeight(display, screen);
    // Before the first request: a connection cut while it opens (from a server that does not
    // answer) must not end the process.
    XSetIOErrorExitHandler(display, onConnectionLost, &state->lost);
    x11::quietOnConnectionLoss(display);
    state->shm = XShmQueryExtension(display) == True;
    return std::unique_ptr<X11ScreenCapture>(new X11ScreenCapture(std::move(state)));
}

X11ScreenCapture::X11ScreenCapture(std::unique_ptr<State> state) : m_state(std::move(state)) {}

X11ScreenCapture::~X11ScreenCapture() {
    State& s = *m_state;
    s.dropShmImage();
    if (!s.lost) {
        s.dropSegment();
    } else if (s.segmentBytes != 0) {
        shmdt(s.segment.shmaddr);
    }
    if (s.plainImage != nullptr) {
        XDestroyImage(s.plainImage);
    }
    XCloseDisplay(s.display);
    x11::forgetConnection(s.display);
}

bool X11ScreenCapture::sharedMemory() const {
    return m_state->shm;
}

std::optional<Rect> X11ScreenCapture::screenArea() {
    if (m_state->lost) {
        return std::nullopt;
    }
    return Rect{0, 0, m_state->width, m_state->height};
}

std::optional<PixelView> X11ScreenCapture::capture(Rect area) {
    State& s = *m_state;
    if (s.lost || area.width <= 0 || area.height <= 0 || area.x < 0 || area.y < 0 ||
        area.x + area.width > s.width || area.y + area.height > s.height) {
        return std::nullopt;
    }
    const auto w = static_cast<unsigned>(area.width);
    const auto h = static_cast<unsigned>(area.height);
    XImage* image = nullptr;
    if (s.shm) {
        if (s.shmImage == nullptr || s.shmImage->width != area.width ||
            s.shmImage->height != area.height) {
            s.dropShmImage();
            s.shmImage = XShmCreateImage(s.display, s.visual, static_cast<unsigned>(s.depth),
                                         ZPixmap, nullptr, &s.segment, w, h);
        }
        if (s.shmImage != nullptr && s.ensureSegment(std::size_t(s.shmImage->bytes_per_line) * h)) {
            s.shmImage->data = s.segment.shmaddr;
            if (XShmGetImage(s.display, s.root, s.shmImage, area.x, area.y, AllPlanes)) {
                image = s.shmImage;
            }
        }
        if (image == nullptr && !s.lost) {
            // The server would not share memory with us: plain requests from now on.
            s.dropShmImage();
            s.dropSegment();
            s.shm = false;
        }
    }
    if (image == nullptr && !s.lost) {
        if (s.plainImage != nullptr) {
            XDestroyImage(s.plainImage);
        }
        s.plainImage = XGetImage(s.display, s.root, area.x, area.y, w, h, AllPlanes, ZPixmap);
        image = s.plainImage;
    }
    if (image == nullptr || s.lost) {
        return std::nullopt;
    }
    if (image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
        image->blue_mask == 0xFF && image->byte_order == LSBFirst) {
        return PixelView{reinterpret_cast<const std::uint32_t*>(image->data), area.width,
                         area.height, image->bytes_per_line / 4};
    }
    // Any other visual, pixel by pixel: slower, but right.
    s.converted.resize(std::size_t(w) * h);
    const auto scale = [](unsigned long value, unsigned long mask) -> std::uint32_t {
        if (mask == 0) {
            return 0;
        }
        int shift = 0;
        while (((mask >> shift) & 1) == 0) {
            ++shift;
        }
        const unsigned long max = mask >> shift;
        return static_cast<std::uint32_t>((((value & mask) >> shift) * 255 + max / 2) / max);
    };
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            const unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
            s.converted[y * w + x] = scale(p, image->red_mask) << 16 |
                                     scale(p, image->green_mask) << 8 | scale(p, image->blue_mask);
        }
    }
    return PixelView{s.converted.data(), area.width, area.height, area.width};
}

}  // namespace dolvane
