#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KeyWatch.h"
#include "PointerWatch.h"

namespace dolvane {

// The hotkeys' presses and the pointer's moves of the whole desktop, whichever window has the
// focus, as raw input (WM_INPUT with RIDEV_INPUTSINK) to a message-only window of the calling
// thread: a program at rest sleeps until the user does something. Each watch's pollFd() is a
// Win32InputSignal's number, which the Windows event loop listens on.
//
// Raw input is posted like any message, so nothing of the desktop waits for this program, as
// it waits for the answer of a low-level hook while a play keeps the thread busy. A play's
// check between its lines, which dispatches nothing, still sees the presses: takePresses()
// takes the raw input that waits in the queue, and nothing else.
//
// Keys: each press of one of `keys` once; autorepeat, which comes as further presses, is none.
// Presses that this program's desktop sent (noted in the InjectedKeyLedger) are no presses.
//
// The pointer: raw input tells of device moves and of the moves Windows makes for them, not of
// another program's SetCursorPos; under Wine it tells of moves over Wine's own windows only,
// not over the rest of the X screen. For those the watch also looks where the pointer is every
// kCatchUpIntervalMs, and every kCatchUpFastMs once such a look finds a move raw input did not
// tell of, until the pointer rests.
//
// Both are null, with `error` saying why, when the system refuses the registration.
struct Win32RawInputWatches {
    std::unique_ptr<KeyWatch> keys;
    std::unique_ptr<PointerWatch> pointer;
};
Win32RawInputWatches openRawInputWatches(std::vector<int> keys, std::string& error);

inline constexpr unsigned kCatchUpIntervalMs = 100;
inline constexpr unsigned kCatchUpFastMs = 10;

}  // namespace dolvane
