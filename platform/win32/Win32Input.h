#pragma once

#include <array>
#include <cstdint>

#include "Win32Api.h"

namespace dolvane {

// A SendInput record that presses or releases the virtual key `key`, with its scan code, so
// programs that read scan codes (games, remote desktops) see the key too, and with
// KEYEVENTF_EXTENDEDKEY where the key has a numeric-keypad twin.
INPUT keyInput(std::uint8_t key, bool up);

// The MOUSEEVENTF_*DOWN flags of the buttons a play presses. Each *UP flag is the bit above its
// *DOWN flag.
inline constexpr std::array<DWORD, 3> kButtonDownFlags{MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_RIGHTDOWN,
                                                       MOUSEEVENTF_MIDDLEDOWN};

}  // namespace dolvane
