#include "Win32Desktop.h"

#include "Win32Api.h"
// timeBeginPeriod; it needs <windows.h> before it.
#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "InjectedKeyLedger.h"
#include "VirtualKeys.h"
#include "Win32Input.h"

namespace dolvane {

namespace {

INPUT unicodeInput(char16_t unit, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wScan = unit;
    in.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
    return in;
}

}  // namespace

Win32Desktop::Win32Desktop() {
    // Waits and Sleep round up to the scheduler tick, 15.6 ms by default; a script's waits are
    // counted in 20 ms steps.
    timeBeginPeriod(1);
}

Win32Desktop::~Win32Desktop() {
    releaseAll();
    timeEndPeriod(1);
}

bool Win32Desktop::moveTo(Point to) {
    return ::SetCursorPos(to.x, to.y) != 0;
}

std::optional<Point> Win32Desktop::pointerPosition() {
    POINT p;
    if (!::GetCursorPos(&p)) {
        return std::nullopt;
    }
    return Point{p.x, p.y};
}

bool Win32Desktop::sendMouse(std::uint32_t flags, std::uint32_t data) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    in.mi.mouseData = data;
    return SendInput(1, &in, sizeof(INPUT)) == 1;
}

bool Win32Desktop::pressOrRelease(MouseButton button, bool up) {
    const DWORD down = button == MouseButton::Left    ? MOUSEEVENTF_LEFTDOWN
                       : button == MouseButton::Right ? MOUSEEVENTF_RIGHTDOWN
                                                      : MOUSEEVENTF_MIDDLEDOWN;
    if (!up) {
        m_guard.markButtons(m_heldButtons | down);
    }
    // Each *UP flag is the bit above its *DOWN flag.
    const bool sent = sendMouse(up ? down << 1 : down, 0);
    if (sent) {
        m_heldButtons = up ? m_heldButtons & ~down : m_heldButtons | down;
    }
    m_guard.markButtons(m_heldButtons);
    return sent;
}

bool Win32Desktop::pressButton(MouseButton button) {
    return pressOrRelease(button, false);
}

bool Win32Desktop::releaseButton(MouseButton button) {
    return pressOrRelease(button, true);
}

