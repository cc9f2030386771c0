#pragma once

#include <initializer_list>
#include <string>

// Xlib's Display, forward-declared so this header needs no X11 header.
struct _XDisplay;

namespace dolvane::x11 {

// A connection of its own that takes the raw input events `events` (XI_RawKeyPress,
// XI_RawMotion, ...) of every master device on the root window. Raw events reach every client
// that selects them, whichever window has the focus, from XInput 2.2 on also while another
// client grabs the device (2.0 withheld them), and the server sends them at once. Null, with
// `error` saying why, when the display cannot be opened or has no XInput 2.2. `opcode`: the
// extension's major opcode, which its events carry.
_XDisplay* openRawInput(const char* displayName, std::initializer_list<int> events, int& opcode,
                        std::string& error);

}  // namespace dolvane::x11
