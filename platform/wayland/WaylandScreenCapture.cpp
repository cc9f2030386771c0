#include "WaylandScreenCapture.h"

#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Connect.h"
#include "OutputLayout.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace dolvane {

namespace {

// How long a copy may take before the compositor is taken to have stopped answering: a
// frame of the slowest refresh with time to spare.
constexpr int kCopyTimeoutMs = 2000;

std::uint64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1000u + std::uint64_t(now.tv_nsec) / 1'000'000u;
}

// One copy of a region of one output, as the compositor tells it.
struct Frame {
    // The shared memory buffer it takes, when it is of a format read here (format 0 is
    // ARGB8888, so `shm` says whether one came).
    bool shm = false;
    std::uint32_t format = 0;
    std::uint32_t width = 0, height = 0, stride = 0;
    bool offered = false;  // a wl_shm buffer told, of any format
    bool listed = false;   // every buffer kind told
    std::uint32_t flags = 0;
    bool ready = false;
    bool failed = false;
};

// The 32-bit formats whose pixels convert without a table: the red and blue bytes where
// 0x..RRGGBB has them, or swapped.
bool readable(std::uint32_t format) {
    return format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_ARGB8888 ||
           format == WL_SHM_FORMAT_XBGR8888 || format == WL_SHM_FORMAT_ABGR8888;
}

void onBuffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width,
              std::uint32_t height, std::uint32_t stride) {
    auto* frame = static_cast<Frame*>(data);
    frame->offered = true;
    if (readable(format) && !frame->shm) {
        frame->shm = true;
        frame->format = format;
        frame->width = width;
        frame->height = height;
        frame->stride = stride;
    }
}
void onFlags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
    static_cast<Frame*>(data)->flags = flags;
}
void onReady(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
    static_cast<Frame*>(data)->ready = true;
}
void onFailed(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<Frame*>(data)->failed = true;
}
void onDamage(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t,
              std::uint32_t) {}
void onDmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onBufferDone(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<Frame*>(data)->listed = true;
}
const zwlr_screencopy_frame_v1_listener kFrameListener = {onBuffer, onFlags,  onReady,     onFailed,
                                                          onDamage, onDmabuf, onBufferDone};

// Where the pixel (x, y) of a region shown `width` x `height` lies in the compositor's copy
// of it, for an output whose wl_output transform is `transform`. The copy holds the output's
// pixels as its buffer has them, before the transform turns them onto the screen: the inverse
// of the transform brings a shown pixel back there (90 and 270 swap; the flips are their own
// inverses). For the odd transforms the copy is `height` wide and `width` high.
struct CopyPixel {
    std::uint32_t x, y;
};
CopyPixel inCopy(std::int32_t transform, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                 std::uint32_t height) {
    switch (transform) {
        case WL_OUTPUT_TRANSFORM_90:  // shown turned by 90: the inverse turns by 270
            return {y, width - 1 - x};
        case WL_OUTPUT_TRANSFORM_180:
            return {width - 1 - x, height - 1 - y};
        case WL_OUTPUT_TRANSFORM_270:
            return {height - 1 - y, x};
        case WL_OUTPUT_TRANSFORM_FLIPPED:
            return {width - 1 - x, y};
        case WL_OUTPUT_TRANSFORM_FLIPPED_90:
            return {y, x};
        case WL_OUTPUT_TRANSFORM_FLIPPED_180:
            return {x, height - 1 - y};
        case WL_OUTPUT_TRANSFORM_FLIPPED_270:
            return {height - 1 - y, width - 1 - x};
        default:
            return {x, y};
    }
}

std::optional<Rect> intersect(const Rect& a, const Rect& b) {
    const std::int32_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const std::int32_t right = std::min(a.x + a.width, b.x + b.width);
    const std::int32_t bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top) {
        return std::nullopt;
    }
    return Rect{left, top, right - left, bottom - top};
}

}  // namespace

struct WaylandScreenCapture::State {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_shm* shm = nullptr;
    zwlr_screencopy_manager_v1* manager = nullptr;
    // Version 3 ends the list of buffer kinds with buffer_done; before it the one wl_shm
    // buffer event is the whole list.
    std::uint32_t managerVersion = 0;
    wayland::OutputLayout layout;

