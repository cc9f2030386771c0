#include "X11Desktop.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <time.h>

#include <algorithm>

#include "DisplayOpen.h"
#include "FakeInput.h"
#include "HeldInput.h"
#include "HeldKeys.h"
#include "KeyTable.h"
#include "Keymap.h"
#include "Monotonic.h"
#include "PosixSleep.h"
#include "QuietConnections.h"
#include "ReleaseDeadline.h"
#include "Typing.h"
#include "VirtualKeys.h"

namespace dolvane {

namespace {

// Xlib ends the process when a connection breaks unless the exit handler of that connection
// returns; the display is marked broken then and every later call on it returns at once.
void onConnectionLost(Display*, void* lost) {
    *static_cast<bool*>(lost) = true;
}

unsigned xButton(MouseButton button) {
    switch (button) {
        case MouseButton::Left:
            return 1;
        case MouseButton::Middle:
            return 2;
        case MouseButton::Right:
            return 3;
    }
    return 1;
}

bool keyBitSet(const char keys[32], int code) {
    return code >= 0 && code < 256 && (keys[code / 8] >> (code % 8)) & 1;
}

}  // namespace

std::unique_ptr<X11Desktop> X11Desktop::open(const char* displayName, std::string& error) {
    const char* name = (displayName != nullptr && *displayName != '\0') ? displayName : nullptr;
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        error = x11::cannotOpenDisplay(name);
        return nullptr;
    }
    // From the first request on: a connection cut while the desktop opens (from a server that
    // does not answer) must not end the process. The desktop gives it a flag of its own later.
    bool lostWhileOpening = false;
    x11::flagConnectionLoss(display, &lostWhileOpening);
    const auto fail = [&](const char* lacking) {
        error = lostWhileOpening ? std::string("lost the X display")
                                 : std::string("the X display \"") + DisplayString(display) +
                                       "\" has no " + lacking + " extension";
        XCloseDisplay(display);
        x11::forgetConnection(display);
        return nullptr;
    };
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        return fail("XTEST");
    }
    int xkbOpcode = 0, xkbEventBase = 0, xkbErrorBase = 0;
    int xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &xkbOpcode, &xkbEventBase, &xkbErrorBase, &xkbMajor,
                           &xkbMinor)) {
        return fail("XKB");
    }
    // Another client's server grab must not stall the play.
    XTestGrabControl(display, True);
    // Told of every keymap change: a new layout, another client's remapping.
    const unsigned long keymapEvents = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(display, XkbUseCoreKbd, keymapEvents, keymapEvents);
    auto desktop = std::unique_ptr<X11Desktop>(new X11Desktop(display));
    desktop->m_xkbEventBase = xkbEventBase;
    desktop->m_lost = desktop->m_lost || lostWhileOpening;
    return desktop;
}

X11Desktop::X11Desktop(_XDisplay* display)
    : m_display(display),
      // After a crash the receivers get a shorter hold than a play gives them: the cleanup
      // must be done within moments, and nothing types into them any more.
      m_guard(DisplayString(display), std::min(kBindingHoldMs, 500)),
      m_keymap(std::make_unique<x11::LiveKeymap>(display)),
      m_heldKeys(std::make_unique<x11::HeldKeys>(display, this)),
      m_spareKeycodes(
          std::make_unique<x11::SpareKeycodes>(display, *m_keymap, m_guard, *m_heldKeys)) {
    m_screen = DefaultScreen(m_display);
    m_root = RootWindow(m_display, m_screen);
    XSetIOErrorExitHandler(m_display, onConnectionLost, &m_lost);
    x11::quietOnConnectionLoss(m_display);
    HeldInput::process().setMirror(this, &m_guard);
    // The guard is not forked here: a play that only moves holds nothing it would release, and
    // the fork would be most of what such a play costs. It starts with the first press or
    // binding, or earlier through startGuard().
}

void X11Desktop::startGuard() {
    // When it cannot be started the desktop works on, unguarded, as it would at a press.
    m_guard.start();
}

X11Desktop::~X11Desktop() {
    try {
        releaseAll();
    } catch (...) {
    }
    // The hold first, then the restore, which a server that does not answer must not hold up
    // for ever either.
    if (!m_lost && !m_spareKeycodes->bindings().empty()) {
        x11::withinDeadline(
            m_display,
            std::max(x11::monotonicNs(), m_spareKeycodes->settledNs()) +
                std::uint64_t{kBindingHoldMs + x11::kReleaseDeadlineMs} * 1'000'000u,
            [&] { m_spareKeycodes->restoreAll(true); });
    }
    if (m_lost) {
        m_guard.handOver();
    }
    HeldInput::process().forget(this);
    m_spareKeycodes.reset();
    m_keymap.reset();
    XCloseDisplay(m_display);
    x11::forgetConnection(m_display);
}

bool X11Desktop::connectionLost() {
    if (!m_lost) {
        drainEvents();
    }
    return m_lost;
}

int X11Desktop::connectionFd() const {
    return ConnectionNumber(m_display);
}

void X11Desktop::restoreKeymapNow() noexcept {
    m_spareKeycodes->restoreAll(false);
}

