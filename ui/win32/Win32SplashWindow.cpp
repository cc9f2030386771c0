/*
 * Runs a timed splash window: the constructor creates a hidden layered popup and loads its two
 * pictures, and start() sizes and centres it on the primary monitor and starts the fade and
 * second-picture timers. Timer ticks arrive through windowProc and handle, and change the alpha,
 * the greeting colour and which pictures paint() draws. The second-picture tick starts the
 * hand-over timer, so the hand-over delay is counted from the second picture, not from start().
 * The hand-over runs the callback once, then destroys the window, and later calls find a null
 * handle.
 */
#include "Win32SplashWindow.h"

#include <ocidl.h>
#include <olectl.h>

#include <chrono>
#include <cmath>
#include <cstring>

namespace dolvane {

namespace {

constexpr wchar_t kWindowClass[] = L"DolvaneSplash";
constexpr int kTwipsPerInch = 1440;

// Rounds half away from zero: 1440 twips at 96 dpi give 96 px, 720 twips at 144 dpi give 72 px,
// and 7 twips at 96 dpi give 0.4667, so 0.
int twipsToPixels(int twips, UINT dpi) {
    return static_cast<int>(std::lround(static_cast<double>(twips) * dpi / kTwipsPerInch));
}

// Left and top are converted, and width and height are converted on their own, so each edge rounds
// independently of the box's position.
RECT twipsRect(const form::splash::Box& box, UINT dpi) {
    const int l = twipsToPixels(box.left, dpi);
    const int t = twipsToPixels(box.top, dpi);
    return {l, t, l + twipsToPixels(box.width, dpi), t + twipsToPixels(box.height, dpi)};
}

// A JPEG picture of the executable's resources, decoded by OLE.
IPicture* loadPicture(int resource) {
    HMODULE module = GetModuleHandleW(nullptr);
    // Returns null when the resource is absent; drawPicture then skips that picture.
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resource), MAKEINTRESOURCEW(10));
    if (found == nullptr) {
        return nullptr;
    }
    const DWORD size = SizeofResource(module, found);
    const void* data = LockResource(LoadResource(module, found));
    // CreateStreamOnHGlobal needs a global memory handle, so the locked resource bytes are copied
    // into one.
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    if (data == nullptr || copy == nullptr) {
        return nullptr;
    }
    std::memcpy(GlobalLock(copy), data, size);
    GlobalUnlock(copy);
    IStream* stream = nullptr;
    // TRUE hands `copy` to the stream, which frees it on release; GlobalFree runs only when no
    // stream was made.
    if (FAILED(CreateStreamOnHGlobal(copy, TRUE, &stream))) {
        GlobalFree(copy);
        return nullptr;
    }
    IPicture* picture = nullptr;
    // A failed decode leaves `picture` null, which the caller stores and drawPicture ignores.
    OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture,
                   reinterpret_cast<void**>(&picture));
    stream->Release();
    return picture;
}

void drawPicture(IPicture* picture, HDC dc, const RECT& box) {
    if (picture == nullptr) {
        return;
    }
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    picture->get_Width(&width);
    picture->get_Height(&height);
    // Stretched to fill the box; HIMETRIC counts upwards, hence the source from the bottom.
    picture->Render(dc, box.left, box.top, box.right - box.left, box.bottom - box.top, 0, height,
                    width, -height, nullptr);
}

}  // namespace

Win32SplashWindow::Win32SplashWindow(std::function<void()> handOver)
    : m_handOver(std::move(handOver)),
      m_random(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &Win32SplashWindow::windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);
    // No border, no title bar; a tool window has no task-bar button.
    m_window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_LAYERED, kWindowClass, L"Form1", WS_POPUP,
                               0, 0, 1, 1, nullptr, nullptr, wc.hInstance, this);
    m_firstPicture = loadPicture(kFirstPictureResource);
    m_secondPicture = loadPicture(kSecondPictureResource);
}

