#pragma once

#include <cstdint>

namespace dolvane {

// The words the program and its desktops share for input, whatever system is underneath.

// A place on the desktop, in pixels: the origin is the top left of the primary screen, so a
// screen left of it or above it has negative coordinates.
struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point&) const = default;
};

enum class MouseButton : std::uint8_t { Left, Right, Middle };

// A wheel notch turns positive away from the user (Vertical) or to the right (Horizontal).
enum class WheelAxis : std::uint8_t { Vertical, Horizontal };

// A key by its number in scripts, in the keystroke syntax's names and in the Windows hook's
// records: the Windows virtual-key codes of VirtualKeys.h. Each back-end maps them to its own
// key codes.
using Key = std::uint8_t;

// A key or button as the user holds it.
struct KeyState {
    bool down = false;
    // Went down since the previous look at this key, even if it is up again now (a tap between
    // two looks). Only a back-end that keeps such a bit (Windows) sets it.
    bool pressedSinceLastLook = false;
};

}  // namespace dolvane
