#include "X11WindowTargets.h"

#include <time.h>

#include <algorithm>
#include <cstring>

#include "DisplayOpen.h"
#include "ErrorTrap.h"
#include "QuietConnections.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace dolvane {

namespace {

// How long a window manager may take to act on an activation before it counts as refused. A
// window that was minimised is mapped again first, which takes a frame or two.
constexpr long kActivationWaitMs = 1000;
constexpr long kActivationStepMs = 5;

struct Extents {
    long left = 0, right = 0, top = 0, bottom = 0;
};

void sleepMs(long ms) {
    timespec pause{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

// Latin-1 (a STRING property) to UTF-8.
std::string utf8FromLatin1(const unsigned char* text, unsigned long length) {
    std::string out;
    out.reserve(length);
    for (unsigned long i = 0; i < length; ++i) {
        const unsigned char c = text[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace

struct X11WindowTargets::State {
    Display* display = nullptr;
    Window root = 0;
    bool lost = false;
    Atom clientListStacking = 0, clientList = 0, activeWindow = 0, supportingCheck = 0;
    Atom netWmName = 0, utf8String = 0, frameExtents = 0, gtkFrameExtents = 0, wmState = 0;
    Atom compoundText = 0, wmStateProperty = 0, stateAbove = 0;

    // Up to `count` items of a 32-bit property (CARDINAL, WINDOW, ...), which Xlib hands out as
    // longs; empty when the window or the property is not there.
    std::vector<unsigned long> longs(Window window, Atom property, Atom type, long count) {
        Atom actualType = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> out;
        if (XGetWindowProperty(display, window, property, 0, count, False, type, &actualType,
                               &format, &items, &after, &data) == Success &&
            data != nullptr) {
            if (actualType == type && format == 32) {
                const auto* values = reinterpret_cast<const unsigned long*>(data);
                out.assign(values, values + items);
            }
            XFree(data);
        }
        return out;
    }

    bool windowManagerRuns() {
        const auto check = longs(root, supportingCheck, XA_WINDOW, 1);
        if (check.empty()) {
            return false;
        }
        // A manager that ended leaves its property behind, naming a window that is gone.
        const auto own = longs(check[0], supportingCheck, XA_WINDOW, 1);
        return !own.empty() && own[0] == check[0];
    }

    std::string title(Window window) {
        Atom actualType = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(display, window, netWmName, 0, 4096, False, utf8String, &actualType,
                               &format, &items, &after, &data) == Success &&
            data != nullptr) {
            if (actualType == utf8String && format == 8) {
                out.assign(reinterpret_cast<const char*>(data), items);
            }
            XFree(data);
            if (!out.empty()) {
                return out;
            }
        }
        XTextProperty name{};
        if (XGetWMName(display, window, &name) == 0 || name.value == nullptr) {
            return out;
        }
        if (name.encoding == XA_STRING && name.format == 8) {
            out = utf8FromLatin1(name.value, name.nitems);
        } else if (name.encoding == utf8String && name.format == 8) {
            out.assign(reinterpret_cast<const char*>(name.value), name.nitems);
        } else {
            char** list = nullptr;
            int listCount = 0;
            if (Xutf8TextPropertyToTextList(display, &name, &list, &listCount) >= Success &&
                list != nullptr) {
                for (int i = 0; i < listCount; ++i) {
                    out += list[i];
                }
                XFreeStringList(list);
            }
        }
        XFree(name.value);
        return out;
    }

    bool hasWmState(Window window) {
        Atom actualType = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool has =
            XGetWindowProperty(display, window, wmState, 0, 2, False, AnyPropertyType, &actualType,
                               &format, &items, &after, &data) == Success &&
            actualType != None;
        if (data != nullptr) {
            XFree(data);
        }
        return has;
    }

    // The client window inside a frame (the first with WM_STATE, breadth first), or the window
    // itself when none has one.
    Window clientOf(Window frame) {
        if (hasWmState(frame)) {
            return frame;
        }
        std::vector<Window> level{frame};
        for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
            std::vector<Window> next;
            for (Window parent : level) {
                Window rootReturn = 0, parentReturn = 0;
                Window* children = nullptr;
                unsigned int count = 0;
                if (XQueryTree(display, parent, &rootReturn, &parentReturn, &children, &count) ==
                        0 ||
                    children == nullptr) {
                    continue;
                }
                for (unsigned int i = 0; i < count; ++i) {
                    if (hasWmState(children[i])) {
                        const Window found = children[i];
                        XFree(children);
                        return found;
                    }
                    next.push_back(children[i]);
                }
                XFree(children);
            }
            level = std::move(next);
        }
        return frame;
    }

    // The top-level client windows, the one in front first, each with whether it is shown.
    std::vector<Window> topLevels() {
        std::vector<Window> windows;
        if (windowManagerRuns()) {
            auto list = longs(root, clientListStacking, XA_WINDOW, 1 << 16);
            if (list.empty()) {
                list = longs(root, clientList, XA_WINDOW, 1 << 16);
            }
            // Stacking order is bottom to top.
            for (auto it = list.rbegin(); it != list.rend(); ++it) {
                windows.push_back(static_cast<Window>(*it));
            }
            if (!windows.empty()) {
                return windows;
            }
        }
        Window rootReturn = 0, parentReturn = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, root, &rootReturn, &parentReturn, &children, &count) == 0 ||
            children == nullptr) {
            return windows;
        }
        for (unsigned int i = count; i-- > 0;) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
                attributes.map_state != IsViewable || attributes.c_class == InputOnly ||
                attributes.override_redirect) {
                continue;
            }
            windows.push_back(clientOf(children[i]));
        }
        XFree(children);
        return windows;
    }