Win32SplashWindow::~Win32SplashWindow() {
    if (m_window != nullptr) {
        // Clearing the pointer first sends the destroy messages to DefWindowProcW instead of into
        // this object while it is being torn down.
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
    for (IPicture* picture : {m_firstPicture, m_secondPicture}) {
        if (picture != nullptr) {
            picture->Release();
        }
    }
    for (HFONT font : {m_greetingFont, m_captionFont}) {
        if (font != nullptr) {
            DeleteObject(font);
        }
    }
}

void Win32SplashWindow::start() {
    // GetDpiForWindow returns 0 for an invalid window; 96 is the fallback.
    const UINT dpi = GetDpiForWindow(m_window) != 0 ? GetDpiForWindow(m_window) : 96;
    const int width = twipsToPixels(form::splash::kWidth, dpi);
    const int height = twipsToPixels(form::splash::kHeight, dpi);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    // The whole monitor rectangle, task bar included, is what the window centres on: a 600 px wide
    // window on a 1920 px monitor starts 660 px from its left edge.
    const RECT& area = monitor.rcMonitor;
    // A negative height asks for the character height in pixels: 9 points at 96 dpi give
    // -MulDiv(9, 96, 72) = -12. The fonts are made here, not in the constructor, because they need
    // the DPI.
    m_greetingFont =
        CreateFontW(-MulDiv(form::splash::kGreetingPoints, static_cast<int>(dpi), 72), 0, 0, 0,
                    FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"宋体");
    m_captionFont = CreateFontW(-MulDiv(9, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE,
                                FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"宋体");
    // Fully transparent when it first shows.
    SetLayeredWindowAttributes(m_window, 0, 0, LWA_ALPHA);
    SetWindowPos(m_window, HWND_TOP, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, width, height,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
    // The fade timer also drives the colour changes and runs until the hand-over kills it.
    SetTimer(m_window, Timer4, form::splash::kFadeIntervalMs, nullptr);
    SetTimer(m_window, Timer2, form::splash::kSecondPictureMs, nullptr);
}

void Win32SplashWindow::stepAside() {
    if (m_window != nullptr) {
        ShowWindow(m_window, SW_HIDE);
    }
}

void Win32SplashWindow::onFadeTick() {
    // A new greeting colour at every tick.
    std::uniform_int_distribution<int> component(0, 255);
    m_greetingColour = RGB(component(m_random), component(m_random), component(m_random));
    // With a step of 6 the level goes 12, 18, … 252, then 258, which takes the branch below; the
    // BYTE cast only ever sees values under 255.
    if (m_alphaLevel < 255) {
        m_alphaLevel += form::splash::kAlphaStep;
    }
    if (m_alphaLevel >= 255) {
        // Opaque: an ordinary window from now on.
        const LONG_PTR style = GetWindowLongPtrW(m_window, GWL_EXSTYLE);
        if ((style & WS_EX_LAYERED) != 0) {
            // Dropping the layered style makes the window fully opaque without further alpha
            // calls, while the ticks keep recolouring the greeting.
            SetWindowLongPtrW(m_window, GWL_EXSTYLE, style & ~WS_EX_LAYERED);
        }
    } else {
        SetLayeredWindowAttributes(m_window, 0, static_cast<BYTE>(m_alphaLevel), LWA_ALPHA);
    }
    // FALSE: the background is not erased, and paint() draws over what is there.
    InvalidateRect(m_window, nullptr, FALSE);
}

void Win32SplashWindow::onSecondPictureTick() {
    // A one-shot timer: killing it at once keeps it from firing again.
    KillTimer(m_window, Timer2);
    m_secondShown = true;
    InvalidateRect(m_window, nullptr, FALSE);
    SetTimer(m_window, Timer3, form::splash::kHandOverMs, nullptr);
}

void Win32SplashWindow::onHandOverTick() {
    KillTimer(m_window, Timer3);
    KillTimer(m_window, Timer4);
    // Repeated calls after the first do nothing, so the callback and the destruction happen once.
    if (m_handedOver) {
        return;
    }
    m_handedOver = true;
    // The main window shows first; the splash goes once it is up.
    if (m_handOver) {
        m_handOver();
    }
    // Cleared before DestroyWindow, otherwise windowProc would write the dying handle back into
    // m_window during destruction.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    DestroyWindow(m_window);
    m_window = nullptr;
}

void Win32SplashWindow::paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_window, &ps);
    const UINT dpi = GetDpiForWindow(m_window) != 0 ? GetDpiForWindow(m_window) : 96;
    drawPicture(m_firstPicture, dc, twipsRect(form::splash::kFirstPicture, dpi));
    if (m_secondShown) {
        drawPicture(m_secondPicture, dc, twipsRect(form::splash::kSecondPicture, dpi));
    }
    SetBkMode(dc, TRANSPARENT);
    RECT greeting = twipsRect(form::splash::kGreetingBox, dpi);
    HGDIOBJ old = SelectObject(dc, m_greetingFont);
    SetTextColor(dc, m_greetingColour);
    // The text is UTF-16; -1 has DrawTextW measure it up to its terminating null.
    DrawTextW(dc, reinterpret_cast<const wchar_t*>(form::splash::kGreeting), -1, &greeting,
              DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    RECT caption = twipsRect(form::splash::kCaptionBox, dpi);
    SelectObject(dc, m_captionFont);
    SetTextColor(dc, RGB(form::splash::kCaptionRed, form::splash::kCaptionGreen,
                         form::splash::kCaptionBlue));
    DrawTextW(dc, reinterpret_cast<const wchar_t*>(form::splash::kCaption), -1, &caption,
              DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    // The original font goes back before EndPaint, so neither of ours stays selected in the
    // released DC.
    SelectObject(dc, old);
    EndPaint(m_window, &ps);
}

LRESULT CALLBACK Win32SplashWindow::windowProc(HWND hwnd, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    // Messages before WM_NCCREATE, and any after the pointer is cleared, find null here and take
    // the default path.
    auto* self = reinterpret_cast<Win32SplashWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    // Sets the handle during CreateWindowExW, before that call returns, so handlers running during
    // creation already have it.
    self->m_window = hwnd;
    return self->handle(message, wParam, lParam);
}

LRESULT Win32SplashWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            if (wParam == Timer4) {
                onFadeTick();
            } else if (wParam == Timer2) {
                onSecondPictureTick();
            } else if (wParam == Timer3) {
                onHandOverTick();
            }
            return 0;
        case WM_PAINT:
            paint();
            return 0;
        case WM_ERASEBKGND:
            // Reporting the background as erased keeps it from being filled with the black class
            // brush before each repaint.
            return 1;
        case WM_MOUSEACTIVATE:
            // It takes no input.
            return MA_NOACTIVATEANDEAT;
        default:
            break;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

}  // namespace dolvane
