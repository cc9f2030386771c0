#include "Win32HeldInput.h"

#include <vector>

#include "VirtualKeys.h"
#include "Win32Input.h"

namespace dolvane {

namespace {

bool isDown(int virtualKey) {
    return (GetAsyncKeyState(virtualKey) & 0x8000) != 0;
}

// The mouse buttons by virtual key, with the record that releases each.
struct ButtonUp {
    int virtualKey;
    DWORD flags;
    DWORD data;
};
constexpr ButtonUp kButtonUps[] = {
    {VK_LBUTTON, MOUSEEVENTF_LEFTUP, 0},      {VK_RBUTTON, MOUSEEVENTF_RIGHTUP, 0},
    {VK_MBUTTON, MOUSEEVENTF_MIDDLEUP, 0},    {VK_XBUTTON1, MOUSEEVENTF_XUP, XBUTTON1},
    {VK_XBUTTON2, MOUSEEVENTF_XUP, XBUTTON2},
};

bool isButton(int virtualKey) {
    for (const ButtonUp& button : kButtonUps) {
        if (button.virtualKey == virtualKey) {
            return true;
        }
    }
    return false;
}

// A Shift, Ctrl or Alt that is down is down both as itself and as its left or right key. The
// sided key is released, so a right Shift goes up as the right one and the window sees one
// release, not two; the plain key only when neither side is down.
bool isReleasedThroughItsSides(int virtualKey) {
    const auto either = [](int left, int right) { return isDown(left) || isDown(right); };
    switch (virtualKey) {
        case vk::kShift:
            return either(vk::kLShift, vk::kRShift);
        case vk::kControl:
            return either(vk::kLControl, vk::kRControl);
        case vk::kMenu:
            return either(vk::kLMenu, vk::kRMenu);
        default:
            return false;
    }
}

}  // namespace

HeldInputRelease releaseHeldInput() {
    HeldInputRelease result;
    std::vector<INPUT> releases;
    // 0 and 255 are no keys; VK_PACKET stands for a character typed as such, no key of its own.
    for (int key = 1; key < 255; ++key) {
        if (isButton(key) || key == VK_PACKET || !isDown(key) || isReleasedThroughItsSides(key)) {
            continue;
        }
        releases.push_back(keyInput(static_cast<std::uint8_t>(key), true));
        ++result.keys;
    }
    for (const ButtonUp& button : kButtonUps) {
        if (isDown(button.virtualKey)) {
            INPUT up{};
            up.type = INPUT_MOUSE;
            up.mi.dwFlags = button.flags;
            up.mi.mouseData = button.data;
            releases.push_back(up);
            ++result.buttons;
        }
    }
    // SendInput puts in a prefix of the array or none of it.
    if (!releases.empty() && SendInput(static_cast<UINT>(releases.size()), releases.data(),
                                       sizeof(INPUT)) != releases.size()) {
        result.sent = false;
        result.error = GetLastError();
    }
    return result;
}

}  // namespace dolvane