    Extents extents(Window window, Atom property) {
        const auto values = longs(window, property, XA_CARDINAL, 4);
        if (values.size() != 4) {
            return {};
        }
        return {static_cast<long>(values[0]), static_cast<long>(values[1]),
                static_cast<long>(values[2]), static_cast<long>(values[3])};
    }

    // The client window's place on the root window; nullopt when it is gone or not shown.
    std::optional<Rect> windowRect(Window window, bool shownOnly) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) == 0) {
            return std::nullopt;
        }
        if (shownOnly && attributes.map_state != IsViewable) {
            return std::nullopt;
        }
        int x = 0, y = 0;
        Window child = 0;
        if (XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child) == 0) {
            return std::nullopt;
        }
        return Rect{x, y, attributes.width, attributes.height};
    }

    std::optional<Rect> clientArea(Window window) {
        auto rect = windowRect(window, false);
        if (!rect) {
            return std::nullopt;
        }
        const Extents drawn = extents(window, gtkFrameExtents);
        rect->x += static_cast<std::int32_t>(drawn.left);
        rect->y += static_cast<std::int32_t>(drawn.top);
        rect->width = std::max<std::int32_t>(
            0, rect->width - static_cast<std::int32_t>(drawn.left + drawn.right));
        rect->height = std::max<std::int32_t>(
            0, rect->height - static_cast<std::int32_t>(drawn.top + drawn.bottom));
        return rect;
    }

    bool keptAbove(Window window) {
        for (const unsigned long state : longs(window, wmStateProperty, XA_ATOM, 64)) {
            if (state == stateAbove) {
                return true;
            }
        }
        return false;
    }

    // Whether no window the user sees covers `window`, but those kept above all others: a
    // window manager raises a window it activates a moment after it gave it the focus.
    bool inFront(Window window) {
        const auto stacking = longs(root, clientListStacking, XA_WINDOW, 1 << 16);
        const auto place = std::find(stacking.begin(), stacking.end(), window);
        const auto rect = windowRect(window, true);
        if (place == stacking.end() || !rect) {
            return rect.has_value();
        }
        for (auto above = place + 1; above != stacking.end(); ++above) {
            const auto other = windowRect(static_cast<Window>(*above), true);
            if (other && other->x < rect->x + rect->width && rect->x < other->x + other->width &&
                other->y < rect->y + rect->height && rect->y < other->y + other->height &&
                !keptAbove(static_cast<Window>(*above))) {
                return false;
            }
        }
        return true;
    }

    Window activeWindow_() {
        const auto active = longs(root, activeWindow, XA_WINDOW, 1);
        return active.empty() ? 0 : static_cast<Window>(active[0]);
    }

    bool hasFocus(Window window) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        // The focus may sit on the frame or on a child of the client.
        for (Window at = focus; at != 0 && at != root && at != PointerRoot;) {
            if (at == window) {
                return true;
            }
            Window rootReturn = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display, at, &rootReturn, &parent, &children, &count) == 0) {
                return false;
            }
            if (children != nullptr) {
                XFree(children);
            }
            at = parent;
        }
        return false;
    }
};