bool X11Desktop::moveTo(Point to) {
    // The server clamps to the screen, as Windows does, but the request carries 16-bit
    // fields: 40000 would arrive as -25536. Clamped here, in full width, a far value lands on
    // the nearest edge.
    const int width = DisplayWidth(m_display, m_screen);
    const int height = DisplayHeight(m_display, m_screen);
    const Point clamped{std::clamp(to.x, 0, width - 1), std::clamp(to.y, 0, height - 1)};
    const bool sent = x11::fakeMotion(m_display, m_screen, clamped.x, clamped.y);
    queued();
    if (sent) {
        m_movedTo = clamped;
        m_movedAtNs = x11::monotonicNs();
    }
    return sent;
}

std::optional<Point> X11Desktop::pointerPosition() {
    // Right after a move of our own the answer is known: where the move put the pointer. A
    // query would cost a round trip per click line (a script clicks right after moving), and
    // its answer could be no fresher than the move.
    if (m_movedTo && x11::monotonicNs() - m_movedAtNs < kOwnMoveTrustNs) {
        return m_movedTo;
    }
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    // False when the pointer is on another screen of the display.
    if (!XQueryPointer(m_display, m_root, &root, &child, &rootX, &rootY, &winX, &winY, &mask)) {
        return std::nullopt;
    }
    return Point{rootX, rootY};
}

bool X11Desktop::pressButton(MouseButton button) {
    if (m_lost) {
        return false;
    }
    pressXButton(xButton(button), button == MouseButton::Left    ? vk::kLButton
                                  : button == MouseButton::Right ? vk::kRButton
                                                                 : vk::kMButton);
    queued();
    return !m_lost;
}

bool X11Desktop::releaseButton(MouseButton button) {
    releaseXButton(xButton(button));
    queued();
    return !m_lost;
}

bool X11Desktop::turnWheel(WheelAxis axis, std::int32_t notches, const StopCheck& stopped) {
    // A notch is a press and a release of button 4 (away from the user) or 5 (towards), or of
    // 6 (left) or 7 (right) for the horizontal wheel. Each notch goes out whole in one flush,
    // but the ledger, and with it the guard, knows the button all the same, as it knows every
    // button pressed.
    const bool vertical = axis == WheelAxis::Vertical;
    const unsigned button = notches < 0 ? (vertical ? 5 : 6) : (vertical ? 4 : 7);
    const std::int64_t count = notches < 0 ? -std::int64_t{notches} : std::int64_t{notches};
    if (count == 0 || m_lost) {
        return !m_lost;
    }
    HeldInput::process().pressing(this, HeldInput::Device::Button, button);
    for (std::int64_t i = 0; i < count && !m_lost; ++i) {
        // Often enough to stop within milliseconds, rarely enough to cost nothing, as typing.
        constexpr std::int64_t kNotchesBetweenStopChecks = 64;
        if (i > 0 && i % kNotchesBetweenStopChecks == 0 && stopped && stopped()) {
            break;
        }
        x11::fakeButton(m_display, button, true);
        x11::fakeButton(m_display, button, false);
        // Per notch: large unflushed bursts have been lost inside the server.
        XFlush(m_display);
    }
    HeldInput::process().released(this, HeldInput::Device::Button, button);
    return !m_lost;
}

std::optional<unsigned> X11Desktop::keycodeOf(Key key) {
    drainEvents();
    const x11::Keysym keysym = x11::keysymForVirtualKey(key);
    if (keysym == NoSymbol) {
        return std::nullopt;
    }
    const auto code = x11::CoreKeymap::read(m_display).unshiftedKey(keysym);
    if (!code) {
        return std::nullopt;
    }
    return unsigned(*code);
}

bool X11Desktop::holdKey(Key key) {
    const std::optional<unsigned> code = m_lost ? std::nullopt : keycodeOf(key);
    if (!code) {
        return false;
    }
    m_heldKeys->press(*code, key);
    m_spareKeycodes->keysSent();
    queued();
    return true;
}

bool X11Desktop::releaseKey(Key key) {
    // The release goes to the keycode of the press, even when the keymap changed since.
    if (const std::optional<unsigned> held = m_heldKeys->heldAs(key)) {
        m_heldKeys->release(*held);
        m_spareKeycodes->keysSent();
        queued();
        return true;
    }
    // A key this desktop did not hold: released on whichever key has it now, which the server
    // drops when that key is up.
    const std::optional<unsigned> code = keycodeOf(key);
    if (!code) {
        return false;
    }
    x11::fakeKey(m_display, *code, false);
    m_spareKeycodes->keysSent();
    queued();
    return true;
}

bool X11Desktop::typeKeys(const KeySequence& keys, const StopCheck& stopped) {
    if (keys.empty()) {
        return true;
    }
    drainEvents();
    restoreIdleBindings();
    x11::Typing typing(m_display, *m_keymap, *m_heldKeys, *m_spareKeycodes, stopped);
    return typing.type(keys);
}

