#include "WindowPlayStopWin32.h"

#include <windows.h>

#include "PlayRegistryWin32.h"

namespace dolvane {

namespace {

constexpr UINT kStopAskedMessage = WM_APP + 1;
constexpr wchar_t kWindowClass[] = L"DolvanePlayStop";

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Win32WindowPlayStop*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == kStopAskedMessage && self != nullptr) {
        self->poll();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

Win32WindowPlayStop::Win32WindowPlayStop() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);  // a second one finds the class registered already
    m_window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               wc.hInstance, nullptr);
    SetWindowLongPtrW(static_cast<HWND>(m_window), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32WindowPlayStop::~Win32WindowPlayStop() {
    // First: no request comes once the registration is gone.
    m_registration.reset();
    SetWindowLongPtrW(static_cast<HWND>(m_window), GWLP_USERDATA, 0);
    DestroyWindow(static_cast<HWND>(m_window));
}

void Win32WindowPlayStop::setPlaying(bool playing) {
    if (playing && !m_registration) {
        // A request that came for an earlier play is not this one's.
        m_asked = false;
        m_registration = std::make_unique<Win32PlayRegistration>([this] {
            m_asked = true;
            PostMessageW(static_cast<HWND>(m_window), kStopAskedMessage, 0, 0);
        });
    } else if (!playing) {
        m_registration.reset();
    }
}

void Win32WindowPlayStop::poll() {
    // Only a play under way is stopped: a request that comes late finds none.
    if (m_asked.exchange(false) && m_registration && onStop) {
        onStop();
    }
}

}  // namespace dolvane
