#include "Win32Input.h"

#include "VirtualKeys.h"

namespace dolvane {

namespace {

// Keys of the grey block and the right-hand modifiers: without KEYEVENTF_EXTENDEDKEY Windows
// takes them for their numeric-keypad twins (an arrow becomes keypad 4 with Num Lock on).
bool isExtendedKey(std::uint8_t key) {
    switch (key) {
        case vk::kCancel:
        case vk::kPrior:
        case vk::kNext:
        case vk::kEnd:
        case vk::kHome:
        case vk::kLeft:
        case vk::kUp:
        case vk::kRight:
        case vk::kDown:
        case vk::kSnapshot:
        case vk::kInsert:
        case vk::kDelete:
        case vk::kLWin:
        case vk::kRWin:
        case vk::kApps:
        case vk::kDivide:
        case vk::kNumLock:
        case vk::kRControl:
        case vk::kRMenu:
            return true;
        default:
            return false;
    }
}

}  // namespace

INPUT keyInput(std::uint8_t key, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = key;
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (isExtendedKey(key) ? KEYEVENTF_EXTENDEDKEY : 0);
    return in;
}

}  // namespace dolvane
