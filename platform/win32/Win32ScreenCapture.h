#pragma once

#include <cstdint>
#include <optional>

#include "ScreenCapture.h"

namespace dolvane {

// The Windows screen, read with GDI: BitBlt from the screen's device context into a top-down
// 32-bit DIB section, only the rectangle asked for. Coordinates are physical pixels of the
// virtual screen (all monitors), as the desktop's are once the process is per-monitor DPI aware
// (UsePhysicalPixels()). Not thread-safe.
class Win32ScreenCapture final : public ScreenCapture {
  public:
    Win32ScreenCapture();
    ~Win32ScreenCapture() override;
    Win32ScreenCapture(const Win32ScreenCapture&) = delete;
    Win32ScreenCapture& operator=(const Win32ScreenCapture&) = delete;

    std::optional<Rect> screenArea() override;
    std::optional<PixelView> capture(Rect area) override;

  private:
    // The DIB section is kept while the rectangles fit in it: a wait looks at the same one
    // again and again.
    bool ensureBuffer(std::int32_t width, std::int32_t height);
    void freeBuffer();

    void* m_memoryDc = nullptr;  // HDC
    void* m_bitmap = nullptr;    // HBITMAP
    void* m_oldBitmap = nullptr;
    std::uint32_t* m_bits = nullptr;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
};

}  // namespace dolvane
