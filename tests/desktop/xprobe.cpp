// xprobe: a window that reports what arrives. Covers the screen from (0,0) (or WIDTHxHEIGHT),
// takes the keyboard focus and writes one line per event to stdout:
//
//   ready
//   motion t=<ms> x=<root x> y=<root y> state=0x<mask> us=<µs>
//   press t=<ms> button=<n> x=<root x> y=<root y> state=0x<mask>
//   release t=<ms> button=<n> x=<root x> y=<root y> state=0x<mask>
//   keydown t=<ms> code=<keycode> sym=0x<keysym> state=0x<mask> text=<hex of UTF-8 bytes>|-
//   keyup t=<ms> code=<keycode> sym=0x<keysym> state=0x<mask>
//   mapping t=0 request=<0 modifier|1 keyboard|2 pointer>
//
// t is the server time stamp of the event; us is when xprobe read a motion, in microseconds of
// CLOCK_MONOTONIC (finer than the server's milliseconds, for measuring intervals). state is the
// modifier and button mask before the event. The text is what Xutf8LookupString gives for the key
// press, hex-encoded so any character survives the line format ("-" when none).
//
// Usage: xprobe [timeout-seconds [WIDTHxHEIGHT]] [--late=MS] [--fresh] [--title=UTF-8]. Exits on
// SIGTERM or SIGINT, or after the timeout (default 60 s). With --late, each key event is decoded MS
// milliseconds after the server's time stamp on it, as a program busy with other work would: it
// then reads the keymap of that moment. With --fresh, keys are read as a plain Xlib program that
// has just started reads them: XLookupString alone, no input method, and no key looked up before
// the first one arrives, so Xlib loads its keymap only then.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t g_stop = 0;
int g_wakePipe[2] = {-1, -1};

void onSignal(int) {
    g_stop = 1;
    const char byte = 0;
    [[maybe_unused]] ssize_t n = write(g_wakePipe[1], &byte, 1);
}

std::string hexOf(const char* bytes, int length) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

void appendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// The text of a key press: Xutf8LookupString through the input context. When that gives no
// text (or no input method could be opened), the keysym's own Unicode value for the
// 0x1000000 + code point keysyms and Latin-1, which is all a bound spare key carries.
std::string keyText(XIC xic, XKeyEvent* event, KeySym& keysym) {
    char buffer[64];
    std::string text;
    keysym = NoSymbol;
    if (xic != nullptr) {
        Status status = 0;
        const int n = Xutf8LookupString(xic, event, buffer, sizeof buffer, &keysym, &status);
        if (status == XLookupChars || status == XLookupBoth) {
            text.assign(buffer, std::size_t(n));
        }
        if (status != XLookupKeySym && status != XLookupBoth) {
            keysym = NoSymbol;
        }
    }
    int n = 0;
    if (keysym == NoSymbol || xic == nullptr) {
        n = XLookupString(event, buffer, sizeof buffer, &keysym, nullptr);
    }
    if (!text.empty()) {
        return text;
    }
    if ((keysym & 0xFF000000UL) == 0x01000000UL) {
        appendUtf8(text, keysym & 0x00FFFFFFUL);
    } else if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
        appendUtf8(text, keysym);
    } else if (xic == nullptr) {
        // Control characters and the like, as XLookupString gives them (Latin-1).
        for (int i = 0; i < n; ++i) {
            appendUtf8(text, static_cast<unsigned char>(buffer[i]));
        }
    }
    return text;
}

