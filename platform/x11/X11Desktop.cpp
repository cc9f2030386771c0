#include "X11Desktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>

#include "KeyTable.h"
#include "VirtualKeys.h"

namespace dolvane {

namespace {

std::uint64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1'000'000'000u + std::uint64_t(ts.tv_nsec);
}

// Sleeps until `deadlineNs` of CLOCK_MONOTONIC, across signals: the keymap hold must not be
// cut short or the receiver reads the restored keymap.
void sleepUntil(std::uint64_t deadlineNs) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadlineNs / 1'000'000'000u);
    ts.tv_nsec = static_cast<long>(deadlineNs % 1'000'000'000u);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// Catches the X errors of one display for a while. Xlib's default handler ends the process,
// and a failed keymap change must not. The handler is process-wide, so errors of other
// displays go on to the handler that was installed before.
class ErrorTrap {
  public:
    explicit ErrorTrap(Display* display) : m_display(display) {
        XSync(m_display, False);
        s_display = m_display;
        s_errors = 0;
        m_previous = XSetErrorHandler(&ErrorTrap::handle);
        s_previous = m_previous;
    }
    ~ErrorTrap() {
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
        s_display = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Errors of the requests sent so far; waits for the server to answer them.
    int errors() {
        XSync(m_display, False);
        return s_errors;
    }

  private:
    static int handle(Display* display, XErrorEvent* event) {
        if (display == s_display) {
            ++s_errors;
            return 0;
        }
        return s_previous ? s_previous(display, event) : 0;
    }

    Display* m_display;
    XErrorHandler m_previous = nullptr;
    static inline Display* s_display = nullptr;
    static inline int s_errors = 0;
    static inline XErrorHandler s_previous = nullptr;
};

// The core keyboard mapping: keycode -> keysyms by column (column 0: group 1 unshifted).
struct Keymap {
    int minCode = 0;
    int maxCode = -1;
    int perCode = 0;
    std::vector<KeySym> syms;

    bool load(Display* display) {
        XDisplayKeycodes(display, &minCode, &maxCode);
        int per = 0;
        KeySym* raw = XGetKeyboardMapping(display, static_cast<KeyCode>(minCode),
                                          maxCode - minCode + 1, &per);
        if (raw == nullptr) {
            return false;
        }
        perCode = per;
        syms.assign(raw, raw + std::size_t(maxCode - minCode + 1) * std::size_t(per));
        XFree(raw);
        return true;
    }
    KeySym at(int code, int column) const {
        if (code < minCode || code > maxCode || column >= perCode) {
            return NoSymbol;
        }
        return syms[std::size_t(code - minCode) * std::size_t(perCode) + std::size_t(column)];
    }
    const KeySym* row(int code) const {
        return &syms[std::size_t(code - minCode) * std::size_t(perCode)];
    }
    bool empty(int code) const {
        const KeySym* r = row(code);
        return std::all_of(r, r + perCode, [](KeySym s) { return s == NoSymbol; });
    }
    // The key that types `keysym` with no modifier held: the keysym in column 0.
    std::optional<int> unshiftedKey(KeySym keysym) const {
        for (int code = minCode; code <= maxCode; ++code) {
            if (at(code, 0) == keysym) {
                return code;
            }
        }
        return std::nullopt;
    }
};

// The keysym that types `ch` once bound: Latin-1 printable characters have their own
// keysyms (0x20-0x7E, 0xA0-0xFF), everything else is 0x1000000 + code point.
std::optional<KeySym> keysymForCharacter(char32_t ch) {
    if (ch == 0 || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
        return std::nullopt;
    }
    if ((ch >= 0x20 && ch <= 0x7E) || (ch >= 0xA0 && ch <= 0xFF)) {
        return KeySym(ch);
    }
    return KeySym(0x1000000 + ch);
}

bool keyBitSet(const char keys[32], int code) {
    return code >= 0 && code < 256 && (keys[code / 8] >> (code % 8)) & 1;
}

}  // namespace

// Types one KeySequence: plans which keycode each stroke uses and which spare keycodes carry
// which keysyms in which batch, then sends; its destructor releases what the call left down
// and restores the keymap, on every path out of sendKeys.
class X11Desktop::KeyTyper {
  public:
    explicit KeyTyper(X11Desktop& desktop) : m_desktop(desktop), m_display(desktop.m_display) {}
    ~KeyTyper() { finish(); }
    KeyTyper(const KeyTyper&) = delete;
    KeyTyper& operator=(const KeyTyper&) = delete;

    bool type(const KeySequence& keys);

  private:
    enum class Action { Press, Release, Tap, Skip };
    struct Step {
        Action action = Action::Skip;
        unsigned keycode = 0;  // a key of the keymap, when slot < 0
        int slot = -1;         // a spare keycode, bound for this step's batch
        std::size_t batch = 0;
    };
    struct Batch {
        std::vector<std::pair<int, KeySym>> bindings;  // slot -> keysym, changed by this batch
        std::size_t lastUse = 0;                       // the last step that uses a spare
        bool failed = false;
    };

    void findSpareKeycodes();
    int assignSlot(KeySym keysym);
    void plan(const KeySequence& keys);
    bool applyBatch(Batch& batch);
    void finish() noexcept;
    void waitOutHold();
    // Sets keycodes to rows of `perCode` keysyms, one request per run of neighbouring codes.
    void changeMapping(std::vector<std::pair<unsigned, std::vector<KeySym>>> rows, int perCode);

    X11Desktop& m_desktop;
    Display* m_display;
    Keymap m_keymap;
    std::vector<unsigned> m_spare;     // usable spare keycodes, slot -> keycode
    std::vector<KeySym> m_slotKeysym;  // planning: what each slot holds in this batch
    std::vector<int> m_slotPins;       // planning: held keys using each slot
    std::vector<Step> m_steps;
    std::vector<Batch> m_batches;
    std::map<unsigned, std::vector<KeySym>> m_touched;  // keycode -> its row before the call
    std::optional<std::uint64_t> m_lastSpareUseNs;
    bool m_ok = true;
    bool m_finished = false;
};

void X11Desktop::KeyTyper::findSpareKeycodes() {
    char down[32] = {};
    XQueryKeymap(m_display, down);
    std::vector<bool> modifier(256, false);
    if (XModifierKeymap* mods = XGetModifierMapping(m_display)) {
        for (int i = 0; i < 8 * mods->max_keypermod; ++i) {
            modifier[mods->modifiermap[i]] = true;
        }
        XFreeModifiermap(mods);
    }
    std::vector<unsigned> codes;
    for (int code = m_keymap.minCode; code <= m_keymap.maxCode; ++code) {
        if (m_keymap.empty(code) && !modifier[std::size_t(code)] && !keyBitSet(down, code)) {
            codes.push_back(unsigned(code));
        }
    }
    // Each XChangeKeyboardMapping covers one run of neighbouring keycodes and every one makes
    // all clients reload their keymap, so the longest runs are used first.
    auto runLength = [&](std::size_t i) {
        std::size_t start = i, end = i;
        while (start > 0 && codes[start - 1] + 1 == codes[start])
            --start;
        while (end + 1 < codes.size() && codes[end] + 1 == codes[end + 1])
            ++end;
        return end - start + 1;
    };
    std::vector<std::pair<std::size_t, unsigned>> ranked;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        ranked.emplace_back(runLength(i), codes[i]);
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& r : ranked) {
        if (m_spare.size() >= m_desktop.m_options.maxSpareKeycodes) {
            break;
        }
        m_spare.push_back(r.second);
    }
    m_slotKeysym.assign(m_spare.size(), NoSymbol);
    m_slotPins.assign(m_spare.size(), 0);
}

int X11Desktop::KeyTyper::assignSlot(KeySym keysym) {
    if (m_batches.empty()) {
        // Only a sequence that needs them pays the round trips of looking for spare keys.
        findSpareKeycodes();
        m_batches.emplace_back();
    }
    for (std::size_t s = 0; s < m_slotKeysym.size(); ++s) {
        if (m_slotKeysym[s] == keysym) {
            return int(s);
        }
    }
    auto take = [&]() -> int {
        for (std::size_t s = 0; s < m_slotKeysym.size(); ++s) {
            if (m_slotKeysym[s] == NoSymbol) {
                m_slotKeysym[s] = keysym;
                m_batches.back().bindings.emplace_back(int(s), keysym);
                return int(s);
            }
        }
        return -1;
    };
    if (int slot = take(); slot >= 0) {
        return slot;
    }
    // All slots hold other keysyms: a new batch rebinds every slot no held key uses.
    if (std::all_of(m_slotPins.begin(), m_slotPins.end(), [](int n) { return n > 0; })) {
        return -1;
    }
    m_batches.emplace_back();
    for (std::size_t s = 0; s < m_slotKeysym.size(); ++s) {
        if (m_slotPins[s] == 0) {
            m_slotKeysym[s] = NoSymbol;
        }
    }
    return take();
}

void X11Desktop::KeyTyper::plan(const KeySequence& keys) {
    // Virtual keys this sequence holds down: where their press went, so the release goes to
    // the same keycode even when the keysym has moved meanwhile.
    std::map<std::uint8_t, Step> held;
    m_steps.reserve(keys.size());
    for (const KeyStroke& stroke : keys) {
        Step step;
        if (stroke.kind == KeyStroke::Kind::Up) {
            if (auto it = held.find(stroke.vk); it != held.end()) {
                step = it->second;
                step.action = Action::Release;
                if (step.slot >= 0) {
                    --m_slotPins[std::size_t(step.slot)];
                }
                held.erase(it);
            } else if (const auto keysym = x11::keysymForVirtualKey(stroke.vk)) {
                // Up of a key this call did not press: sent as is, the server drops it if the
                // key is not down.
                if (const auto code = m_keymap.unshiftedKey(keysym)) {
                    step.action = Action::Release;
                    step.keycode = unsigned(*code);
                }
            }
        } else {
            KeySym keysym = NoSymbol;
            bool character = stroke.kind == KeyStroke::Kind::Char;
            if (character) {
                keysym = keysymForCharacter(stroke.ch).value_or(NoSymbol);
            } else {
                keysym = x11::keysymForVirtualKey(stroke.vk);
            }
            if (keysym == NoSymbol) {
                m_ok = false;
                m_steps.push_back(step);
                continue;
            }
            const auto code = character ? std::nullopt : m_keymap.unshiftedKey(keysym);
            if (code) {
                step.keycode = unsigned(*code);
            } else {
                step.slot = assignSlot(keysym);
                if (step.slot < 0) {
                    m_ok = false;
                    m_steps.push_back(step);
                    continue;
                }
                step.batch = m_batches.size() - 1;
                m_batches.back().lastUse = m_steps.size();
            }
            step.action = character ? Action::Tap : Action::Press;
            // A second press of a held key is a repeat; it went to the same keycode above.
            if (!character && held.emplace(stroke.vk, step).second && step.slot >= 0) {
                ++m_slotPins[std::size_t(step.slot)];
            }
        }
        if (step.slot >= 0 && step.action == Action::Release) {
            step.batch = m_batches.size() - 1;
            m_batches.back().lastUse = m_steps.size();
        }
        m_steps.push_back(step);
    }
}

void X11Desktop::KeyTyper::changeMapping(std::vector<std::pair<unsigned, std::vector<KeySym>>> rows,
                                         int perCode) {
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t i = 0;
    while (i < rows.size()) {
        std::size_t end = i + 1;
        while (end < rows.size() && rows[end].first == rows[end - 1].first + 1) {
            ++end;
        }
        std::vector<KeySym> flat;
        for (std::size_t k = i; k < end; ++k) {
            flat.insert(flat.end(), rows[k].second.begin(), rows[k].second.end());
        }
        XChangeKeyboardMapping(m_display, int(rows[i].first), perCode, flat.data(), int(end - i));
        i = end;
    }
}

bool X11Desktop::KeyTyper::applyBatch(Batch& batch) {
    std::vector<std::pair<unsigned, std::vector<KeySym>>> rows;
    for (const auto& [slot, keysym] : batch.bindings) {
        const unsigned code = m_spare[std::size_t(slot)];
        if (!m_touched.count(code)) {
            const KeySym* row = m_keymap.row(int(code));
            m_touched.emplace(code, std::vector<KeySym>(row, row + m_keymap.perCode));
        }
        // The same keysym unshifted and shifted: a held Shift or Caps Lock does not change the
        // character, as a Unicode keystroke on Windows ignores them.
        rows.emplace_back(code, std::vector<KeySym>{keysym, keysym});
    }
    ErrorTrap trap(m_display);
    changeMapping(std::move(rows), 2);
    batch.failed = trap.errors() > 0;
    return !batch.failed;
}

void X11Desktop::KeyTyper::waitOutHold() {
    if (m_lastSpareUseNs) {
        sleepUntil(*m_lastSpareUseNs +
                   std::uint64_t(std::max(0, m_desktop.m_options.bindingHoldMs)) * 1'000'000u);
    }
}

bool X11Desktop::KeyTyper::type(const KeySequence& keys) {
    if (!m_keymap.load(m_display)) {
        return false;
    }
    plan(keys);

    std::optional<std::size_t> current;  // the batch whose bindings are in place
    for (std::size_t i = 0; i < m_steps.size(); ++i) {
        const Step& step = m_steps[i];
        if (step.action == Action::Skip) {
            continue;
        }
        unsigned code = step.keycode;
        if (step.slot >= 0) {
            if (!current || *current != step.batch) {
                // The receiver may still look up keys of the last batch: rebind only after
                // the hold.
                waitOutHold();
                current = step.batch;
                if (!applyBatch(m_batches[step.batch])) {
                    m_ok = false;
                }
            }
            if (m_batches[step.batch].failed) {
                if (step.action == Action::Release) {
                    // A press went out before; its release must too.
                    m_desktop.releaseKey(m_spare[std::size_t(step.slot)]);
                }
                continue;
            }
            code = m_spare[std::size_t(step.slot)];
        }
        switch (step.action) {
            case Action::Press:
                m_desktop.pressKey(code);
                break;
            case Action::Release:
                m_desktop.releaseKey(code);
                break;
            case Action::Tap:
                m_desktop.pressKey(code);
                m_desktop.releaseKey(code);
                break;
            case Action::Skip:
                break;
        }
        if (step.slot >= 0 && m_batches[step.batch].lastUse == i) {
            // The hold counts from when the server has taken the last key of the batch.
            XSync(m_display, False);
            m_lastSpareUseNs = monotonicNs();
        }
    }
    finish();
    return m_ok;
}

void X11Desktop::KeyTyper::finish() noexcept {
    if (m_finished) {
        return;
    }
    m_finished = true;
    try {
        const bool spareHeld =
            std::any_of(m_desktop.m_heldKeys.begin(), m_desktop.m_heldKeys.end(),
                        [&](unsigned code) { return m_touched.count(code) > 0; });
        m_desktop.releaseKeys();
        XSync(m_display, False);
        if (spareHeld) {
            m_lastSpareUseNs = monotonicNs();
        }
        if (!m_touched.empty()) {
            waitOutHold();
            std::vector<std::pair<unsigned, std::vector<KeySym>>> rows(m_touched.begin(),
                                                                       m_touched.end());
            ErrorTrap trap(m_display);
            changeMapping(std::move(rows), m_keymap.perCode);
            if (trap.errors() > 0) {
                m_ok = false;
            }
        }
    } catch (...) {
        // Only allocation can throw here; the keys went up first.
        m_ok = false;
    }
}

std::unique_ptr<X11Desktop> X11Desktop::open(const char* displayName, std::string& error,
                                             const X11DesktopOptions& options) {
    const char* name = (displayName != nullptr && *displayName != '\0') ? displayName : nullptr;
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        const char* shown = name != nullptr ? name : std::getenv("DISPLAY");
        if (shown == nullptr || *shown == '\0') {
            error = "cannot open the X display: DISPLAY is not set";
        } else {
            error = std::string("cannot open the X display \"") + shown + "\"";
        }
        return nullptr;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        error =
            std::string("the X display \"") + DisplayString(display) + "\" has no XTEST extension";
        XCloseDisplay(display);
        return nullptr;
    }
    // Another client's server grab must not stall the play.
    XTestGrabControl(display, True);
    return std::unique_ptr<X11Desktop>(new X11Desktop(display, options));
}

