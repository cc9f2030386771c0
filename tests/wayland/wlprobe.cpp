// wlprobe: a Wayland window on every output (or on the first only), fullscreen, that prints
// what it receives, one line each, on standard output:
//   ready                          every window is shown
//   motion X Y                     the pointer, in the layout's logical coordinates
//   button CODE 1|0                an evdev button pressed or released
//   wheel v|h DISCRETE             one wheel notch (+ towards the user / to the right)
//   text UTF8                      the character a key press gives under its keymap
//   pressed KEYSYM MODS            the keysym's name and XKB's effective modifier mask
//   keys N                         how many keys are down after a key event or a leave
//   buttons N                      how many buttons are down after a button event
//   painted N                      the Nth --paint or --pattern went to the compositor
// Usage: wlprobe [--first-output] [--layout XKB_LAYOUT] [--paint MS RRGGBB]
//                [--pattern MS X Y] [--title TITLE] ...
// --title names the windows "TITLE 1", "TITLE 2"... by output (else all "wlprobe").
// --paint fills every window with a colour MS milliseconds after ready; --pattern paints the
// window at (X, Y) of the layout grey with the pattern of ProbePattern.h, its top left at
// (X, Y), then. The windows start grey (808080).
// A headless compositor has no input devices, and a seat without a pointer or keyboard has
// nothing to give a client: the probe adds a virtual pointer and keyboard of its own that send
// nothing, as a desktop's real mouse and keyboard would be there.

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ProbePattern.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

struct Window {
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    int x = 0, y = 0;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    int width = 0, height = 0;
    bool shown = false;  // the compositor has drawn it at its size
};

struct Probe {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_seat* seat = nullptr;
    zxdg_output_manager_v1* xdgOutputs = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    std::vector<std::unique_ptr<Window>> windows;
    Window* pointerIn = nullptr;
    xkb_context* xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    std::set<std::uint32_t> keys;
    std::set<std::uint32_t> buttons;
    bool readyTold = false;
};

Probe g;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void onPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    static_cast<Window*>(data)->x = x;
    static_cast<Window*>(data)->y = y;
}
void onSize(void*, zxdg_output_v1*, int32_t, int32_t) {}
void onDone(void*, zxdg_output_v1*) {}
void onName(void*, zxdg_output_v1*, const char*) {}
void onDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutput = {onPosition, onSize, onDone, onName, onDescription};

void onPing(void*, xdg_wm_base* base, uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener kWmBase = {onPing};

constexpr uint32_t kGrey = 0x808080;

// A buffer whose pixel (x, y) is colour(x, y), 0xRRGGBB.
wl_buffer* makeBuffer(
    int width, int height,
    const std::function<uint32_t(int, int)>& colour = [](int, int) { return kGrey; }) {
    const int stride = width * 4;
    const int size = stride * height;
    const int fd = memfd_create("wlprobe", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) {
        return nullptr;
    }
    void* memory = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    auto* pixels = static_cast<uint32_t*>(memory);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels[y * width + x] = colour(x, y);
        }
    }
    munmap(memory, size_t(size));
    wl_shm_pool* pool = wl_shm_create_pool(g.shm, fd, size);
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

void onToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    auto* window = static_cast<Window*>(data);
    if (width > 0 && height > 0) {
        window->width = width;
        window->height = height;
    }
}
void onToplevelClose(void*, xdg_toplevel*) {}
const xdg_toplevel_listener kToplevel = {onToplevelConfigure, onToplevelClose, nullptr, nullptr};

void onFrameDone(void* data, wl_callback* callback, uint32_t) {
    static_cast<Window*>(data)->shown = true;
    wl_callback_destroy(callback);
}
const wl_callback_listener kFrameDone = {onFrameDone};

void onSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    auto* window = static_cast<Window*>(data);
    xdg_surface_ack_configure(surface, serial);
    const int width = window->width > 0 ? window->width : 640;
    const int height = window->height > 0 ? window->height : 480;
    wl_surface_attach(window->surface, makeBuffer(width, height), 0, 0);
    wl_surface_damage(window->surface, 0, 0, width, height);
    if (window->width > 0) {
        // The frame callback comes once the compositor has drawn this buffer: what a screen
        // reader sees from then on is the window.
        wl_callback_add_listener(wl_surface_frame(window->surface), &kFrameDone, window);
    }
    wl_surface_commit(window->surface);
}
const xdg_surface_listener kXdgSurface = {onSurfaceConfigure};

Window* windowOf(wl_surface* surface) {
    for (auto& window : g.windows) {
        if (window->surface == surface) {
            return window.get();
        }
    }
    return nullptr;
}

