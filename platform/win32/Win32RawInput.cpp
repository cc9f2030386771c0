#include "Win32RawInput.h"

#include "Win32Api.h"

#include <algorithm>
#include <utility>

#include "InjectedKeyLedger.h"
#include "Win32InputSignal.h"
#include "Win32MessageWindow.h"

namespace dolvane {

namespace {

constexpr wchar_t kWindowClass[] = L"DolvaneRawInput";
// Raw input that a check took out of the queue is told of once the thread dispatches again.
constexpr UINT kNotifyMessage = WM_APP + 1;
constexpr UINT_PTR kCatchUpTimer = 1;
// The fast looks end after this many find the pointer where it was.
constexpr int kRestingLooks = 10;
// Autorepeat sends a held key's press again at least every second (the longest delay Windows
// offers, 1 s; X servers default to 660 ms). A press of a key still down after a longer gap
// is a new one: its release went to no window of this desktop (under Wine, a program outside
// it had the focus), and the user has pressed it again.
constexpr ULONGLONG kRepeatGapMs = 1500;

constexpr USHORT kGenericDesktopPage = 0x01;
constexpr USHORT kMouseUsage = 0x02;
constexpr USHORT kKeyboardUsage = 0x06;

class RawInputSource {
  public:
    explicit RawInputSource(std::vector<int> keys)
        : m_keys(std::move(keys)), m_down(m_keys.size(), false), m_lastPress(m_keys.size(), 0) {
        // A key held when the watch starts is no press, nor is its autorepeat.
        const ULONGLONG now = GetTickCount64();
        for (std::size_t i = 0; i < m_keys.size(); ++i) {
            m_down[i] = (GetAsyncKeyState(m_keys[i]) & 0x8000) != 0;
            m_lastPress[i] = now;
        }
        GetCursorPos(&m_lastSeen);
    }

    ~RawInputSource() {
        if (m_window == nullptr) {
            return;
        }
        KillTimer(m_window, kCatchUpTimer);
        if (m_registered) {
            RAWINPUTDEVICE devices[] = {
                {kGenericDesktopPage, kKeyboardUsage, RIDEV_REMOVE, nullptr},
                {kGenericDesktopPage, kMouseUsage, RIDEV_REMOVE, nullptr},
            };
            RegisterRawInputDevices(devices, 2, sizeof(RAWINPUTDEVICE));
        }
        destroyMessageWindow(m_window);
    }

    bool open(std::string& error) {
        m_window = createMessageWindow(kWindowClass, &RawInputSource::windowProc, this);
        if (m_window == nullptr) {
            error = "CreateWindowExW (raw input) failed: error " + std::to_string(GetLastError());
            return false;
        }
        // RIDEV_INPUTSINK: also while another program has the focus.
        RAWINPUTDEVICE devices[] = {
            {kGenericDesktopPage, kKeyboardUsage, RIDEV_INPUTSINK, m_window},
            {kGenericDesktopPage, kMouseUsage, RIDEV_INPUTSINK, m_window},
        };
        m_registered = RegisterRawInputDevices(devices, 2, sizeof(RAWINPUTDEVICE)) != FALSE;
        if (!m_registered) {
            error = "RegisterRawInputDevices failed: error " + std::to_string(GetLastError());
            return false;
        }
        return true;
    }

    std::vector<int> takePresses() {
        takeWaiting();
        std::vector<int> presses;
        presses.swap(m_presses);
        return presses;
    }

    bool takeMoves() {
        if (!m_catchingUp) {
            m_catchingUp = true;
            catchUpEvery(kCatchUpIntervalMs);
        }
        takeWaiting();
        return std::exchange(m_moved, false);
    }

    Win32InputSignal keySignal;
    Win32InputSignal pointerSignal;

  private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* source = messageWindowOwner<RawInputSource>(hwnd);
        if (source == nullptr) {
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
        switch (message) {
            case WM_INPUT: {
                source->onInput(reinterpret_cast<HRAWINPUT>(lParam));
                // The system frees the input's data here.
                const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
                source->tell();
                return result;
            }
            case kNotifyMessage:
                source->m_notifyPosted = false;
                source->tell();
                return 0;
            case WM_TIMER:
                if (wParam == kCatchUpTimer) {
                    source->lookWhereThePointerIs();
                }
                return 0;
            default:
                return DefWindowProcW(hwnd, message, wParam, lParam);
        }
    }

