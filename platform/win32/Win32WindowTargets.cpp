#include "Win32WindowTargets.h"

#include "Win32Api.h"

namespace dolvane {

namespace {

std::string utf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::wstring titleOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) {
        return {};
    }
    std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
    title.resize(static_cast<std::size_t>(GetWindowTextW(window, title.data(), length + 1)));
    return title;
}

// A window the user sees as one on the task bar: visible, not owned by another, not a tool
// window. A minimised one counts: it is shown again when activated.
bool isTopLevel(HWND window) {
    return IsWindowVisible(window) && GetWindow(window, GW_OWNER) == nullptr &&
           (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) == 0;
}

HWND handleOf(const TargetWindow& window) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window.id));
}

TargetWindow targetOf(HWND window, std::string title) {
    return {static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window)), std::move(title)};
}

}  // namespace

std::vector<TargetWindow> Win32WindowTargets::find(std::string_view titlePart) {
    struct Search {
        std::string_view part;
        std::vector<TargetWindow> found;
    } search{titlePart, {}};
    // EnumWindows goes from the top of the Z order down.
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            if (isTopLevel(window)) {
                std::string title = utf8(titleOf(window));
                if (!title.empty() && title.find(s.part) != std::string::npos) {
                    s.found.push_back(targetOf(window, std::move(title)));
                }
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool Win32WindowTargets::activate(const TargetWindow& target) {
    HWND window = handleOf(target);
    if (!IsWindow(window)) {
        return false;
    }
    if (IsIconic(window)) {
        ShowWindow(window, SW_RESTORE);
    }
    BringWindowToTop(window);
    SetForegroundWindow(window);
    return GetForegroundWindow() == window;
}

std::optional<Rect> Win32WindowTargets::clientArea(const TargetWindow& target) {
    HWND window = handleOf(target);
    RECT client{};
    POINT corner{0, 0};
    if (!IsWindow(window) || !GetClientRect(window, &client) || !ClientToScreen(window, &corner)) {
        return std::nullopt;
    }
    return Rect{corner.x, corner.y, client.right - client.left, client.bottom - client.top};
}

std::optional<TargetWindow> Win32WindowTargets::windowAt(Point point) {
    HWND under = WindowFromPoint(POINT{point.x, point.y});
    if (under == nullptr) {
        return std::nullopt;
    }
    HWND root = GetAncestor(under, GA_ROOT);
    if (root == nullptr || root == GetDesktopWindow() || root == GetShellWindow()) {
        return std::nullopt;
    }
    return targetOf(root, utf8(titleOf(root)));
}

}  // namespace dolvane