std::unique_ptr<X11WindowTargets> X11WindowTargets::open(const char* displayName,
                                                         std::string& error) {
    const char* name = (displayName != nullptr && *displayName != '\0') ? displayName : nullptr;
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        error = x11::cannotOpenDisplay(name);
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->display = display;
    // Before the first request: a connection cut must not end the process.
    x11::flagConnectionLoss(display, &state->lost);
    state->root = DefaultRootWindow(display);
    const char* names[] = {"_NET_CLIENT_LIST_STACKING",
                           "_NET_CLIENT_LIST",
                           "_NET_ACTIVE_WINDOW",
                           "_NET_SUPPORTING_WM_CHECK",
                           "_NET_WM_NAME",
                           "UTF8_STRING",
                           "_NET_FRAME_EXTENTS",
                           "_GTK_FRAME_EXTENTS",
                           "WM_STATE",
                           "COMPOUND_TEXT",
                           "_NET_WM_STATE",
                           "_NET_WM_STATE_ABOVE"};
    Atom atoms[std::size(names)] = {};
    XInternAtoms(display, const_cast<char**>(names), static_cast<int>(std::size(names)), False,
                 atoms);
    state->clientListStacking = atoms[0];
    state->clientList = atoms[1];
    state->activeWindow = atoms[2];
    state->supportingCheck = atoms[3];
    state->netWmName = atoms[4];
    state->utf8String = atoms[5];
    state->frameExtents = atoms[6];
    state->gtkFrameExtents = atoms[7];
    state->wmState = atoms[8];
    state->compoundText = atoms[9];
    state->wmStateProperty = atoms[10];
    state->stateAbove = atoms[11];
    return std::unique_ptr<X11WindowTargets>(new X11WindowTargets(std::move(state)));
}

X11WindowTargets::X11WindowTargets(std::unique_ptr<State> state) : m_state(std::move(state)) {}

X11WindowTargets::~X11WindowTargets() {
    XCloseDisplay(m_state->display);
    x11::forgetConnection(m_state->display);
}

std::vector<TargetWindow> X11WindowTargets::find(std::string_view titlePart) {
    State& s = *m_state;
    std::vector<TargetWindow> found;
    if (s.lost) {
        return found;
    }
    // Windows come and go while they are looked at: one gone in between is skipped.
    x11::ErrorTrap trap(s.display);
    for (Window window : s.topLevels()) {
        std::string title = s.title(window);
        if (title.find(titlePart) != std::string::npos) {
            found.push_back({static_cast<std::uint64_t>(window), std::move(title)});
        }
    }
    return found;
}

bool X11WindowTargets::activate(const TargetWindow& target) {
    State& s = *m_state;
    if (s.lost) {
        return false;
    }
    x11::ErrorTrap trap(s.display);
    const auto window = static_cast<Window>(target.id);
    if (!s.windowRect(window, false)) {
        return false;
    }
    if (s.windowManagerRuns()) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = s.activeWindow;
        event.xclient.format = 32;
        // As a pager: the request stands for the user's own choice, which focus-stealing
        // prevention lets through.
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        event.xclient.data.l[2] = 0;
        XSendEvent(s.display, s.root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XFlush(s.display);
        for (long waited = 0; waited <= kActivationWaitMs; waited += kActivationStepMs) {
            if (s.lost) {
                return false;
            }
            if (s.activeWindow_() == window && s.inFront(window)) {
                return true;
            }
            sleepMs(kActivationStepMs);
        }
        return false;
    }
    XMapRaised(s.display, window);
    XSync(s.display, False);
    for (long waited = 0; waited <= kActivationWaitMs; waited += kActivationStepMs) {
        if (s.windowRect(window, true)) {
            XSetInputFocus(s.display, window, RevertToParent, CurrentTime);
            XSync(s.display, False);
            return trap.errors() == 0 && s.hasFocus(window);
        }
        sleepMs(kActivationStepMs);
    }
    return false;
}

std::optional<Rect> X11WindowTargets::clientArea(const TargetWindow& target) {
    State& s = *m_state;
    if (s.lost) {
        return std::nullopt;
    }
    x11::ErrorTrap trap(s.display);
    return s.clientArea(static_cast<Window>(target.id));
}

std::optional<TargetWindow> X11WindowTargets::windowAt(Point point) {
    State& s = *m_state;
    if (s.lost) {
        return std::nullopt;
    }
    x11::ErrorTrap trap(s.display);
    for (Window window : s.topLevels()) {
        auto rect = s.windowRect(window, true);
        if (!rect) {
            continue;
        }
        // What the user sees of a window: its client and the frame drawn around it, without the
        // shadow a window that frames itself draws.
        const Extents frame = s.extents(window, s.frameExtents);
        const Extents drawn = s.extents(window, s.gtkFrameExtents);
        const long left = rect->x - frame.left + drawn.left;
        const long top = rect->y - frame.top + drawn.top;
        const long right = rect->x + rect->width + frame.right - drawn.right;
        const long bottom = rect->y + rect->height + frame.bottom - drawn.bottom;
        if (point.x >= left && point.x < right && point.y >= top && point.y < bottom) {
            return TargetWindow{static_cast<std::uint64_t>(window), s.title(window)};
        }
    }
    return std::nullopt;
}

}  // namespace dolvane
