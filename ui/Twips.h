#pragma once

#include <QRect>
#include <QWidget>
#include <cmath>

namespace dolvane {

// Places and sizes are designed in twips (1/1440 inch). They follow the screen's logical DPI,
// so at 96 dpi 15 twips make one pixel.
inline constexpr int kTwipsPerInch = 1440;

inline int twipsToPixels(int twips, int logicalDpi) {
    return static_cast<int>(std::lround(static_cast<double>(twips) * logicalDpi / kTwipsPerInch));
}

inline QRect twipsRect(const QWidget& reference, int left, int top, int width, int height) {
    const int dx = reference.logicalDpiX();
    const int dy = reference.logicalDpiY();
    return {twipsToPixels(left, dx), twipsToPixels(top, dy), twipsToPixels(width, dx),
            twipsToPixels(height, dy)};
}

}  // namespace dolvane
