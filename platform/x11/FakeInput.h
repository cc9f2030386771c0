#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "InjectedInputLedger.h"

namespace dolvane::x11 {

// Every XTEST event of this program goes out through these, noted in the injected-input
// ledger, so that a recording leaves out what the program itself sent. Queued, not flushed.
// The last argument of XTestFake* is a delay in ms, not a time stamp: always CurrentTime.

inline void fakeKey(Display* display, unsigned keycode, bool press) {
    XTestFakeKeyEvent(display, keycode, press ? True : False, CurrentTime);
    InjectedInputLedger::instance().note(
        press ? InjectedInputLedger::Kind::KeyDown : InjectedInputLedger::Kind::KeyUp, keycode);
}

inline void fakeButton(Display* display, unsigned button, bool press) {
    XTestFakeButtonEvent(display, button, press ? True : False, CurrentTime);
    InjectedInputLedger::instance().note(
        press ? InjectedInputLedger::Kind::ButtonDown : InjectedInputLedger::Kind::ButtonUp,
        button);
}

// `x`, `y`: on the screen, within its size; the server reports the motion where it went.
inline bool fakeMotion(Display* display, int screen, int x, int y) {
    const bool sent = XTestFakeMotionEvent(display, screen, x, y, CurrentTime) != 0;
    if (sent) {
        InjectedInputLedger::instance().note(InjectedInputLedger::Kind::Motion, 0, x, y);
    }
    return sent;
}

}  // namespace dolvane::x11
