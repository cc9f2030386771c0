#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "KeyWatch.h"

// Xlib's Display, forward-declared so this header needs no X11 header.
struct _XDisplay;

namespace dolvane {

// The key presses of an X server, from XInput2 raw key events on a connection of its own.
//
// Raw events reach every client that selects them on the root window, whichever window has
// the focus and also while another client grabs the keyboard, and the server sends them at
// once: nothing polls, an idle watch costs no wake-up, and a press is seen within a round trip.
// (A RECORD capture would see the same presses, but the server holds RECORD data back until
// something else makes it flush, which needs a timer that syncs every few milliseconds.)
//
// Not thread-safe. When the server goes away the watch falls quiet: the desktop's owner is
// the one that notices and says so.
class X11KeyWatch final : public KeyWatch {
  public:
    // Null, with `error` saying why, when the display cannot be opened or has no XInput 2.2.
    static std::unique_ptr<X11KeyWatch> open(const char* displayName, std::string& error);
    ~X11KeyWatch() override;
    X11KeyWatch(const X11KeyWatch&) = delete;
    X11KeyWatch& operator=(const X11KeyWatch&) = delete;

    std::vector<int> takePresses() override;
    int pollFd() const override;

  private:
    X11KeyWatch(_XDisplay* display, int xiOpcode);
    void readKeymap();
    bool isSyntheticDevice(int deviceId);

    _XDisplay* m_display;
    int m_xiOpcode;
    std::array<std::uint8_t, 256> m_virtualKey{};
    std::array<bool, 256> m_down{};
    // Per device id: 0 not yet asked, 1 a real device, 2 an XTEST device.
    std::array<std::uint8_t, 256> m_deviceKind{};
    bool m_lost = false;
};

}  // namespace dolvane
