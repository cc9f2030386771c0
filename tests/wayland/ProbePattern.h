#pragma once

// The picture `wlprobe --pattern` paints, for the picture waits: noise that no screen shows by
// chance, the same in the probe and in the tests that look for it.

#include <cstdint>

namespace dolvane::testing {

inline constexpr int kPatternSide = 32;

// The colour (0xRRGGBB) of the pattern's pixel (x, y).
inline std::uint32_t patternPixel(int x, int y) {
    std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u;
    h ^= h >> 13;
    h *= 2654435761u;
    return (h >> 8) & 0xFFFFFFu;
}

}  // namespace dolvane::testing