X11Desktop::X11Desktop(_XDisplay* display, const X11DesktopOptions& options)
    : m_display(display), m_options(options) {
    m_screen = DefaultScreen(m_display);
    m_root = RootWindow(m_display, m_screen);
}

X11Desktop::~X11Desktop() {
    try {
        releaseAll();
    } catch (...) {
    }
    XCloseDisplay(m_display);
}

bool X11Desktop::SetCursorPos(std::int32_t x, std::int32_t y) {
    // The server clamps to the screen, as Windows does.
    const bool sent = XTestFakeMotionEvent(m_display, m_screen, x, y, CurrentTime) != 0;
    XFlush(m_display);
    return sent;
}

bool X11Desktop::GetCursorPos(Point& point) {
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    // False when the pointer is on another screen of the display.
    if (!XQueryPointer(m_display, m_root, &root, &child, &rootX, &rootY, &winX, &winY, &mask)) {
        return false;
    }
    point = Point{rootX, rootY};
    return true;
}

void X11Desktop::mouse_event(std::uint32_t flags, std::int32_t, std::int32_t, std::uint32_t,
                             std::uintptr_t) {
    // In the order Windows applies them. X buttons: 1 left, 2 middle, 3 right.
    if (flags & kMouseLeftDown)
        pressButton(1);
    if (flags & kMouseLeftUp)
        releaseButton(1);
    if (flags & kMouseRightDown)
        pressButton(3);
    if (flags & kMouseRightUp)
        releaseButton(3);
    if (flags & kMouseMiddleDown)
        pressButton(2);
    if (flags & kMouseMiddleUp)
        releaseButton(2);
    XFlush(m_display);
}

