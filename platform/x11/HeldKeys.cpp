#include "HeldKeys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "FakeInput.h"
#include "InjectedKeyLedger.h"

namespace dolvane::x11 {

namespace {

constexpr auto kKey = HeldInput::Device::Key;

}  // namespace

void HeldKeys::press(unsigned keycode, Key name) {
    HeldInput::process().pressing(m_owner, kKey, keycode, name);
    fakeKey(m_display, keycode, true);
    InjectedKeyLedger::instance().notePress(keycode);
}

void HeldKeys::release(unsigned keycode) {
    fakeKey(m_display, keycode, false);
    HeldInput::process().released(m_owner, kKey, keycode);
}

void HeldKeys::releaseTyped() {
    const auto held = HeldInput::process().heldBy(m_owner);
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        if (it->device == kKey && it->name == 0) {
            release(it->code);
        }
    }
}

bool HeldKeys::isHeld(unsigned keycode) const {
    return HeldInput::process().isHeld(m_owner, kKey, keycode);
}

std::optional<unsigned> HeldKeys::heldAs(Key name) const {
    return HeldInput::process().codeHeldAs(m_owner, kKey, name);
}

}  // namespace dolvane::x11