void tellMotion(wl_fixed_t sx, wl_fixed_t sy) {
    if (g.pointerIn == nullptr) {
        return;
    }
    // A pixel is the one the position falls in.
    const int x = g.pointerIn->x + (sx >> 8);
    const int y = g.pointerIn->y + (sy >> 8);
    say("motion " + std::to_string(x) + " " + std::to_string(y));
}
void onEnter(void*, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t sx, wl_fixed_t sy) {
    g.pointerIn = windowOf(surface);
    tellMotion(sx, sy);
}
void onLeave(void*, wl_pointer*, uint32_t, wl_surface*) {
    g.pointerIn = nullptr;
}
void onMotion(void*, wl_pointer*, uint32_t, wl_fixed_t sx, wl_fixed_t sy) {
    tellMotion(sx, sy);
}
void onButton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) {
        g.buttons.insert(button);
    } else {
        g.buttons.erase(button);
    }
    // One write for both lines: a reader that has the event has its count too.
    say("button " + std::to_string(button) + " " + (state ? "1" : "0") + "\nbuttons " +
        std::to_string(g.buttons.size()));
}
void onAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void onFrame(void*, wl_pointer*) {}
void onAxisSource(void*, wl_pointer*, uint32_t) {}
void onAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void onAxisDiscrete(void*, wl_pointer*, uint32_t axis, int32_t discrete) {
    say(std::string("wheel ") + (axis == WL_POINTER_AXIS_VERTICAL_SCROLL ? "v " : "h ") +
        std::to_string(discrete));
}
const wl_pointer_listener kPointer = {onEnter, onLeave,      onMotion,   onButton,       onAxis,
                                      onFrame, onAxisSource, onAxisStop, onAxisDiscrete, nullptr};

void onKeymap(void*, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    char* text = static_cast<char*>(mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
    close(fd);
    if (text == MAP_FAILED) {
        return;
    }
    xkb_keymap* keymap = xkb_keymap_new_from_string(g.xkb, text, XKB_KEYMAP_FORMAT_TEXT_V1,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    if (keymap == nullptr) {
        say("keymap-error");
        return;
    }
    xkb_state_unref(g.state);
    xkb_keymap_unref(g.keymap);
    g.keymap = keymap;
    g.state = xkb_state_new(keymap);
}
void onKeyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void onKeyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {
    g.keys.clear();
    say("keys 0");
}
void onKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    std::string lines;
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) {
        g.keys.insert(key);
        char text[64] = {};
        if (g.state != nullptr) {
            xkb_state_key_get_utf8(g.state, key + 8, text, sizeof text);
        }
        if (text[0] != '\0') {
            lines = std::string("text ") + text + "\n";
        }
        if (g.state != nullptr) {
            char name[64] = {};
            xkb_keysym_get_name(xkb_state_key_get_one_sym(g.state, key + 8), name, sizeof name);
            const auto mods = xkb_state_serialize_mods(g.state, XKB_STATE_MODS_EFFECTIVE);
            lines += std::string("pressed ") + name + " " + std::to_string(mods) + "\n";
        }
    } else {
        g.keys.erase(key);
    }
    say(lines + "keys " + std::to_string(g.keys.size()));
}
void onModifiers(void*, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                 uint32_t locked, uint32_t group) {
    if (g.state != nullptr) {
        xkb_state_update_mask(g.state, depressed, latched, locked, 0, 0, group);
    }
}
void onRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboard = {onKeymap, onKeyboardEnter, onKeyboardLeave,
                                        onKey,    onModifiers,     onRepeatInfo};

void onCapabilities(void*, wl_seat* seat, uint32_t capabilities) {
    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && g.pointer == nullptr) {
        g.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(g.pointer, &kPointer, nullptr);
    }
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && g.keyboard == nullptr) {
        g.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(g.keyboard, &kKeyboard, nullptr);
    }
}
void onSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeat = {onCapabilities, onSeatName};

void onGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    const std::string iface = interface;
    if (iface == wl_compositor_interface.name) {
        g.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (iface == wl_shm_interface.name) {
        g.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (iface == xdg_wm_base_interface.name) {
        g.wmBase =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(g.wmBase, &kWmBase, nullptr);
    } else if (iface == wl_seat_interface.name && g.seat == nullptr) {
        g.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 5));
        wl_seat_add_listener(g.seat, &kSeat, nullptr);
    } else if (iface == zwlr_virtual_pointer_manager_v1_interface.name) {
        g.pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    } else if (iface == zwp_virtual_keyboard_manager_v1_interface.name) {
        g.keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (iface == zxdg_output_manager_v1_interface.name) {
        g.xdgOutputs = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, 2));
    } else if (iface == wl_output_interface.name) {
        auto window = std::make_unique<Window>();
        window->output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
        g.windows.push_back(std::move(window));
    }
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}

// The seat's own devices (see the top of the file).
void addSeatDevices(const char* layout) {
    zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.pointers, g.seat);
    zwp_virtual_keyboard_v1* keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(g.keyboards, g.seat);
    xkb_rule_names names{};
    names.layout = layout;
    xkb_keymap* keymap = xkb_keymap_new_from_names(g.xkb, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    const size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("wlprobe-keymap", MFD_CLOEXEC);
    if (fd >= 0 && write(fd, text, size) == ssize_t(size)) {
        zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                       uint32_t(size));
    }
    close(fd);
    std::free(text);
    xkb_keymap_unref(keymap);
}
const wl_registry_listener kRegistry = {onGlobal, onGlobalRemove};

// A change of the windows' content, due some time after ready.
struct Paint {
    int afterMs = 0;
    bool pattern = false;
    uint32_t colour = 0;
    int x = 0, y = 0;  // the pattern's top left, in the layout
};

