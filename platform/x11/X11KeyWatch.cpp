#include "X11KeyWatch.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstring>
#include <vector>

#include "InjectedKeyLedger.h"
#include "KeyTable.h"
#include "Keymap.h"
#include "QuietConnections.h"
#include "RawInput.h"

namespace dolvane {

std::unique_ptr<X11KeyWatch> X11KeyWatch::open(const char* displayName, std::string& error) {
    int opcode = 0;
    Display* display =
        x11::openRawInput(displayName, {XI_RawKeyPress, XI_RawKeyRelease}, opcode, error);
    if (display == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<X11KeyWatch>(new X11KeyWatch(display, opcode));
}

X11KeyWatch::X11KeyWatch(_XDisplay* display, int xiOpcode)
    : m_display(display), m_xiOpcode(xiOpcode) {
    x11::flagConnectionLoss(m_display, &m_lost);
    readKeymap();
}

X11KeyWatch::~X11KeyWatch() {
    XCloseDisplay(m_display);
    x11::forgetConnection(m_display);
}

int X11KeyWatch::pollFd() const {
    return ConnectionNumber(m_display);
}

void X11KeyWatch::readKeymap() {
    const x11::CoreKeymap keymap = x11::CoreKeymap::read(m_display);
    m_virtualKey.fill(0);
    for (int keycode = keymap.minKeycode(); keycode <= keymap.maxKeycode() && keycode < 256;
         ++keycode) {
        m_virtualKey[keycode] = x11::virtualKeyForKeysym(keymap.at(keycode, 0));
    }
}

bool X11KeyWatch::isSyntheticDevice(int deviceId) {
    if (deviceId < 0 || deviceId >= static_cast<int>(m_deviceKind.size())) {
        return true;
    }
    if (m_deviceKind[deviceId] == 0) {
        // The server names the slave devices that carry XTEST input "... XTEST ...".
        int count = 0;
        XIDeviceInfo* info = XIQueryDevice(m_display, deviceId, &count);
        const bool xtest = info && count > 0 && info->name && std::strstr(info->name, "XTEST");
        if (info) {
            XIFreeDeviceInfo(info);
        }
        m_deviceKind[deviceId] = xtest ? 2 : 1;
    }
    return m_deviceKind[deviceId] == 2;
}

std::vector<int> X11KeyWatch::takePresses() {
    std::vector<int> presses;
    while (!m_lost && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == MappingNotify) {
            if (event.xmapping.request == MappingKeyboard) {
                readKeymap();
            }
            continue;
        }
        XGenericEventCookie* cookie = &event.xcookie;
        if (event.type != GenericEvent || cookie->extension != m_xiOpcode ||
            !XGetEventData(m_display, cookie)) {
            continue;
        }
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        const int keycode = raw->detail;
        if (keycode > 0 && keycode < 256) {
            if (cookie->evtype == XI_RawKeyRelease) {
                m_down[keycode] = false;
            } else if (cookie->evtype == XI_RawKeyPress && !m_down[keycode]) {
                // A press of a key that is already down is autorepeat, not a new press.
                m_down[keycode] = true;
                const bool own =
                    isSyntheticDevice(raw->sourceid) &&
                    InjectedKeyLedger::instance().takePress(static_cast<unsigned>(keycode));
                if (!own && m_virtualKey[keycode] != 0) {
                    presses.push_back(m_virtualKey[keycode]);
                }
            }
        }
        XFreeEventData(m_display, cookie);
    }
    return presses;
}

}  // namespace dolvane
