#include "Win32Desktop.h"

#include "Win32Api.h"
// timeBeginPeriod; it needs <windows.h> before it.
#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "HeldInput.h"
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
    HeldInput::process().setMirror(this, &m_guard);
}

Win32Desktop::~Win32Desktop() {
    releaseAll();
    HeldInput::process().forget(this);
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
    HeldInput& ledger = HeldInput::process();
    constexpr auto kButton = HeldInput::Device::Button;
    const bool wasHeld = ledger.isHeld(this, kButton, down);
    if (!up) {
        ledger.pressing(this, kButton, down,
                        button == MouseButton::Left    ? vk::kLButton
                        : button == MouseButton::Right ? vk::kRButton
                                                       : vk::kMButton);
    }
    // Each *UP flag is the bit above its *DOWN flag.
    const bool sent = sendMouse(up ? down << 1 : down, 0);
    // A press that did not go in holds nothing; a release that did not stays held.
    if (up ? sent : !sent && !wasHeld) {
        ledger.released(this, kButton, down);
    }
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
    // Every key the sequence presses is in the ledger before it goes down, held before or not.
    HeldInput& ledger = HeldInput::process();
    constexpr auto kKey = HeldInput::Device::Key;
    // Keys the sequence presses that were not held before it.
    std::array<bool, 256> newlyPressed{};
    for (const INPUT& in : inputs) {
        const auto key = static_cast<std::uint8_t>(in.ki.wVk);
        if ((in.ki.dwFlags & (KEYEVENTF_UNICODE | KEYEVENTF_KEYUP)) == 0) {
            if (!newlyPressed[key] && !ledger.isHeld(this, kKey, key)) {
                newlyPressed[key] = true;
            }
            ledger.pressing(this, kKey, key);
        }
    }
    const UINT sent =
        inputs.empty() ? 0
                       : SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent != inputs.size()) {
        ok = false;
    }
    // Only what went in counts: SendInput inserts a prefix of the array or nothing. A key is
    // down as its last event that went in left it, or as it was before when none did.
    std::array<std::int8_t, 256> lastSent;  // 1 down, 0 up, -1 none
    lastSent.fill(-1);
    for (UINT i = 0; i < sent; ++i) {
        const KEYBDINPUT& k = inputs[i].ki;
        if (k.dwFlags & KEYEVENTF_UNICODE) {
            continue;
        }
        const auto key = static_cast<std::uint8_t>(k.wVk);
        const bool down = (k.dwFlags & KEYEVENTF_KEYUP) == 0;
        lastSent[key] = down ? 1 : 0;
        if (down) {
            // So the key watch can tell this press from the user's (a script typing {F9}).
            InjectedKeyLedger::instance().notePress(key);
        }
    }
    for (const HeldInput::Entry& entry : ledger.heldBy(this)) {
        const auto key = static_cast<std::uint8_t>(entry.code);
        if (entry.device == kKey &&
            (lastSent[key] == 0 || (lastSent[key] < 0 && newlyPressed[key]))) {
            ledger.released(this, kKey, key);
        }
    }
    return releaseTypedKeys() && ok;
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

bool Win32Desktop::releaseTypedKeys() {
    HeldInput& ledger = HeldInput::process();
    constexpr auto kKey = HeldInput::Device::Key;
    std::vector<std::uint8_t> typed;  // the latest press first
    const auto held = ledger.heldBy(this);
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        if (it->device == kKey && it->name == 0) {
            typed.push_back(static_cast<std::uint8_t>(it->code));
        }
    }
    if (typed.empty()) {
        return true;
    }
    std::vector<INPUT> ups;
    for (const std::uint8_t key : typed) {
        ups.push_back(keyInput(key, true));
    }
    const UINT sent = SendInput(static_cast<UINT>(ups.size()), ups.data(), sizeof(INPUT));
    // Keys whose release the system refused stay held for the next try.
    for (UINT i = 0; i < sent && i < typed.size(); ++i) {
        ledger.released(this, kKey, typed[i]);
    }
    return sent == typed.size();
}

bool Win32Desktop::sendKey(Key key, bool up) {
    HeldInput& ledger = HeldInput::process();
    constexpr auto kKey = HeldInput::Device::Key;
    const bool wasHeld = ledger.isHeld(this, kKey, key);
    if (!up) {
        ledger.pressing(this, kKey, key, key);
    }
    INPUT in = keyInput(key, up);
    if (SendInput(1, &in, sizeof(INPUT)) != 1) {
        // A press that did not go in holds nothing; a release that did not stays held.
        if (!up && !wasHeld) {
            ledger.released(this, kKey, key);
        }
        return false;
    }
    if (up) {
        ledger.released(this, kKey, key);
    } else {
        // As typing does: a held {ESC} of a script is no Esc of the user's.
        InjectedKeyLedger::instance().notePress(key);
    }
    return true;
}

bool Win32Desktop::holdKey(Key key) {
    return sendKey(key, false);
}

bool Win32Desktop::releaseKey(Key key) {
    return sendKey(key, true);
}

void Win32Desktop::releaseAll() {
    releaseTypedKeys();
    // SendInput hands input to the system before it returns: no release here waits on anyone.
    // What the system refused is let go of in the ledger all the same, as nothing would retry.
    HeldInput& ledger = HeldInput::process();
    const auto held = ledger.heldBy(this);
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        if (it->device == HeldInput::Device::Key) {
            INPUT in = keyInput(static_cast<std::uint8_t>(it->code), true);
            SendInput(1, &in, sizeof(INPUT));
            ledger.released(this, it->device, it->code);
        }
    }
    for (const DWORD down : kButtonDownFlags) {
        if (ledger.isHeld(this, HeldInput::Device::Button, down)) {
            sendMouse(down << 1, 0);
            ledger.released(this, HeldInput::Device::Button, down);
        }
    }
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
