#include "HeldKeys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>

#include "FakeInput.h"
#include "InjectedKeyLedger.h"
#include "InjectionGuard.h"

namespace dolvane::x11 {

void pressKey(Display* display, InjectionGuard& guard, unsigned keycode) {
    guard.keyPressed(keycode);
    fakeKey(display, keycode, true);
    InjectedKeyLedger::instance().notePress(keycode);
}

void HeldKeys::press(unsigned keycode) {
    pressKey(m_display, m_guard, keycode);
    if (!isHeld(keycode)) {
        m_keycodes.push_back(keycode);
    }
}

void HeldKeys::release(unsigned keycode) {
    fakeKey(m_display, keycode, false);
    std::erase(m_keycodes, keycode);
}

void HeldKeys::releaseAll() {
    while (!m_keycodes.empty()) {
        release(m_keycodes.back());
    }
}

bool HeldKeys::isHeld(unsigned keycode) const {
    return std::find(m_keycodes.begin(), m_keycodes.end(), keycode) != m_keycodes.end();
}

}  // namespace dolvane::x11