    // The shared memory the copies land in, grown as needed and kept.
    int memoryFd = -1;
    void* memory = MAP_FAILED;
    std::size_t memorySize = 0;
    wl_shm_pool* pool = nullptr;

    std::vector<std::uint32_t> pixels;

    bool ok() const { return wl_display_get_error(display) == 0; }

    // Sends what is queued, then handles what the compositor sent, waiting up to `timeoutMs`
    // for something to come.
    void pump(int timeoutMs) {
        while (wl_display_prepare_read(display) != 0) {
            // A connection that broke keeps its events queued: nothing more to read.
            if (wl_display_dispatch_pending(display) < 0) {
                return;
            }
        }
        while (wl_display_flush(display) < 0 && errno == EAGAIN) {
            pollfd out{wl_display_get_fd(display), POLLOUT, 0};
            if (poll(&out, 1, timeoutMs) <= 0) {
                break;
            }
        }
        pollfd in{wl_display_get_fd(display), POLLIN, 0};
        if (poll(&in, 1, timeoutMs) > 0) {
            wl_display_read_events(display);
        } else {
            wl_display_cancel_read(display);
        }
        wl_display_dispatch_pending(display);
    }

    // Pumps until `done` says so, the connection breaks or the copy's time runs out.
    template <typename Done>
    bool waitUntil(std::uint64_t deadlineMs, Done done) {
        while (!done() && ok()) {
            const std::uint64_t now = monotonicMs();
            if (now >= deadlineMs) {
                return false;
            }
            pump(int(deadlineMs - now));
        }
        return ok();
    }

    // A pool of at least `bytes`; false when the memory cannot be had.
    bool ensureMemory(std::size_t bytes) {
        if (memorySize >= bytes) {
            return true;
        }
        dropMemory();
        memoryFd = memfd_create("dolvane-screen", MFD_CLOEXEC);
        if (memoryFd < 0 || ftruncate(memoryFd, off_t(bytes)) != 0) {
            dropMemory();
            return false;
        }
        memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, memoryFd, 0);
        if (memory == MAP_FAILED) {
            dropMemory();
            return false;
        }
        memorySize = bytes;
        pool = wl_shm_create_pool(shm, memoryFd, std::int32_t(bytes));
        return true;
    }
    void dropMemory() {
        if (pool != nullptr) {
            wl_shm_pool_destroy(pool);
            pool = nullptr;
        }
        if (memory != MAP_FAILED) {
            munmap(memory, memorySize);
            memory = MAP_FAILED;
        }
        if (memoryFd >= 0) {
            close(memoryFd);
            memoryFd = -1;
        }
        memorySize = 0;
    }

    // The piece of a look that one output shows, and its copy.
    struct Part {
        const wayland::OutputLayout::Output* output = nullptr;
        Rect area;    // layout coordinates, inside the output
        Rect copied;  // what is copied of the output: `area`, or all of it (output coordinates)
        Frame frame;
        zwlr_screencopy_frame_v1* copy = nullptr;
        wl_buffer* buffer = nullptr;
        std::size_t offset = 0;  // of its buffer in the shared memory
    };
    // Copies the parts into `pixels`, whose rows are `area`'s. The frames' listeners point into
    // `parts`, which must not grow meanwhile.
    bool copy(std::vector<Part>& parts, const Rect& area);
};

namespace {

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    auto* s = static_cast<WaylandScreenCapture::State*>(data);
    const std::string_view iface(interface);
    if (iface == wl_shm_interface.name && s->shm == nullptr) {
        s->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (iface == zwlr_screencopy_manager_v1_interface.name && s->manager == nullptr) {
        s->managerVersion = std::min<std::uint32_t>(version, 3);
        s->manager = static_cast<zwlr_screencopy_manager_v1*>(wl_registry_bind(
            registry, name, &zwlr_screencopy_manager_v1_interface, s->managerVersion));
    } else {
        s->layout.onGlobal(registry, name, interface, version);
    }
}
void onGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    static_cast<WaylandScreenCapture::State*>(data)->layout.onGlobalRemove(name);
}
const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

}  // namespace

