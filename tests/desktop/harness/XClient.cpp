/*
 * Acts as a separate X client: XTEST fakes pointer and key input, each step synced with the
 * server, and queries report held keys, viewable top-level windows, window states and whether a
 * window manager has begun managing windows. The window lookup silences X errors while it runs,
 * because windows may vanish mid-scan.
 */
#include "XClient.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <vector>

#include "ProbeHarness.h"

namespace dolvane::probe {

namespace {

// The atoms of a window's property of type ATOM; empty when it has none.
std::vector<Atom> atomsOf(Display* display, Window window, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    // Reads at most 64 atoms (the length is in 32-bit units); any beyond that are ignored.
    if (XGetWindowProperty(display, window, property, 0, 64, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        const auto* first = reinterpret_cast<const Atom*>(data);
        atoms.assign(first, first + count);
        XFree(data);
    }
    return atoms;
}

bool hasProperty(Display* display, Window window, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Only presence matters, so two units of any type are read and the result is judged by the
    // returned data and count alone.
    XGetWindowProperty(display, window, property, 0, 2, False, AnyPropertyType, &type, &format,
                       &count, &after, &data);
    const bool found = data && count > 0;
    if (data) {
        XFree(data);
    }
    return found;
}

}  // namespace

XClient::XClient(const std::string& display)
    : m_display(XOpenDisplay(display.empty() ? nullptr : display.c_str())) {}

XClient::~XClient() {
    if (m_display) {
        XCloseDisplay(m_display);
    }
}

void XClient::moveTo(int x, int y) {
    // Screen -1 means the pointer's current screen, CurrentTime means no delay, and the XSync
    // makes the move synchronous.
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    XSync(m_display, False);
}

void XClient::button(unsigned number, bool down) {
    XTestFakeButtonEvent(m_display, number, down, CurrentTime);
    XSync(m_display, False);
}

void XClient::click(unsigned number) {
    button(number, true);
    button(number, false);
}

void XClient::key(unsigned long keysym, bool down) {
    XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), down, CurrentTime);
    XSync(m_display, False);
}

void XClient::tap(unsigned long keysym) {
    key(keysym, true);
    key(keysym, false);
}

bool XClient::nothingHeld() {
    // The 32 bytes hold one bit per keycode from 0 to 255; any set bit means a key is down.
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    Window root = 0, child = 0;
    int rx = 0, ry = 0, x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rx, &ry, &x, &y, &mask);
    for (char k : keys) {
        if (k != 0) {
            return false;
        }
    }
    // Only buttons 1 to 3 count; a wheel button set in the mask is ignored.
    return (mask & (Button1Mask | Button2Mask | Button3Mask)) == 0;
}

std::optional<XClient::ShownWindow> XClient::shownWindowTitled(const std::string& title,
                                                               int minWidth) {
    // Windows come and go between listing them and looking at them (a splash closes): such a
    // look fails with BadWindow, which must not end the test process.
    XSync(m_display, False);
    // The XSync before this delivers errors of earlier requests to the old handler; this one then
    // swallows every error until the second XSync below has collected those of the scan.
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    std::optional<ShownWindow> found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count)) {
        // Only direct children of the root are checked, and the scan stops at the first match.
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            XWindowAttributes a;
            // Width must exceed minWidth strictly: with the default 100, a window exactly 100
            // pixels wide is skipped.
            if (XGetWindowAttributes(m_display, children[i], &a) && a.map_state == IsViewable &&
                a.width > minWidth && XFetchName(m_display, children[i], &name) && name &&
                title == name) {
                found = ShownWindow{children[i], a.x, a.y, a.width, a.height};
            }
            XFree(name);
        }
        XFree(children);
    }
    XSync(m_display, False);
    XSetErrorHandler(previous);
    return found;
}

bool XClient::hasWindowState(unsigned long window, const char* state) {
    const Atom wanted = XInternAtom(m_display, state, False);
    for (Atom atom : atomsOf(m_display, window, XInternAtom(m_display, "_NET_WM_STATE", False))) {
        if (atom == wanted) {
            return true;
        }
    }
    return false;
}

bool XClient::windowManagerManages(int timeoutMs) {
    const Window probe =
        XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 10, 10, 0, 0, 0);
    const Atom wmState = XInternAtom(m_display, "WM_STATE", False);
    // Mapped again now and then until it is taken over: a map request that came while the
    // window manager was still starting can go unanswered.
    auto nextMap = std::chrono::steady_clock::now();
    const bool managed = within(timeoutMs, [&] {
        if (hasProperty(m_display, probe, wmState)) {
            return true;
        }
        // nextMap starts at now, so the first poll maps the window at once; after that it is
        // unmapped and mapped again every 500 ms until WM_STATE appears.
        if (std::chrono::steady_clock::now() >= nextMap) {
            XUnmapWindow(m_display, probe);
            XMapWindow(m_display, probe);
            XSync(m_display, False);
            nextMap += std::chrono::milliseconds(500);
        }
        return false;
    });
    // The probe window is destroyed whether or not the window manager took it over.
    XDestroyWindow(m_display, probe);
    XSync(m_display, False);
    return managed;
}

}  // namespace dolvane::probe