bool Win32Desktop::turnWheel(WheelAxis axis, std::int32_t notches, const StopCheck&) {
    const std::int64_t delta = std::int64_t{notches} * WHEEL_DELTA;
    if (delta < std::numeric_limits<std::int32_t>::min() ||
        delta > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    if (delta == 0) {
        return true;
    }
    // mouseData carries the signed distance in an unsigned field.
    return sendMouse(axis == WheelAxis::Vertical ? MOUSEEVENTF_WHEEL : MOUSEEVENTF_HWHEEL,
                     static_cast<std::uint32_t>(static_cast<std::int32_t>(delta)));
}

KeyState Win32Desktop::keyState(Key key) {
    const auto state = static_cast<std::uint16_t>(::GetAsyncKeyState(key));
    return {(state & 0x8000) != 0, (state & 1) != 0};
}

bool Win32Desktop::typeKeys(const KeySequence& keys, const StopCheck&) {
    std::vector<INPUT> inputs;
    inputs.reserve(keys.size() * 2);
    bool ok = true;
    // The layout of the window that gets the keys: each thread has its own.
    const HKL layout = GetKeyboardLayout(GetWindowThreadProcessId(GetForegroundWindow(), nullptr));
    // Shift, Ctrl and Alt as the sequence holds them so far.
    std::array<int, 3> held{};
    constexpr std::array<std::uint8_t, 3> kModifierKeys{vk::kShift, vk::kControl, vk::kMenu};
    auto modifierIndex = [](std::uint8_t key) -> int {
        switch (key) {
            case vk::kShift:
            case vk::kLShift:
            case vk::kRShift:
                return 0;
            case vk::kControl:
            case vk::kLControl:
            case vk::kRControl:
                return 1;
            case vk::kMenu:
            case vk::kLMenu:
            case vk::kRMenu:
                return 2;
            default:
                return -1;
        }
    };
    for (const KeyStroke& stroke : keys) {
        switch (stroke.kind) {
            case KeyStroke::Kind::Down:
            case KeyStroke::Kind::Up: {
                const bool up = stroke.kind == KeyStroke::Kind::Up;
                if (const int m = modifierIndex(stroke.vk); m >= 0) {
                    held[std::size_t(m)] += up ? (held[std::size_t(m)] > 0 ? -1 : 0) : 1;
                }
                inputs.push_back(keyInput(stroke.vk, up));
                break;
            }
            case KeyStroke::Kind::Char: {
                const char32_t c = stroke.ch;
                if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
                    ok = false;
                    break;
                }
                // The key of the active layout that types the character, with the Shift, Ctrl
                // and Alt it needs (Ctrl+Alt is AltGr): a program that reads keys, not
                // characters, sees a real keystroke.
                const SHORT scan = c <= 0xFFFF ? VkKeyScanExW(static_cast<WCHAR>(c), layout) : -1;
                const auto key = static_cast<std::uint8_t>(scan & 0xFF);
                const auto shifts = static_cast<unsigned>((scan >> 8) & 0xFF);
                // Shift states beyond Shift, Ctrl and Alt (Kana and the like), or Ctrl alone,
                // are no way to type a printable character: those go as Unicode.
                if (scan != -1 && key != 0xFF && (shifts & ~7u) == 0 && (shifts & 6u) != 2u) {
                    std::vector<std::uint8_t> pressed;
                    for (std::size_t m = 0; m < kModifierKeys.size(); ++m) {
                        if ((shifts & (1u << m)) && held[m] == 0) {
                            inputs.push_back(keyInput(kModifierKeys[m], false));
                            pressed.push_back(kModifierKeys[m]);
                        }
                    }
                    inputs.push_back(keyInput(key, false));
                    inputs.push_back(keyInput(key, true));
                    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) {
                        inputs.push_back(keyInput(*it, true));
                    }
                    break;
                }
                // No key of the layout types it: KEYEVENTF_UNICODE. A character beyond the BMP
                // goes as its two UTF-16 units; the receiving window gets two WM_CHARs and
                // joins them.
                std::array<char16_t, 2> units{static_cast<char16_t>(c), 0};
                std::size_t n = 1;
                if (c > 0xFFFF) {
                    units = {static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
                             static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
                    n = 2;
                }
                for (std::size_t i = 0; i < n; ++i) {
                    inputs.push_back(unicodeInput(units[i], false));
                    inputs.push_back(unicodeInput(units[i], true));
                }
                break;
            }
        }
    }
    // Every key the sequence presses is marked before it goes down; what is still held after
    // the release below stays marked.
    std::vector<std::uint8_t> pressedKeys;
    for (const INPUT& in : inputs) {
        const auto key = static_cast<std::uint8_t>(in.ki.wVk);
        if ((in.ki.dwFlags & (KEYEVENTF_UNICODE | KEYEVENTF_KEYUP)) == 0 &&
            std::find(pressedKeys.begin(), pressedKeys.end(), key) == pressedKeys.end()) {
            pressedKeys.push_back(key);
            m_guard.markKey(key, true);
        }
    }
    const UINT sent =
        inputs.empty() ? 0
                       : SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent != inputs.size()) {
        ok = false;
    }
    // Only what went in counts as held: SendInput inserts a prefix of the array or nothing.
    for (UINT i = 0; i < sent; ++i) {
        const KEYBDINPUT& k = inputs[i].ki;
        if (k.dwFlags & KEYEVENTF_UNICODE) {
            continue;
        }
        const auto key = static_cast<std::uint8_t>(k.wVk);
        const auto held = std::find(m_heldKeys.begin(), m_heldKeys.end(), key);
        if (k.dwFlags & KEYEVENTF_KEYUP) {
            if (held != m_heldKeys.end()) {
                m_heldKeys.erase(held);
            }
            continue;
        }
        // So the key watch can tell this press from the user's (a script typing {F9}).
        InjectedKeyLedger::instance().notePress(key);
        if (held == m_heldKeys.end()) {
            m_heldKeys.push_back(key);
        }
    }
    releaseKeys();
    for (const std::uint8_t key : pressedKeys) {
        markHeld(key);
    }
    return ok && m_heldKeys.empty();
}