KeyState X11Desktop::keyState(Key key) {
    drainEvents();
    restoreIdleBindings();
    if (key == vk::kLButton || key == vk::kRButton || key == vk::kMButton) {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned mask = 0;
        XQueryPointer(m_display, m_root, &root, &child, &rootX, &rootY, &winX, &winY, &mask);
        const unsigned bit = key == vk::kLButton   ? Button1Mask
                             : key == vk::kRButton ? Button3Mask
                                                   : Button2Mask;
        return {(mask & bit) != 0};
    }
    if (key == 0) {
        return {};
    }
    char down[32] = {};
    XQueryKeymap(m_display, down);
    if (std::all_of(std::begin(down), std::end(down), [](char c) { return c == 0; })) {
        return {};
    }
    // Read afresh: another client may have changed the keymap since the last look.
    const x11::CoreKeymap keymap = x11::CoreKeymap::read(m_display);
    for (int code = keymap.minKeycode(); code <= keymap.maxKeycode(); ++code) {
        if (!keyBitSet(down, code)) {
            continue;
        }
        const x11::Keysym keysym = keymap.ownKeysym(code);
        if (x11::virtualKeyForKeysym(keysym) == key ||
            x11::sidedVirtualKeyForKeysym(keysym) == key) {
            return {true};
        }
        // A keypad key is its digit with NumLock on (column 1), as VK_NUMPADn.
        const x11::Keysym shifted = keymap.at(code, 1);
        if (IsKeypadKey(shifted) && x11::virtualKeyForKeysym(shifted) == key) {
            return {true};
        }
    }
    return {};
}

std::uint64_t X11Desktop::nowNs() {
    return x11::monotonicNs();
}

void X11Desktop::sleepUntil(std::uint64_t deadlineNs) {
    restoreIdleBindings();
    XFlush(m_display);
    // The guard's socket wakes the sleep when the guard dies: a new one must hold what the play
    // holds before the wait goes on.
    if (sleepUntilOrReadable(deadlineNs, m_guard.watchFd())) {
        m_guard.keepAlive();
    }
}

void X11Desktop::setBatching(bool on) {
    m_batching = on;
    if (on) {
        m_syncedRequest = XNextRequest(m_display);
    } else {
        flush();
    }
}

void X11Desktop::flush() {
    // XFlush also reads whatever the server sent, a system call even with nothing to send:
    // only when something is queued.
    if (m_queued) {
        m_queued = false;
        XFlush(m_display);
    }
}

void X11Desktop::queued() {
    m_queued = true;
    if (!m_batching) {
        flush();
    } else if (XNextRequest(m_display) - m_syncedRequest >= kMaxRequestsAhead) {
        // The server catches up before more is sent.
        XSync(m_display, False);
        m_queued = false;
        m_syncedRequest = XNextRequest(m_display);
    }
}

bool X11Desktop::tidyUp() {
    // A guard that died while the play waits is replaced before the next press needs it.
    m_guard.keepAlive();
    // Called at every wait of a play: with nothing bound it asks nothing of the connection.
    if (m_spareKeycodes->bindings().empty()) {
        return true;
    }
    drainEvents();
    return restoreIdleBindings();
}

bool X11Desktop::restoreIdleBindings() {
    return m_spareKeycodes->restoreIdle();
}

void X11Desktop::releaseAll() {
    // Typing's keys first, then the keys and buttons of lines, each the latest press first.
    m_heldKeys->releaseTyped();
    const auto held = HeldInput::process().heldBy(this);
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        if (it->device == HeldInput::Device::Key) {
            m_heldKeys->release(it->code);
            m_spareKeycodes->keysSent();
        }
    }
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        if (it->device == HeldInput::Device::Button) {
            releaseXButton(it->code);
        }
    }
    // Whoever looks at the key state next, on any connection, sees everything up.
    if (!m_lost) {
        const std::uint64_t deadline =
            x11::monotonicNs() + std::uint64_t{x11::kReleaseDeadlineMs} * 1'000'000u;
        x11::withinDeadline(m_display, deadline, [&] { XSync(m_display, False); });
    }
    m_queued = false;
    if (m_lost) {
        // What this desktop released went nowhere: the server went away, or its connection was
        // cut for not answering. The guard releases it all once the server answers again.
        m_guard.handOver();
    }
}

void X11Desktop::pressXButton(unsigned button, Key name) {
    HeldInput::process().pressing(this, HeldInput::Device::Button, button, name);
    x11::fakeButton(m_display, button, true);
}

void X11Desktop::releaseXButton(unsigned button) {
    x11::fakeButton(m_display, button, false);
    HeldInput::process().released(this, HeldInput::Device::Button, button);
}

void X11Desktop::drainEvents() {
    // The only events of this connection tell of keymap changes; read them so the queue
    // does not grow for ever. On a lost connection Xlib counts its queue but hands out
    // nothing more, so the loss ends the loop. Reading only: what batching queued stays
    // queued (XPending would flush it).
    while (!m_lost && XEventsQueued(m_display, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            m_keymap->invalidate();
        } else if (event.type == m_xkbEventBase) {
            m_keymap->invalidate();
        }
    }
}

}  // namespace dolvane