bool WaylandScreenCapture::State::copy(std::vector<Part>& parts, const Rect& area) {
    const std::uint64_t deadline = monotonicMs() + kCopyTimeoutMs;
    // Every output's copy at once: they come with the outputs' next frames, together.
    for (Part& part : parts) {
        const auto& output = *part.output;
        // The pointer is not asked for; a compositor that draws it into the output itself (a
        // software cursor) shows it all the same.
        // Older wlroots (Debian's 0.15 among them) look for a region of an output turned by a
        // quarter in the wrong corner of its buffer (they turn the region the output's way, not
        // back), newer ones in the right one: such an output is copied whole and cut here.
        const bool quarterTurn = output.transform == WL_OUTPUT_TRANSFORM_90 ||
                                 output.transform == WL_OUTPUT_TRANSFORM_270;
        if (quarterTurn) {
            part.copied = Rect{0, 0, output.width, output.height};
            part.copy = zwlr_screencopy_manager_v1_capture_output(manager, 0, output.output);
        } else {
            part.copied = Rect{part.area.x - output.x, part.area.y - output.y, part.area.width,
                               part.area.height};
            part.copy = zwlr_screencopy_manager_v1_capture_output_region(
                manager, 0, output.output, part.copied.x, part.copied.y, part.copied.width,
                part.copied.height);
        }
        zwlr_screencopy_frame_v1_add_listener(part.copy, &kFrameListener, &part.frame);
    }
    const auto all = [&](const auto& done) {
        return std::all_of(parts.begin(), parts.end(),
                           [&](const Part& p) { return done(p.frame); });
    };
    const auto anyFailed = [&] {
        return std::any_of(parts.begin(), parts.end(),
                           [](const Part& p) { return p.frame.failed; });
    };
    bool copied = waitUntil(deadline, [&] {
        return anyFailed() ||
               all([&](const Frame& f) { return managerVersion >= 3 ? f.listed : f.offered; });
    });
    std::size_t bytes = 0;
    for (Part& part : parts) {
        const Frame& f = part.frame;
        copied =
            copied && !f.failed && f.shm && f.width > 0 && f.height > 0 && f.stride >= f.width * 4;
        part.offset = bytes;
        bytes += std::size_t(f.stride) * f.height;
    }
    copied = copied && bytes <= std::size_t(INT32_MAX) && ensureMemory(bytes);
    if (copied) {
        for (Part& part : parts) {
            const Frame& f = part.frame;
            part.buffer =
                wl_shm_pool_create_buffer(pool, std::int32_t(part.offset), std::int32_t(f.width),
                                          std::int32_t(f.height), std::int32_t(f.stride), f.format);
            zwlr_screencopy_frame_v1_copy(part.copy, part.buffer);
        }
        copied =
            waitUntil(deadline,
                      [&] { return anyFailed() || all([](const Frame& f) { return f.ready; }); }) &&
            !anyFailed();
    }
    for (Part& part : parts) {
        zwlr_screencopy_frame_v1_destroy(part.copy);
        if (part.buffer != nullptr) {
            wl_buffer_destroy(part.buffer);
        }
    }
    if (!copied) {
        return false;
    }
    for (const Part& part : parts) {
        const Frame& frame = part.frame;
        const Rect& r = part.area;
        const auto* rows = static_cast<const unsigned char*>(memory) + part.offset;
        const bool swapRedBlue =
            frame.format == WL_SHM_FORMAT_XBGR8888 || frame.format == WL_SHM_FORMAT_ABGR8888;
        const bool flipped = (frame.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
        const std::int32_t transform = part.output->transform;
        // The region as shown, in output pixels: the copy's sides, swapped for a quarter turn.
        const bool quarter = (transform & 1) != 0;
        const std::uint32_t shownWidth = quarter ? frame.height : frame.width;
        const std::uint32_t shownHeight = quarter ? frame.width : frame.height;
        const auto pixelAt = [&](std::uint32_t x, std::uint32_t y) {
            if (flipped) {
                y = frame.height - 1 - y;
            }
            std::uint32_t p =
                reinterpret_cast<const std::uint32_t*>(rows + std::size_t(y) * frame.stride)[x];
            if (swapRedBlue) {
                p = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
            }
            return p;
        };
        // Each logical pixel is the output pixel under its centre: (i + 1/2) * shown / copied,
        // i counted from the copy's top left.
        const Rect& c = part.copied;
        const std::int32_t left = r.x - part.output->x - c.x, top = r.y - part.output->y - c.y;
        for (std::int32_t y = 0; y < r.height; ++y) {
            const auto sy = std::uint32_t((2 * std::uint64_t(top + y) + 1) * shownHeight /
                                          (2 * std::uint64_t(c.height)));
            std::uint32_t* out = pixels.data() +
                                 std::size_t(r.y - area.y + y) * std::size_t(area.width) +
                                 std::size_t(r.x - area.x);
            for (std::int32_t x = 0; x < r.width; ++x) {
                const auto sx = std::uint32_t((2 * std::uint64_t(left + x) + 1) * shownWidth /
                                              (2 * std::uint64_t(c.width)));
                const CopyPixel at = inCopy(transform, sx, sy, shownWidth, shownHeight);
                out[x] = pixelAt(at.x, at.y);
            }
        }
    }
    return true;
}

std::unique_ptr<WaylandScreenCapture> WaylandScreenCapture::open(const char* displayName,
                                                                 std::string& error) {
    wl_display* display = wayland::connectCompositor(displayName, error);
    if (display == nullptr) {
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->display = display;
    auto capture =
        std::unique_ptr<WaylandScreenCapture>(new WaylandScreenCapture(std::move(state)));
    State& s = *capture->m_state;
    s.registry = wl_display_get_registry(display);
    wl_registry_add_listener(s.registry, &kRegistryListener, &s);
    // The globals, then the outputs' layout that binding them asked for.
    if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0) {
        error = "the Wayland compositor closed the connection";
        return nullptr;
    }
    if (s.manager == nullptr || s.shm == nullptr) {
        error =
            "the Wayland compositor lets no program read its screen (zwlr_screencopy_manager_v1, "
            "which wlroots desktops such as sway and Hyprland have)";
        return nullptr;
    }
    if (!s.layout.told()) {
        error = "the Wayland compositor does not tell its output layout (zxdg_output_manager_v1)";
        return nullptr;
    }
    return capture;
}

WaylandScreenCapture::WaylandScreenCapture(std::unique_ptr<State> state)
    : m_state(std::move(state)) {}

WaylandScreenCapture::~WaylandScreenCapture() {
    State& s = *m_state;
    s.dropMemory();
    s.layout.destroy();
    if (s.manager != nullptr) {
        zwlr_screencopy_manager_v1_destroy(s.manager);
    }
    if (s.shm != nullptr) {
        wl_shm_destroy(s.shm);
    }
    if (s.registry != nullptr) {
        wl_registry_destroy(s.registry);
    }
    wl_display_flush(s.display);
    wl_display_disconnect(s.display);
}

std::optional<Rect> WaylandScreenCapture::screenArea() {
    State& s = *m_state;
    if (!s.ok()) {
        return std::nullopt;
    }
    // Outputs added, moved or scaled since the last look.
    s.pump(0);
    return s.layout.bounds();
}

std::optional<PixelView> WaylandScreenCapture::capture(Rect area) {
    State& s = *m_state;
    const auto whole = s.layout.bounds();
    if (!s.ok() || area.width <= 0 || area.height <= 0 || !whole ||
        intersect(area, *whole) != area) {
        return std::nullopt;
    }
    // Between outputs that do not touch lies no screen: black there.
    s.pixels.assign(std::size_t(area.width) * std::size_t(area.height), 0);
    std::vector<State::Part> parts;
    for (const auto& output : s.layout.outputs()) {
        const auto part =
            intersect(area, Rect{output->x, output->y, output->width, output->height});
        if (!part) {
            continue;
        }
        State::Part piece;
        piece.output = output.get();
        piece.area = *part;
        parts.push_back(piece);
    }
    if (!parts.empty() && !s.copy(parts, area)) {
        return std::nullopt;
    }
    return PixelView{s.pixels.data(), area.width, area.height, area.width};
}

}  // namespace dolvane
