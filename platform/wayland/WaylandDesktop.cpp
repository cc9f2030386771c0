#include "WaylandDesktop.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Connect.h"
#include "HeldInput.h"
#include "KeyTable.h"
#include "PosixSleep.h"
#include "VirtualKeys.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace dolvane {

namespace {

// XKB's real modifier bit of Shift.
constexpr std::uint32_t kShiftBit = 1;
// Mod3: set by no key of OwnKeymap's keymap.
constexpr std::uint32_t kUnusedModifierBit = 32;

std::uint64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec);
}

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    static_cast<WaylandDesktop*>(data)->onGlobal(registry, name, interface, version);
}
void onGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    static_cast<WaylandDesktop*>(data)->onGlobalRemove(name);
}
const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

void onSeatCapabilities(void* data, wl_seat*, std::uint32_t capabilities) {
    *static_cast<std::uint32_t*>(data) = capabilities;
}
const wl_seat_listener kSeatListener = {onSeatCapabilities, nullptr};

// How long programs are given to take up a keyboard that the seat did not have before: they
// are told of it only when this desktop's keyboard appears, and keys that reach a program
// before it has asked for its keyboard are lost. foot lost the first 30 to 100 characters of
// a text in 3 of 4 runs of eight plays without it.
constexpr std::uint64_t kNewKeyboardTakenUpNs = 100'000'000;

std::uint32_t evdevButton(MouseButton button) {
    switch (button) {
        case MouseButton::Left:
            return BTN_LEFT;
        case MouseButton::Right:
            return BTN_RIGHT;
        case MouseButton::Middle:
            return BTN_MIDDLE;
    }
    return BTN_LEFT;
}

}  // namespace

std::unique_ptr<WaylandDesktop> WaylandDesktop::open(const char* displayName, std::string& error) {
    const char* name = (displayName != nullptr && *displayName != '\0') ? displayName : nullptr;
    wl_display* display = wayland::connectCompositor(name, error);
    if (display == nullptr) {
        return nullptr;
    }
    auto desktop = std::unique_ptr<WaylandDesktop>(new WaylandDesktop(display));
    // Forked now, before the play's first press, so that the fork costs no press its time.
    desktop->m_guard.start(name, desktop.get());
    HeldInput::process().setMirror(desktop.get(), &desktop->m_guard);
    desktop->m_registry = wl_display_get_registry(display);
    wl_registry_add_listener(desktop->m_registry, &kRegistryListener, desktop.get());
    // The globals, then the outputs' layout that binding them asked for.
    if (!desktop->roundtrip() || !desktop->roundtrip()) {
        error = "the Wayland compositor closed the connection";
        return nullptr;
    }
    if (desktop->m_pointerManager == nullptr || desktop->m_keyboardManager == nullptr ||
        desktop->m_seat == nullptr) {
        // GNOME and KDE offer neither: their way for such tools is a portal Debian lacks.
        error =
            "the Wayland compositor offers no virtual pointer and keyboard "
            "(zwlr_virtual_pointer_v1, zwp_virtual_keyboard_v1), which wlroots desktops "
            "such as sway and Hyprland have; only X11 (Xwayland) windows can be reached";
        return nullptr;
    }
    if (!desktop->m_layout.told()) {
        error = "the Wayland compositor does not tell its output layout (zxdg_output_manager_v1)";
        return nullptr;
    }
    // The seat's capabilities came with the globals: whether it has a keyboard besides this one.
    const bool seatHadKeyboard = desktop->m_seatCapabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    desktop->m_pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(
        desktop->m_pointerManager, desktop->m_seat);
    // One keyboard for the whole play: a new virtual keyboard is a new device to the
    // compositor, and keys sent before it has set the device up are lost.
    desktop->m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
        desktop->m_keyboardManager, desktop->m_seat);
    if (!desktop->uploadKeymap()) {
        error = "the Wayland compositor did not take the virtual keyboard's keymap";
        return nullptr;
    }
    if (!seatHadKeyboard) {
        desktop->sleepUntil(monotonicNs() + kNewKeyboardTakenUpNs);
    }
    return desktop;
}

WaylandDesktop::WaylandDesktop(wl_display* display) : m_display(display) {}

