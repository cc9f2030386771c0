#pragma once

#include <cstdint>
#include <span>

namespace dolvane::x11 {

// X keysyms are 29-bit values; kept as uint32 so this header needs no X11 header.
using Keysym = std::uint32_t;

// One pairing of the keysym <-> Windows virtual-key table. A virtual key may have several
// keysyms (both cases of a letter, both symbols of a US punctuation key, keypad variants);
// the first entry of a virtual key in the table is the keysym that types it.
struct KeyTableEntry {
    Keysym keysym;
    std::uint8_t vk;
};

// The whole table, in table order.
std::span<const KeyTableEntry> KeyTable();

// The keysym that types `vk` on a US keyboard with no modifier held; 0 when the table has
// none. Letters give the lower-case keysym; VK_SHIFT, VK_CONTROL and VK_MENU give the left key.
Keysym keysymForVirtualKey(std::uint8_t vk);

// The virtual key of a captured keysym; 0 when the table has none. Modifier keys give the
// generic VK_SHIFT / VK_CONTROL / VK_MENU, as WM_KEYDOWN reports them; keypad keys give the
// VK_NUMPADn of their digit, or the navigation key when the keysym is the NumLock-off one
// (XK_KP_Home -> VK_HOME), as Windows does.
std::uint8_t virtualKeyForKeysym(Keysym keysym);

// As virtualKeyForKeysym, but the left/right modifier keys give VK_LSHIFT, VK_RSHIFT,
// VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU.
std::uint8_t sidedVirtualKeyForKeysym(Keysym keysym);

}  // namespace dolvane::x11
