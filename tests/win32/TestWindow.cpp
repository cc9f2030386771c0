#include "TestWindow.h"

#include <algorithm>
#include <string>

namespace dolvane::testing {

namespace {

constexpr wchar_t kClassName[] = L"DolvaneTestWindow";
constexpr int kLeft = 200;
constexpr int kTop = 150;
constexpr int kWidth = 400;
constexpr int kHeight = 300;

std::string at(HWND hwnd, LPARAM lParam) {
    POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    ClientToScreen(hwnd, &p);
    return std::to_string(p.x) + "," + std::to_string(p.y);
}

}  // namespace

TestWindow::TestWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &TestWindow::windowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = kClassName;
    RegisterClassW(&windowClass);
    m_hwnd =
        CreateWindowExW(WS_EX_TOPMOST, kClassName, L"Dolvane test", WS_POPUP | WS_VISIBLE, kLeft,
                        kTop, kWidth, kHeight, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    reset();
}

TestWindow::~TestWindow() {
    DestroyWindow(m_hwnd);
    pumpFor(0);
}

POINT TestWindow::point(int dx, int dy) const {
    return {kLeft + kWidth / 2 + dx, kTop + kHeight / 2 + dy};
}

void TestWindow::reset() {
    SetForegroundWindow(m_hwnd);
    SetFocus(m_hwnd);
    const POINT p = point();
    SetCursorPos(p.x, p.y);
    // Wine's X11 driver takes the modifier keys' state from the X server a little after a
    // focus change; a Ctrl pressed before that is forgotten.
    pumpFor(250);
    events.clear();
    text.clear();
}

bool TestWindow::pumpUntil(const std::function<bool()>& done, DWORD limitMs) {
    const DWORD start = GetTickCount();
    while (!done()) {
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= limitMs) {
            return false;
        }
        MsgWaitForMultipleObjectsEx(0, nullptr, std::min<DWORD>(limitMs - elapsed, 50), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

void TestWindow::pumpFor(DWORD ms) {
    const DWORD start = GetTickCount();
    pumpUntil([&] { return GetTickCount() - start >= ms; }, ms + 1);
}

LRESULT CALLBACK TestWindow::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        SetWindowLongPtrW(
            hwnd, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    }
    auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr) {
        switch (message) {
            case WM_LBUTTONDOWN:
                self->events.push_back("L down " + at(hwnd, lParam));
                break;
            case WM_LBUTTONUP:
                self->events.push_back("L up " + at(hwnd, lParam));
                break;
            case WM_RBUTTONDOWN:
                self->events.push_back("R down " + at(hwnd, lParam));
                break;
            case WM_RBUTTONUP:
                self->events.push_back("R up " + at(hwnd, lParam));
                break;
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN:
                self->events.push_back("key down " + std::to_string(wParam));
                break;
            case WM_KEYUP:
            case WM_SYSKEYUP:
                self->events.push_back("key up " + std::to_string(wParam));
                break;
            case WM_MOUSEWHEEL:
                self->events.push_back("wheel " + std::to_string(GET_WHEEL_DELTA_WPARAM(wParam)));
                break;
            case WM_MOUSEHWHEEL:
                self->events.push_back("hwheel " + std::to_string(GET_WHEEL_DELTA_WPARAM(wParam)));
                break;
            case WM_CHAR:
                self->text.push_back(static_cast<char16_t>(wParam));
                break;
            default:
                break;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace dolvane::testing