std::uint64_t Win32Desktop::nowNs() {
    static const std::uint64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<std::uint64_t>(f.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    const auto ticks = static_cast<std::uint64_t>(counter.QuadPart);
    // In two parts, so the product cannot overflow.
    return ticks / frequency * 1'000'000'000u + ticks % frequency * 1'000'000'000u / frequency;
}

void Win32Desktop::sleepUntil(std::uint64_t deadlineNs) {
    const std::uint64_t now = nowNs();
    if (deadlineNs <= now) {
        return;
    }
    // Whole milliseconds, rounded up: a wait that ends before the deadline has the caller
    // come back for a slice of 0 ms, which is no sleep at all.
    const std::uint64_t ms = (deadlineNs - now + 999'999u) / 1'000'000u;
    const auto wait = static_cast<DWORD>(std::min<std::uint64_t>(ms, INFINITE - 1));
    if (m_wakeEvent != nullptr) {
        WaitForSingleObject(static_cast<HANDLE>(m_wakeEvent), wait);
    } else {
        ::Sleep(wait);
    }
}

bool Win32Desktop::tidyUp() {
    // Called at every wait of a play: a watcher that ended meanwhile is replaced before the
    // next press needs it.
    m_guard.keepAlive();
    return true;
}

void Win32Desktop::releaseKeys() {
    if (m_heldKeys.empty()) {
        return;
    }
    std::vector<INPUT> ups;
    for (auto it = m_heldKeys.rbegin(); it != m_heldKeys.rend(); ++it) {
        ups.push_back(keyInput(*it, true));
    }
    const UINT sent = SendInput(static_cast<UINT>(ups.size()), ups.data(), sizeof(INPUT));
    // Keys whose release the system refused stay on the list for the next try.
    const std::vector<std::uint8_t> released(
        m_heldKeys.end() - std::min<std::ptrdiff_t>(sent, std::ssize(m_heldKeys)),
        m_heldKeys.end());
    m_heldKeys.resize(m_heldKeys.size() - released.size());
    for (const std::uint8_t key : released) {
        markHeld(key);
    }
}

bool Win32Desktop::isHeld(std::uint8_t virtualKey) const {
    return std::find(m_heldKeys.begin(), m_heldKeys.end(), virtualKey) != m_heldKeys.end() ||
           std::find(m_keysHeldByName.begin(), m_keysHeldByName.end(), virtualKey) !=
               m_keysHeldByName.end();
}

bool Win32Desktop::sendKey(Key key, bool up) {
    if (!up) {
        m_guard.markKey(key, true);
    }
    INPUT in = keyInput(key, up);
    if (SendInput(1, &in, sizeof(INPUT)) != 1) {
        markHeld(key);
        return false;
    }
    if (!up) {
        // As typing does: a held {ESC} of a script is no Esc of the user's.
        InjectedKeyLedger::instance().notePress(key);
    }
    const auto held = std::find(m_keysHeldByName.begin(), m_keysHeldByName.end(), key);
    if (up && held != m_keysHeldByName.end()) {
        m_keysHeldByName.erase(held);
    } else if (!up && held == m_keysHeldByName.end()) {
        m_keysHeldByName.push_back(key);
    }
    markHeld(key);
    return true;
}

bool Win32Desktop::holdKey(Key key) {
    return sendKey(key, false);
}

bool Win32Desktop::releaseKey(Key key) {
    return sendKey(key, true);
}

void Win32Desktop::releaseAll() {
    releaseKeys();
    const std::vector<std::uint8_t> byName = std::move(m_keysHeldByName);
    m_keysHeldByName.clear();
    for (auto it = byName.rbegin(); it != byName.rend(); ++it) {
        INPUT in = keyInput(*it, true);
        SendInput(1, &in, sizeof(INPUT));
        markHeld(*it);
    }
    for (const DWORD down : kButtonDownFlags) {
        if (m_heldButtons & down) {
            sendMouse(down << 1, 0);
        }
    }
    m_heldButtons = 0;
    m_guard.markButtons(0);
}

void UsePhysicalPixels() {
    // Windows 10 1703 and later; looked up at run time so the program still starts on older
    // systems, which get system-wide awareness instead.
    using SetContext = BOOL(WINAPI*)(HANDLE);
    const auto setContext = reinterpret_cast<SetContext>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, spelled out: older SDK headers lack it.
    if (setContext != nullptr && setContext(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4)))) {
        return;
    }
    SetProcessDPIAware();
}

}  // namespace dolvane
