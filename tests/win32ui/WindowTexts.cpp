// window-texts.exe: what a Windows program shows, for tests that drive it from outside Wine,
// where its controls are no X windows of their own and xdotool cannot read them.
//
//   window-texts.exe          the titles of the visible top-level windows, top of the Z-order
//                             first, one a line
//   window-texts.exe TITLE    the texts of every control of the topmost visible top-level window
//                             whose title begins with TITLE, one a line (a control's own line
//                             ends stay in it)
//
// Output is UTF-8. Exits with 1 when no window has that title.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

// WM_GETTEXT rather than GetWindowTextW: the latter reads no text of another process's
// controls.
std::wstring textOf(HWND window) {
    const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT got = SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()),
                                     reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(got));
    return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<HWND> windows;
    // EnumWindows goes from the top of the Z-order down.
    EnumWindows(
        [](HWND window, LPARAM list) -> BOOL {
            if (IsWindowVisible(window)) {
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    if (argc < 2) {
        for (HWND window : windows) {
            std::printf("%s\n", utf8(textOf(window)).c_str());
        }
        return 0;
    }
    for (HWND window : windows) {
        if (textOf(window).rfind(argv[1], 0) != 0) {
            continue;
        }
        std::vector<HWND> controls;
        EnumChildWindows(
            window,
            [](HWND control, LPARAM list) -> BOOL {
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(control);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&controls));
        for (HWND control : controls) {
            std::printf("%s\n", utf8(textOf(control)).c_str());
        }
        return 0;
    }
    return 1;
}