    void onInput(HRAWINPUT handle) {
        RAWINPUT input{};
        UINT size = sizeof(input);
        if (GetRawInputData(handle, RID_INPUT, &input, &size, sizeof(RAWINPUTHEADER)) ==
            static_cast<UINT>(-1)) {
            return;
        }
        if (input.header.dwType == RIM_TYPEMOUSE) {
            // Buttons and wheels too: the readout looks and finds the pointer where it was.
            m_moved = true;
            m_rawMouseSinceLook = true;
            return;
        }
        if (input.header.dwType != RIM_TYPEKEYBOARD) {
            return;
        }
        const RAWKEYBOARD& key = input.data.keyboard;
        const auto found = std::find(m_keys.begin(), m_keys.end(), static_cast<int>(key.VKey));
        if (found == m_keys.end()) {
            return;
        }
        const auto i = static_cast<std::size_t>(found - m_keys.begin());
        if (key.Flags & RI_KEY_BREAK) {
            m_down[i] = false;
            return;
        }
        const ULONGLONG now = GetTickCount64();
        const bool repeat = m_down[i] && now - m_lastPress[i] < kRepeatGapMs;
        m_down[i] = true;
        m_lastPress[i] = now;
        if (!repeat && !InjectedKeyLedger::instance().takePress(key.VKey)) {
            m_presses.push_back(*found);
        }
    }

    // Raises the signals of what waits to be taken; from inside takeWaiting() it is left to
    // the message posted once that is done, so no listener runs inside another's take.
    void tell() {
        if (m_taking > 0) {
            m_tellLater = true;
            return;
        }
        if (!m_presses.empty()) {
            keySignal.raise();
        }
        if (m_moved) {
            pointerSignal.raise();
        }
    }

    void takeWaiting() {
        ++m_taking;
        MSG msg;
        while (PeekMessageW(&msg, m_window, WM_INPUT, WM_INPUT, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
        --m_taking;
        if (m_taking == 0 && std::exchange(m_tellLater, false) && !m_notifyPosted) {
            m_notifyPosted = PostMessageW(m_window, kNotifyMessage, 0, 0) != FALSE;
        }
    }

    void catchUpEvery(UINT ms) {
        m_catchUpMs = ms;
        SetTimer(m_window, kCatchUpTimer, ms, nullptr);
    }

    void lookWhereThePointerIs() {
        POINT p;
        if (!GetCursorPos(&p)) {
            return;
        }
        const bool moved = p.x != m_lastSeen.x || p.y != m_lastSeen.y;
        const bool told = std::exchange(m_rawMouseSinceLook, false);
        m_lastSeen = p;
        if (moved) {
            // Also when raw input told of a move: the look it caused may have come before the
            // pointer got there (Wine reports a warp before the X server has made it).
            m_restingLooks = 0;
            m_moved = true;
            if (!told && m_catchUpMs != kCatchUpFastMs) {
                catchUpEvery(kCatchUpFastMs);
            }
            tell();
        } else if (m_catchUpMs == kCatchUpFastMs && !moved && ++m_restingLooks >= kRestingLooks) {
            catchUpEvery(kCatchUpIntervalMs);
        }
    }

    HWND m_window = nullptr;
    bool m_registered = false;
    std::vector<int> m_keys;
    std::vector<bool> m_down;
    std::vector<ULONGLONG> m_lastPress;  // GetTickCount64() of each key's last press or repeat
    std::vector<int> m_presses;
    bool m_moved = false;
    bool m_rawMouseSinceLook = false;
    int m_taking = 0;
    bool m_tellLater = false;
    bool m_notifyPosted = false;
    bool m_catchingUp = false;
    UINT m_catchUpMs = 0;
    int m_restingLooks = 0;
    POINT m_lastSeen{};
};

class RawKeyWatch final : public KeyWatch {
  public:
    explicit RawKeyWatch(std::shared_ptr<RawInputSource> source) : m_source(std::move(source)) {}
    std::vector<int> takePresses() override { return m_source->takePresses(); }
    int pollFd() const override { return m_source->keySignal.number(); }

  private:
    std::shared_ptr<RawInputSource> m_source;
};

class RawPointerWatch final : public PointerWatch {
  public:
    explicit RawPointerWatch(std::shared_ptr<RawInputSource> source)
        : m_source(std::move(source)) {}
    bool takeMoves() override { return m_source->takeMoves(); }
    int pollFd() const override { return m_source->pointerSignal.number(); }

  private:
    std::shared_ptr<RawInputSource> m_source;
};

}  // namespace

Win32RawInputWatches openRawInputWatches(std::vector<int> keys, std::string& error) {
    auto source = std::make_shared<RawInputSource>(std::move(keys));
    if (!source->open(error)) {
        return {};
    }
    return {std::make_unique<RawKeyWatch>(source), std::make_unique<RawPointerWatch>(source)};
}

}  // namespace dolvane