long long nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

void paint(wl_display* display, const Paint& paint, int number) {
    for (auto& window : g.windows) {
        const int left = paint.x - window->x, top = paint.y - window->y;
        if (paint.pattern &&
            (left < 0 || top < 0 || left >= window->width || top >= window->height)) {
            continue;  // another window's: this one keeps what it shows
        }
        wl_buffer* buffer =
            makeBuffer(window->width, window->height, [&](int x, int y) -> uint32_t {
                if (!paint.pattern) {
                    return paint.colour;
                }
                const int px = x - left, py = y - top;
                const bool in = px >= 0 && py >= 0 && px < dolvane::testing::kPatternSide &&
                                py < dolvane::testing::kPatternSide;
                return in ? dolvane::testing::patternPixel(px, py) : kGrey;
            });
        wl_surface_attach(window->surface, buffer, 0, 0);
        wl_surface_damage(window->surface, 0, 0, window->width, window->height);
        wl_surface_commit(window->surface);
    }
    // Told once the compositor has it: whatever the change sets off comes after this line.
    wl_display_flush(display);
    say("painted " + std::to_string(number));
}

}  // namespace

int main(int argc, char** argv) {
    bool firstOnly = false;
    const char* layout = nullptr;
    std::string title;
    std::vector<Paint> paints;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--first-output") {
            firstOnly = true;
        } else if (arg == "--layout" && i + 1 < argc) {
            layout = argv[++i];
        } else if (arg == "--title" && i + 1 < argc) {
            title = argv[++i];
        } else if (arg == "--paint" && i + 2 < argc) {
            Paint paint;
            paint.afterMs = std::atoi(argv[++i]);
            paint.colour = uint32_t(std::strtoul(argv[++i], nullptr, 16));
            paints.push_back(paint);
        } else if (arg == "--pattern" && i + 3 < argc) {
            Paint paint;
            paint.pattern = true;
            paint.afterMs = std::atoi(argv[++i]);
            paint.x = std::atoi(argv[++i]);
            paint.y = std::atoi(argv[++i]);
            paints.push_back(paint);
        }
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "wlprobe: no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, nullptr);
    wl_display_roundtrip(display);
    if (g.compositor == nullptr || g.shm == nullptr || g.wmBase == nullptr || g.seat == nullptr ||
        g.xdgOutputs == nullptr || g.pointers == nullptr || g.keyboards == nullptr ||
        g.windows.empty()) {
        std::fprintf(stderr, "wlprobe: the compositor lacks what the probe needs\n");
        return 1;
    }
    if (firstOnly) {
        g.windows.resize(1);
    }
    for (auto& window : g.windows) {
        window->xdgOutput = zxdg_output_manager_v1_get_xdg_output(g.xdgOutputs, window->output);
        zxdg_output_v1_add_listener(window->xdgOutput, &kXdgOutput, window.get());
        window->surface = wl_compositor_create_surface(g.compositor);
        window->xdgSurface = xdg_wm_base_get_xdg_surface(g.wmBase, window->surface);
        xdg_surface_add_listener(window->xdgSurface, &kXdgSurface, window.get());
        window->toplevel = xdg_surface_get_toplevel(window->xdgSurface);
        xdg_toplevel_add_listener(window->toplevel, &kToplevel, window.get());
        const std::string name = title.empty()
                                     ? "wlprobe"
                                     : title + " " + std::to_string(&window - g.windows.data() + 1);
        xdg_toplevel_set_title(window->toplevel, name.c_str());
        xdg_toplevel_set_fullscreen(window->toplevel, window->output);
        wl_surface_commit(window->surface);
    }
    addSeatDevices(layout);
    long long readyAtMs = 0;
    std::size_t painted = 0;
    while (true) {
        if (g.readyTold) {
            while (painted < paints.size() && nowMs() >= readyAtMs + paints[painted].afterMs) {
                paint(display, paints[painted], int(painted + 1));
                ++painted;
            }
        }
        int timeoutMs = -1;
        if (g.readyTold && painted < paints.size()) {
            timeoutMs = int(std::max(0LL, readyAtMs + paints[painted].afterMs - nowMs()));
        }
        wl_display_flush(display);
        if (wl_display_prepare_read(display) != 0) {
            wl_display_dispatch_pending(display);
            continue;
        }
        pollfd fd{wl_display_get_fd(display), POLLIN, 0};
        if (poll(&fd, 1, timeoutMs) > 0) {
            if (wl_display_read_events(display) < 0) {
                break;
            }
        } else {
            wl_display_cancel_read(display);
        }
        if (wl_display_dispatch_pending(display) < 0) {
            break;
        }
        bool all = true;
        for (auto& window : g.windows) {
            all = all && window->shown;
        }
        all = all && g.pointer != nullptr && g.keyboard != nullptr;
        if (all && !g.readyTold) {
            // The windows' first frames are in; one more round trip and they are on screen.
            wl_display_roundtrip(display);
            g.readyTold = true;
            readyAtMs = nowMs();
            say("ready");
        }
    }
    return 0;
}