WaylandDesktop::~WaylandDesktop() {
    // The releases and the requests that end the connection share one deadline.
    m_releaseDeadlineNs = monotonicNs() + std::uint64_t{kReleaseDeadlineMs} * 1'000'000u;
    releaseAll();
    HeldInput::process().forget(this);
    if (m_keyboard != nullptr) {
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
    }
    if (m_pointer != nullptr) {
        zwlr_virtual_pointer_v1_destroy(m_pointer);
    }
    m_layout.destroy();
    if (m_keyboardManager != nullptr) {
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(m_keyboardManager));
    }
    if (m_pointerManager != nullptr) {
        zwlr_virtual_pointer_manager_v1_destroy(m_pointerManager);
    }
    if (m_seat != nullptr) {
        wl_seat_destroy(m_seat);
    }
    if (m_registry != nullptr) {
        wl_registry_destroy(m_registry);
    }
    // The requests above go out before the connection closes.
    flush();
    wl_display_disconnect(m_display);
}

void WaylandDesktop::onGlobal(wl_registry* registry, std::uint32_t name, const char* interface,
                              std::uint32_t version) {
    const std::string_view iface(interface);
    if (iface == wl_seat_interface.name && m_seat == nullptr) {
        m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        wl_seat_add_listener(m_seat, &kSeatListener, &m_seatCapabilities);
    } else if (iface == zwlr_virtual_pointer_manager_v1_interface.name) {
        m_pointerManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    } else if (iface == zwp_virtual_keyboard_manager_v1_interface.name) {
        m_keyboardManager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else {
        m_layout.onGlobal(registry, name, interface, version);
    }
}

void WaylandDesktop::onGlobalRemove(std::uint32_t name) {
    m_layout.onGlobalRemove(name);
}

bool WaylandDesktop::ok() {
    return wl_display_get_error(m_display) == 0;
}

void WaylandDesktop::setBatching(bool on) {
    m_batching = on;
    if (!on) {
        flush();
    }
}

void WaylandDesktop::sent() {
    // No request of these protocols is longer than 32 bytes and a call queues at most four:
    // 64 calls stay well within libwayland's 4096-byte buffer.
    constexpr int kMostQueued = 64;
    if (!m_batching || ++m_queued >= kMostQueued) {
        flush();
    }
}

void WaylandDesktop::flush() {
    m_queued = 0;
    // A compositor busy with a burst (10,000 moves with no wait between them) reads more
    // slowly than the player writes. libwayland keeps what the socket does not take, but ends
    // the connection once its own buffer is full too: wait until the socket takes it.
    while (wl_display_flush(m_display) < 0 && errno == EAGAIN) {
        int waitMs = 1000;
        if (m_releaseDeadlineNs != 0) {
            const std::uint64_t now = monotonicNs();
            waitMs =
                now >= m_releaseDeadlineNs
                    ? 0
                    : int(std::min<std::uint64_t>(1000, (m_releaseDeadlineNs - now) / 1'000'000u));
        }
        pollfd fd{wl_display_get_fd(m_display), POLLOUT, 0};
        if (poll(&fd, 1, waitMs) <= 0) {
            return;
        }
    }
}

bool WaylandDesktop::roundtrip() {
    return wl_display_roundtrip(m_display) >= 0;
}

bool WaylandDesktop::roundtripWithin(std::uint64_t deadlineNs) {
    bool answered = false;
    static const wl_callback_listener kDone = {
        [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback* done = wl_display_sync(m_display);
    wl_callback_add_listener(done, &kDone, &answered);
    // As wl_display_roundtrip, but each wait for the compositor ends at the deadline.
    while (!answered && ok()) {
        while (wl_display_prepare_read(m_display) != 0) {
            wl_display_dispatch_pending(m_display);
        }
        if (answered) {
            wl_display_cancel_read(m_display);
            break;
        }
        wl_display_flush(m_display);
        const std::uint64_t now = monotonicNs();
        if (now >= deadlineNs) {
            wl_display_cancel_read(m_display);
            break;
        }
        const std::uint64_t left = deadlineNs - now;
        const timespec wait{time_t(left / 1'000'000'000u), long(left % 1'000'000'000u)};
        pollfd fd{wl_display_get_fd(m_display), POLLIN, 0};
        if (ppoll(&fd, 1, &wait, nullptr) > 0) {
            wl_display_read_events(m_display);
        } else {
            wl_display_cancel_read(m_display);
        }
        wl_display_dispatch_pending(m_display);
    }
    // An answer that comes after this is dropped with the callback.
    wl_callback_destroy(done);
    return answered;
}

void WaylandDesktop::readEvents() {
    if (!ok()) {
        return;
    }
    while (wl_display_prepare_read(m_display) != 0) {
        wl_display_dispatch_pending(m_display);
    }
    flush();
    pollfd fd{wl_display_get_fd(m_display), POLLIN, 0};
    if (poll(&fd, 1, 0) > 0) {
        wl_display_read_events(m_display);
    } else {
        wl_display_cancel_read(m_display);
    }
    wl_display_dispatch_pending(m_display);
}

bool WaylandDesktop::connectionLost() {
    readEvents();
    return !ok();
}

int WaylandDesktop::connectionFd() const {
    return wl_display_get_fd(m_display);
}

std::uint32_t WaylandDesktop::timeMs() {
    return static_cast<std::uint32_t>(monotonicNs() / 1'000'000);
}

bool WaylandDesktop::moveTo(Point to) {
    // Layout changes (an output added, moved or scaled) arrive as events: take them first,
    // while batching once for every write.
    if (m_queued == 0) {
        readEvents();
    }
    const auto box = m_layout.bounds();
    if (!box) {
        return false;
    }
    const std::int32_t left = box->x, top = box->y;
    const std::int32_t right = box->x + box->width, bottom = box->y + box->height;
    const Point clamped{std::clamp(to.x, left, right - 1), std::clamp(to.y, top, bottom - 1)};
    // The compositor maps x / x_extent onto the layout's bounding box in floating point. A
    // whole pixel could come out a hair short of it, which on the left edge of a second output
    // is the first one's last pixel: aim at the first 256th inside the pixel instead.
    constexpr std::uint32_t kSub = 256;
    const auto width = std::uint32_t(right - left), height = std::uint32_t(bottom - top);
    zwlr_virtual_pointer_v1_motion_absolute(
        m_pointer, timeMs(), std::uint32_t(clamped.x - left) * kSub + 1,
        std::uint32_t(clamped.y - top) * kSub + 1, width * kSub, height * kSub);
    zwlr_virtual_pointer_v1_frame(m_pointer);
    sent();
    m_movedTo = clamped;
    return ok();
}

std::optional<Point> WaylandDesktop::pointerPosition() {
    return m_movedTo;
}

void WaylandDesktop::sendButton(std::uint32_t button, bool down, Key name) {
    if (down) {
        HeldInput::process().pressing(this, HeldInput::Device::Button, button, name);
    }
    zwlr_virtual_pointer_v1_button(
        m_pointer, timeMs(), button,
        down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(m_pointer);
    sent();
    if (!down) {
        HeldInput::process().released(this, HeldInput::Device::Button, button);
    }
}

bool WaylandDesktop::pressButton(MouseButton button) {
    sendButton(evdevButton(button), true,
               button == MouseButton::Left    ? vk::kLButton
               : button == MouseButton::Right ? vk::kRButton
                                              : vk::kMButton);
    return ok();
}

bool WaylandDesktop::releaseButton(MouseButton button) {
    sendButton(evdevButton(button), false);
    return ok();
}

bool WaylandDesktop::turnWheel(WheelAxis axis, std::int32_t notches, const StopCheck& stopped) {
    // Wayland's vertical axis grows towards the user; a script's notch turns away from them.
    const bool vertical = axis == WheelAxis::Vertical;
    const std::int32_t step = (notches < 0) == vertical ? 1 : -1;
    const std::uint32_t wlAxis =
        vertical ? WL_POINTER_AXIS_VERTICAL_SCROLL : WL_POINTER_AXIS_HORIZONTAL_SCROLL;
    const std::int64_t count = notches < 0 ? -std::int64_t{notches} : std::int64_t{notches};
    for (std::int64_t i = 0; i < count && ok(); ++i) {
        if (stopped && stopped()) {
            return false;
        }
        zwlr_virtual_pointer_v1_axis_source(m_pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
        // 15 is the distance of one notch that libinput reports for a wheel.
        zwlr_virtual_pointer_v1_axis_discrete(m_pointer, timeMs(), wlAxis,
                                              wl_fixed_from_int(15 * step), step);
        zwlr_virtual_pointer_v1_frame(m_pointer);
        sent();
    }
    return ok();
}

bool WaylandDesktop::uploadKeymap() {
    const std::string text = m_keymap.text();
    const int fd = memfd_create("dolvane-keymap", MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The size counts the closing NUL, which the compositor's XKB reader expects.
    const std::size_t size = text.size() + 1;
    bool written = ftruncate(fd, off_t(size)) == 0;
    std::size_t done = 0;
    while (written && done < size) {
        const ssize_t n = write(fd, text.c_str() + done, size - done);
        written = n > 0;
        done += written ? std::size_t(n) : 0;
    }
    if (written) {
        zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                       std::uint32_t(size));
    }
    close(fd);
    // A receiver starts a new keymap with no modifiers, forgetting a Shift held across the
    // change, and the compositor passes modifiers on only when they change: Mod3, which no key
    // of this keymap sets, goes on and off again around the modifiers that hold. That also
    // makes this keyboard the one in use, so the compositor hands the keymap on now, before
    // any key, and the roundtrip waits until it has.
    if (written) {
        zwp_virtual_keyboard_v1_modifiers(m_keyboard, m_modifiers | kUnusedModifierBit, 0, 0, 0);
        zwp_virtual_keyboard_v1_modifiers(m_keyboard, m_modifiers, 0, 0, 0);
    }
    m_keymapSent = written && roundtrip();
    // The receiver reads a keymap much more slowly than a key: the next key waits for a pause.
    m_sincePause = kKeysBetweenPauses;
    return m_keymapSent;
}

bool WaylandDesktop::sendKey(std::uint32_t code, bool down, Key name) {
    if (down) {
        HeldInput::process().pressing(this, HeldInput::Device::Key, code, name);
    }
    zwp_virtual_keyboard_v1_key(
        m_keyboard, timeMs(), code,
        down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    m_keymap.setHeld(code, down);
    if (!down) {
        HeldInput::process().released(this, HeldInput::Device::Key, code);
    }
    ++m_sincePause;
    updateModifiers();
    sent();
    return ok();
}

void WaylandDesktop::updateModifiers() {
    // A virtual keyboard's keys do not move the compositor's modifier state: the client
    // tells it, and the receiver applies Shift, Ctrl and Alt only from that.
    std::uint32_t modifiers = 0;
    for (const HeldInput::Entry& held : HeldInput::process().heldBy(this)) {
        if (held.device == HeldInput::Device::Key) {
            modifiers |= wayland::OwnKeymap::modifierBits(m_keymap.keysymAt(held.code));
        }
    }
    modifiers &= ~m_hiddenModifiers;
    if (modifiers != m_modifiers) {
        m_modifiers = modifiers;
        zwp_virtual_keyboard_v1_modifiers(m_keyboard, modifiers, 0, 0, 0);
    }
}

bool WaylandDesktop::holdKey(Key key) {
    const std::uint32_t keysym = x11::keysymForVirtualKey(key);
    if (keysym == 0) {
        return false;
    }
    bool changed = false;
    const auto code = m_keymap.codeFor(keysym, changed);
    if (!code || (changed && !uploadKeymap())) {
        return false;
    }
    return sendKey(*code, true, key);
}

bool WaylandDesktop::releaseKey(Key key) {
    if (const auto code = HeldInput::process().codeHeldAs(this, HeldInput::Device::Key, key)) {
        return sendKey(*code, false);
    }
    // Not held by this desktop, so no key of its keyboard is down for it.
    return x11::keysymForVirtualKey(key) != 0;
}

bool WaylandDesktop::typeKeys(const KeySequence& keys, const StopCheck& stopped) {
    const auto keysymOf = [](const KeyStroke& stroke) -> std::uint32_t {
        if (stroke.kind == KeyStroke::Kind::Char) {
            return xkb_utf32_to_keysym(stroke.ch);
        }
        return x11::keysymForVirtualKey(stroke.vk);
    };
    // Every key of the sequence in the keymap first, so a text is one upload, not one a
    // character.
    bool changed = false;
    for (const KeyStroke& stroke : keys) {
        if (const std::uint32_t keysym = keysymOf(stroke)) {
            m_keymap.codeFor(keysym, changed);
        }
    }
    if (changed && !uploadKeymap()) {
        return false;
    }
    bool whole = true;
    // The keys the sequence holds: those of the ledger without a name.
    const auto typedKeys = [this] {
        std::vector<std::uint32_t> keys;
        for (const HeldInput::Entry& held : HeldInput::process().heldBy(this)) {
            if (held.device == HeldInput::Device::Key && held.name == 0) {
                keys.push_back(held.code);
            }
        }
        return keys;
    };
    // The keys the sequence's own strokes hold down, held by name before or not: whether its
    // characters are shifted.
    std::vector<std::uint32_t> ownDown;
    for (const KeyStroke& stroke : keys) {
        // A connection that broke takes no more keys: the rest of a long text is not written
        // into the void.
        if ((stopped && stopped()) || !ok()) {
            whole = false;
            break;
        }
        const std::uint32_t keysym = keysymOf(stroke);
        changed = false;
        const auto code = keysym != 0 ? m_keymap.codeFor(keysym, changed) : std::nullopt;
        if (!code || (changed && !uploadKeymap())) {
            whole = false;
            continue;
        }
        paceKeys(stopped);
        switch (stroke.kind) {
            case KeyStroke::Kind::Char: {
                // A character arrives as written, as on X11: a Shift the script holds (按住)
                // does not make a capital of it; the sequence's own + does ("+a" is A). Other
                // held modifiers stay, for shortcuts, and named keys ({ENTER}) keep Shift too.
                const bool sequenceShift =
                    std::any_of(ownDown.begin(), ownDown.end(), [&](std::uint32_t down) {
                        return wayland::OwnKeymap::modifierBits(m_keymap.keysymAt(down)) &
                               kShiftBit;
                    });
                m_hiddenModifiers =
                    !sequenceShift && xkb_keysym_to_upper(keysym) != keysym ? kShiftBit : 0;
                updateModifiers();
                whole = sendKey(*code, true) && sendKey(*code, false) && whole;
                m_hiddenModifiers = 0;
                updateModifiers();
                break;
            }
            case KeyStroke::Kind::Down:
                whole = sendKey(*code, true) && whole;
                if (std::find(ownDown.begin(), ownDown.end(), *code) == ownDown.end()) {
                    ownDown.push_back(*code);
                }
                break;
            case KeyStroke::Kind::Up:
                whole = sendKey(*code, false) && whole;
                std::erase(ownDown, *code);
                break;
        }
    }
    // A key held through holdKey stays down, as it does on X11: it has a name.
    const auto pressed = typedKeys();
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) {
        sendKey(*it, false);
    }
    return whole && ok();
}

void WaylandDesktop::paceKeys(const StopCheck& stopped) {
    if (m_sincePause < kKeysBetweenPauses) {
        return;
    }
    m_sincePause = 0;
    // The compositor has passed the keys on once it answers; the receiver then has until the
    // pace's deadline to read them.
    roundtrip();
    const std::uint64_t due = m_lastPauseNs + kPauseEveryNs;
    if (!(stopped && stopped())) {
        sleepUntil(due);
    }
    m_lastPauseNs = std::max(due, monotonicNs());
}

KeyState WaylandDesktop::keyState(Key) {
    // Wayland tells a client the keys only of its own focused surfaces.
    return {};
}

std::uint64_t WaylandDesktop::nowNs() {
    return monotonicNs();
}

void WaylandDesktop::sleepUntil(std::uint64_t deadlineNs) {
    flush();
    // The guard's socket wakes the sleep when the guard dies: a new one must hold what the play
    // holds before the wait goes on.
    if (sleepUntilOrReadable(deadlineNs, m_guard.watchFd())) {
        m_guard.keepAlive();
    }
}

bool WaylandDesktop::tidyUp() {
    m_guard.keepAlive();
    return true;
}

void WaylandDesktop::releaseAll() {
    const bool ownDeadline = m_releaseDeadlineNs == 0;
    if (ownDeadline) {
        m_releaseDeadlineNs = monotonicNs() + std::uint64_t{kReleaseDeadlineMs} * 1'000'000u;
    }
    // Keys, then buttons, each the latest press first.
    const auto held = HeldInput::process().heldBy(this);
    for (const auto device : {HeldInput::Device::Key, HeldInput::Device::Button}) {
        for (auto it = held.rbegin(); it != held.rend(); ++it) {
            if (it->device != device) {
                continue;
            }
            if (device == HeldInput::Device::Key) {
                sendKey(it->code, false);
            } else {
                sendButton(it->code, false);
            }
        }
    }
    // Whatever looks next sees everything up, unless the compositor does not answer: then the
    // buttons are the guard's to let go of once this process ends, and the keys go with it.
    if (ok()) {
        roundtripWithin(m_releaseDeadlineNs);
    }
    if (ownDeadline) {
        m_releaseDeadlineNs = 0;
    }
}

}  // namespace dolvane