std::int16_t X11Desktop::GetAsyncKeyState(int virtualKey) {
    constexpr std::int16_t kDown = std::numeric_limits<std::int16_t>::min();  // 0x8000
    drainEvents();
    if (virtualKey == vk::kLButton || virtualKey == vk::kRButton || virtualKey == vk::kMButton) {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned mask = 0;
        XQueryPointer(m_display, m_root, &root, &child, &rootX, &rootY, &winX, &winY, &mask);
        const unsigned bit = virtualKey == vk::kLButton   ? Button1Mask
                             : virtualKey == vk::kRButton ? Button3Mask
                                                          : Button2Mask;
        return (mask & bit) ? kDown : 0;
    }
    if (virtualKey <= 0 || virtualKey > 0xFF) {
        return 0;
    }
    char down[32] = {};
    XQueryKeymap(m_display, down);
    if (std::all_of(std::begin(down), std::end(down), [](char c) { return c == 0; })) {
        return 0;
    }
    // Read afresh: another client may have changed the keymap since the last poll.
    Keymap keymap;
    if (!keymap.load(m_display)) {
        return 0;
    }
    const auto vkCode = static_cast<std::uint8_t>(virtualKey);
    for (int code = keymap.minCode; code <= keymap.maxCode; ++code) {
        if (!keyBitSet(down, code)) {
            continue;
        }
        // The key's own keysym: column 0, or the first one it has (some keys of the XKB
        // modifier map have only column 1).
        KeySym keysym = NoSymbol;
        for (int column = 0; column < keymap.perCode && keysym == NoSymbol; ++column) {
            keysym = keymap.at(code, column);
        }
        if (x11::virtualKeyForKeysym(x11::Keysym(keysym)) == vkCode ||
            x11::sidedVirtualKeyForKeysym(x11::Keysym(keysym)) == vkCode) {
            return kDown;
        }
        // A keypad key is its digit with NumLock on (column 1), as VK_NUMPADn.
        const KeySym shifted = keymap.at(code, 1);
        if (IsKeypadKey(shifted) && x11::virtualKeyForKeysym(x11::Keysym(shifted)) == vkCode) {
            return kDown;
        }
    }
    return 0;
}

