#pragma once

#include <cstdint>

#include "Win32Api.h"

namespace dolvane {

// What releaseHeldInput() let go of.
struct HeldInputRelease {
    int keys = 0;
    int buttons = 0;
    // False when Windows did not take every release in; `error` is GetLastError() then.
    bool sent = true;
    DWORD error = 0;
};

// Sends a release for every key and mouse button (left, right, middle, X1, X2) that the system
// reports down, whoever pressed it. Windows keeps an injected key down after its sender has
// ended until some release of it comes, and only the sender's own watcher knows what it held;
// this is the way out for everything else. A lock key's toggle stays as it is: only a press
// flips it.
HeldInputRelease releaseHeldInput();

}  // namespace dolvane