// Sleeps until `lateMs` after the server time `eventTime`. The server stamps events with its
// CLOCK_MONOTONIC milliseconds; a stamp from another clock waits no more than lateMs.
void handleLate(unsigned long eventTime, int lateMs) {
    if (lateMs <= 0) {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto nowMs = std::uint32_t(std::uint64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
    const auto left = std::int32_t(std::uint32_t(eventTime) + std::uint32_t(lateMs) - nowMs);
    if (left > 0) {
        const int ms = std::min(left, lateMs);
        timespec ts{ms / 1000, long(ms % 1000) * 1000000L};
        nanosleep(&ts, nullptr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int lateMs = 0;
    bool fresh = false;
    std::string title = "xprobe";
    std::vector<char*> positional{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--late=", 7) == 0) {
            lateMs = std::atoi(argv[i] + 7);
        } else if (std::strcmp(argv[i], "--fresh") == 0) {
            fresh = true;
        } else if (std::strncmp(argv[i], "--title=", 8) == 0) {
            title = argv[i] + 8;
        } else {
            positional.push_back(argv[i]);
        }
    }
    argc = int(positional.size());
    argv = positional.data();
    const double timeoutSeconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    std::setlocale(LC_ALL, "");
    if (!XSupportsLocale()) {
        std::setlocale(LC_ALL, "C.UTF-8");
    }
    // The built-in input method only: no input-method server is running under Xvfb.
    XSetLocaleModifiers("@im=none");

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "xprobe: cannot open the display\n");
        return 2;
    }
    const int screen = DefaultScreen(display);
    unsigned width = unsigned(DisplayWidth(display, screen));
    unsigned height = unsigned(DisplayHeight(display, screen));
    if (argc > 2) {
        std::sscanf(argv[2], "%ux%u", &width, &height);
    }

    if (pipe(g_wakePipe) != 0) {
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    XSetWindowAttributes attributes{};
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | StructureNotifyMask | FocusChangeMask;
    attributes.background_pixel = BlackPixel(display, screen);
    const Window window =
        XCreateWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWEventMask | CWBackPixel, &attributes);
    // The title as a program of today sets it (UTF-8), and in WM_NAME for older readers.
    XStoreName(display, window, title.c_str());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    // Ask a window manager, if one runs, to leave the window at (0,0).
    XSizeHints hints{};
    hints.flags = PPosition | USPosition;
    XSetWMNormalHints(display, window, &hints);

    XIM xim = fresh ? nullptr : XOpenIM(display, nullptr, nullptr, nullptr);
    XIC xic = nullptr;
    if (xim != nullptr) {
        xic = XCreateIC(xim, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                        window, XNFocusWindow, window, nullptr);
    }
    if (xic != nullptr) {
        XSetICFocus(xic);
    }

    // Look a key up once now. Xlib loads its XKB keymap and asks for keymap-change events at
    // the first lookup; a keymap change that lands in the middle of that is never told to this
    // client, and it keeps reading the keymap it loaded. Most programs have done their first
    // lookup long before anyone types into them; a fresh one has not.
    if (!fresh) {
        XKeyEvent probeKey{};
        probeKey.type = KeyPress;
        probeKey.display = display;
        probeKey.window = window;
        probeKey.root = RootWindow(display, screen);
        probeKey.keycode = XKeysymToKeycode(display, XK_a);
        char buffer[8];
        KeySym keysym = NoSymbol;
        XLookupString(&probeKey, buffer, sizeof buffer, &keysym, nullptr);
        XSync(display, False);
    }

    XMapRaised(display, window);
    XFlush(display);

    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    auto elapsedMs = [&] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return (now.tv_sec - start.tv_sec) * 1000.0 + (now.tv_nsec - start.tv_nsec) / 1e6;
    };

    bool mapped = false;
    bool ready = false;
    const int fd = ConnectionNumber(display);
    while (!g_stop && elapsedMs() < timeoutSeconds * 1000.0) {
        // What is queued first, as XNextEvent takes it: XPending would send this client's own
        // requests between two events (Xlib's keymap-change selection among them).
        while (!g_stop && (XQLength(display) > 0 || XPending(display) > 0)) {
            XEvent event;
            XNextEvent(display, &event);
            if (XFilterEvent(&event, None)) {
                continue;
            }
            switch (event.type) {
                case MapNotify:
                    if (event.xmap.window == window && !mapped) {
                        mapped = true;
                        // The window is viewable now; focus may be set.
                        XSetInputFocus(display, window, RevertToParent, CurrentTime);
                    }
                    break;
                case FocusIn:
                    if (event.xfocus.window == window && !ready) {
                        ready = true;
                        std::printf("ready\n");
                    }
                    break;
                case MotionNotify: {
                    timespec now{};
                    clock_gettime(CLOCK_MONOTONIC, &now);
                    std::printf("motion t=%lu x=%d y=%d state=0x%x us=%llu\n", event.xmotion.time,
                                event.xmotion.x_root, event.xmotion.y_root, event.xmotion.state,
                                (unsigned long long)now.tv_sec * 1000000ull +
                                    (unsigned long long)now.tv_nsec / 1000ull);
                    break;
                }
                case ButtonPress:
                case ButtonRelease:
                    std::printf("%s t=%lu button=%u x=%d y=%d state=0x%x\n",
                                event.type == ButtonPress ? "press" : "release", event.xbutton.time,
                                event.xbutton.button, event.xbutton.x_root, event.xbutton.y_root,
                                event.xbutton.state);
                    break;
                case KeyPress: {
                    handleLate(event.xkey.time, lateMs);
                    KeySym keysym = NoSymbol;
                    const std::string text = keyText(xic, &event.xkey, keysym);
                    std::printf("keydown t=%lu code=%u sym=0x%lx state=0x%x text=%s\n",
                                event.xkey.time, event.xkey.keycode, keysym, event.xkey.state,
                                text.empty() ? "-" : hexOf(text.data(), int(text.size())).c_str());
                    break;
                }
                case KeyRelease: {
                    handleLate(event.xkey.time, lateMs);
                    char buffer[16];
                    KeySym keysym = NoSymbol;
                    XLookupString(&event.xkey, buffer, sizeof buffer, &keysym, nullptr);
                    std::printf("keyup t=%lu code=%u sym=0x%lx state=0x%x\n", event.xkey.time,
                                event.xkey.keycode, keysym, event.xkey.state);
                    break;
                }
                case MappingNotify:
                    // Xlib re-reads the keymap at the next lookup, from the server's current
                    // keymap, not the one the key was pressed with.
                    XRefreshKeyboardMapping(&event.xmapping);
                    std::printf("mapping t=0 request=%d\n", event.xmapping.request);
                    break;
                default:
                    break;
            }
        }
        std::fflush(stdout);
        if (g_stop) {
            break;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {g_wakePipe[0], POLLIN, 0}};
        const double left = timeoutSeconds * 1000.0 - elapsedMs();
        if (left <= 0) {
            break;
        }
        if (poll(fds, 2, int(left) + 1) < 0 && errno != EINTR) {
            break;
        }
    }
    std::fflush(stdout);
    if (xic != nullptr) {
        XDestroyIC(xic);
    }
    if (xim != nullptr) {
        XCloseIM(xim);
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}