bool X11Desktop::sendKeys(const KeySequence& keys) {
    if (keys.empty()) {
        return true;
    }
    drainEvents();
    KeyTyper typer(*this);
    return typer.type(keys);
}

std::uint32_t X11Desktop::timeGetTime() {
    return static_cast<std::uint32_t>(monotonicNs() / 1'000'000u);
}

void X11Desktop::Sleep(std::int32_t ms) {
    XFlush(m_display);
    if (ms <= 0) {
        return;
    }
    timespec ts{};
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = long(ms % 1000) * 1'000'000L;
    // One call, not a loop on EINTR: a signal ends the sleep early on purpose.
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
}

void X11Desktop::releaseAll() {
    releaseKeys();
    while (!m_heldButtons.empty()) {
        releaseButton(m_heldButtons.back());
    }
    // Whoever polls the key state next, on any connection, sees everything up.
    XSync(m_display, False);
}

void X11Desktop::pressKey(unsigned keycode) {
    // The last argument of XTestFake* is a delay in ms, not a time stamp: always CurrentTime.
    XTestFakeKeyEvent(m_display, keycode, True, CurrentTime);
    if (std::find(m_heldKeys.begin(), m_heldKeys.end(), keycode) == m_heldKeys.end()) {
        m_heldKeys.push_back(keycode);
    }
}

void X11Desktop::releaseKey(unsigned keycode) {
    XTestFakeKeyEvent(m_display, keycode, False, CurrentTime);
    std::erase(m_heldKeys, keycode);
}

void X11Desktop::pressButton(unsigned button) {
    XTestFakeButtonEvent(m_display, button, True, CurrentTime);
    if (std::find(m_heldButtons.begin(), m_heldButtons.end(), button) == m_heldButtons.end()) {
        m_heldButtons.push_back(button);
    }
}

void X11Desktop::releaseButton(unsigned button) {
    XTestFakeButtonEvent(m_display, button, False, CurrentTime);
    std::erase(m_heldButtons, button);
}

void X11Desktop::releaseKeys() {
    while (!m_heldKeys.empty()) {
        releaseKey(m_heldKeys.back());
    }
}

void X11Desktop::drainEvents() {
    // Nothing selects events on this connection, but every client gets MappingNotify; read
    // them so the queue does not grow for ever.
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
        }
    }
}

}  // namespace dolvane
