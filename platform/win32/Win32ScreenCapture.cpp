#include "Win32ScreenCapture.h"

#include <algorithm>

#include "Win32Api.h"

namespace dolvane {

Win32ScreenCapture::Win32ScreenCapture() = default;

Win32ScreenCapture::~Win32ScreenCapture() {
    freeBuffer();
}

std::optional<Rect> Win32ScreenCapture::screenArea() {
    const Rect area{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                    GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    if (area.width <= 0 || area.height <= 0) {
        return std::nullopt;
    }
    return area;
}

void Win32ScreenCapture::freeBuffer() {
    if (m_memoryDc != nullptr) {
        SelectObject(static_cast<HDC>(m_memoryDc), static_cast<HGDIOBJ>(m_oldBitmap));
        DeleteDC(static_cast<HDC>(m_memoryDc));
    }
    if (m_bitmap != nullptr) {
        DeleteObject(static_cast<HGDIOBJ>(m_bitmap));
    }
    m_memoryDc = m_bitmap = m_oldBitmap = nullptr;
    m_bits = nullptr;
    m_width = m_height = 0;
}

bool Win32ScreenCapture::ensureBuffer(std::int32_t width, std::int32_t height) {
    if (m_bitmap != nullptr && width <= m_width && height <= m_height) {
        return true;
    }
    const std::int32_t newWidth = std::max(width, m_width);
    const std::int32_t newHeight = std::max(height, m_height);
    freeBuffer();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = newWidth;
    // Negative: rows top to bottom, as the rest of the program counts them.
    info.bmiHeader.biHeight = -newHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr) {
        return false;
    }
    HDC memoryDc = CreateCompatibleDC(nullptr);
    if (memoryDc == nullptr) {
        DeleteObject(bitmap);
        return false;
    }
    m_oldBitmap = SelectObject(memoryDc, bitmap);
    m_memoryDc = memoryDc;
    m_bitmap = bitmap;
    m_bits = static_cast<std::uint32_t*>(bits);
    m_width = newWidth;
    m_height = newHeight;
    return true;
}

std::optional<PixelView> Win32ScreenCapture::capture(Rect area) {
    if (area.width <= 0 || area.height <= 0 || !ensureBuffer(area.width, area.height)) {
        return std::nullopt;
    }
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) {
        return std::nullopt;
    }
    // CAPTUREBLT takes layered (translucent) windows too, as they are shown.
    const BOOL copied = BitBlt(static_cast<HDC>(m_memoryDc), 0, 0, area.width, area.height, screen,
                               area.x, area.y, SRCCOPY | CAPTUREBLT);
    ReleaseDC(nullptr, screen);
    if (!copied) {
        return std::nullopt;
    }
    // BitBlt may still be drawing into the section when it returns.
    GdiFlush();
    // A 32-bit DIB holds B, G, R and an unused byte: 0x..RRGGBB as a little-endian word.
    return PixelView{m_bits, area.width, area.height, m_width};
}

}  // namespace dolvane
