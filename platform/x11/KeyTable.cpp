#include "KeyTable.h"

#include <X11/keysym.h>

#include <array>

#include "VirtualKeys.h"

namespace dolvane::x11 {

namespace {

// VK_CLEAR: numpad 5 with NumLock off. VirtualKeys.h does not name it.
constexpr std::uint8_t kClear = 0x0C;

constexpr KeyTableEntry e(Keysym keysym, std::uint8_t vk) {
    return {keysym, vk};
}

// The first entry of a virtual key is the keysym that types it; later entries of the same
// virtual key only serve the keysym -> virtual-key direction. For a keysym, the first entry
// wins, so the generic modifier keys come before the sided ones.
// clang-format off
constexpr auto kTable = std::to_array<KeyTableEntry>({
    // Keys that type text on a US keyboard.
    e(XK_a, 'A'), e(XK_A, 'A'), e(XK_b, 'B'), e(XK_B, 'B'), e(XK_c, 'C'), e(XK_C, 'C'),
    e(XK_d, 'D'), e(XK_D, 'D'), e(XK_e, 'E'), e(XK_E, 'E'), e(XK_f, 'F'), e(XK_F, 'F'),
    e(XK_g, 'G'), e(XK_G, 'G'), e(XK_h, 'H'), e(XK_H, 'H'), e(XK_i, 'I'), e(XK_I, 'I'),
    e(XK_j, 'J'), e(XK_J, 'J'), e(XK_k, 'K'), e(XK_K, 'K'), e(XK_l, 'L'), e(XK_L, 'L'),
    e(XK_m, 'M'), e(XK_M, 'M'), e(XK_n, 'N'), e(XK_N, 'N'), e(XK_o, 'O'), e(XK_O, 'O'),
    e(XK_p, 'P'), e(XK_P, 'P'), e(XK_q, 'Q'), e(XK_Q, 'Q'), e(XK_r, 'R'), e(XK_R, 'R'),
    e(XK_s, 'S'), e(XK_S, 'S'), e(XK_t, 'T'), e(XK_T, 'T'), e(XK_u, 'U'), e(XK_U, 'U'),
    e(XK_v, 'V'), e(XK_V, 'V'), e(XK_w, 'W'), e(XK_W, 'W'), e(XK_x, 'X'), e(XK_X, 'X'),
    e(XK_y, 'Y'), e(XK_Y, 'Y'), e(XK_z, 'Z'), e(XK_Z, 'Z'),
    e(XK_0, '0'), e(XK_parenright, '0'), e(XK_1, '1'), e(XK_exclam, '1'),
    e(XK_2, '2'), e(XK_at, '2'), e(XK_3, '3'), e(XK_numbersign, '3'),
    e(XK_4, '4'), e(XK_dollar, '4'), e(XK_5, '5'), e(XK_percent, '5'),
    e(XK_6, '6'), e(XK_asciicircum, '6'), e(XK_7, '7'), e(XK_ampersand, '7'),
    e(XK_8, '8'), e(XK_asterisk, '8'), e(XK_9, '9'), e(XK_parenleft, '9'),
    e(XK_space, vk::kSpace),
    e(XK_semicolon, vk::kOem1), e(XK_colon, vk::kOem1),
    e(XK_equal, vk::kOemPlus), e(XK_plus, vk::kOemPlus),
    e(XK_comma, vk::kOemComma), e(XK_less, vk::kOemComma),
    e(XK_minus, vk::kOemMinus), e(XK_underscore, vk::kOemMinus),
    e(XK_period, vk::kOemPeriod), e(XK_greater, vk::kOemPeriod),
    e(XK_slash, vk::kOem2), e(XK_question, vk::kOem2),
    e(XK_grave, vk::kOem3), e(XK_asciitilde, vk::kOem3),
    e(XK_bracketleft, vk::kOem4), e(XK_braceleft, vk::kOem4),
    e(XK_backslash, vk::kOem5), e(XK_bar, vk::kOem5),
    e(XK_bracketright, vk::kOem6), e(XK_braceright, vk::kOem6),
    e(XK_apostrophe, vk::kOem7), e(XK_quotedbl, vk::kOem7),
    // The extra key of 102-key boards types < and > too; those keysyms read back as the comma
    // and period keys above, which is what a US layout types them with.
    e(XK_less, vk::kOem102),

    // Editing and navigation.
    e(XK_BackSpace, vk::kBack), e(XK_Tab, vk::kTab), e(XK_ISO_Left_Tab, vk::kTab),
    e(XK_Return, vk::kReturn), e(XK_KP_Enter, vk::kReturn), e(XK_Escape, vk::kEscape),
    e(XK_Prior, vk::kPrior), e(XK_Next, vk::kNext), e(XK_End, vk::kEnd), e(XK_Home, vk::kHome),
    e(XK_Left, vk::kLeft), e(XK_Up, vk::kUp), e(XK_Right, vk::kRight), e(XK_Down, vk::kDown),
    e(XK_Insert, vk::kInsert), e(XK_Delete, vk::kDelete), e(XK_Help, vk::kHelp),
    e(XK_Clear, kClear),
    // Pause alone is VK_PAUSE; Ctrl+Pause is the Break key, which Windows reports as VK_CANCEL.
    e(XK_Pause, vk::kPause), e(XK_Break, vk::kCancel), e(XK_Cancel, vk::kCancel),
    e(XK_Print, vk::kSnapshot), e(XK_Sys_Req, vk::kSnapshot),
    e(XK_Caps_Lock, vk::kCapital), e(XK_Num_Lock, vk::kNumLock),
    e(XK_Scroll_Lock, vk::kScroll),

    // Modifiers: generic first (they win keysym -> virtual key), then the sided ones.
    e(XK_Shift_L, vk::kShift), e(XK_Shift_R, vk::kShift),
    e(XK_Control_L, vk::kControl), e(XK_Control_R, vk::kControl),
    e(XK_Alt_L, vk::kMenu), e(XK_Alt_R, vk::kMenu), e(XK_Meta_L, vk::kMenu),
    e(XK_Meta_R, vk::kMenu),
    e(XK_Shift_L, vk::kLShift), e(XK_Shift_R, vk::kRShift),
    e(XK_Control_L, vk::kLControl), e(XK_Control_R, vk::kRControl),
    e(XK_Alt_L, vk::kLMenu), e(XK_Meta_L, vk::kLMenu),
    e(XK_Alt_R, vk::kRMenu), e(XK_Meta_R, vk::kRMenu),
    e(XK_Super_L, vk::kLWin), e(XK_Super_R, vk::kRWin), e(XK_Menu, vk::kApps),

    // Keypad. The NumLock-off keysyms read back as the navigation keys (first entries above
    // win), as Windows reports them.
    e(XK_KP_0, vk::kNumpad0), e(XK_KP_1, vk::kNumpad0 + 1), e(XK_KP_2, vk::kNumpad0 + 2),
    e(XK_KP_3, vk::kNumpad0 + 3), e(XK_KP_4, vk::kNumpad0 + 4), e(XK_KP_5, vk::kNumpad0 + 5),
    e(XK_KP_6, vk::kNumpad0 + 6), e(XK_KP_7, vk::kNumpad0 + 7), e(XK_KP_8, vk::kNumpad0 + 8),
    e(XK_KP_9, vk::kNumpad0 + 9),
    e(XK_KP_Multiply, vk::kMultiply), e(XK_KP_Add, vk::kAdd),
    e(XK_KP_Separator, vk::kSeparator), e(XK_KP_Subtract, vk::kSubtract),
    e(XK_KP_Decimal, vk::kDecimal), e(XK_KP_Divide, vk::kDivide),
    e(XK_KP_Insert, vk::kInsert), e(XK_KP_Delete, vk::kDelete), e(XK_KP_Home, vk::kHome),
    e(XK_KP_End, vk::kEnd), e(XK_KP_Prior, vk::kPrior), e(XK_KP_Next, vk::kNext),
    e(XK_KP_Left, vk::kLeft), e(XK_KP_Up, vk::kUp), e(XK_KP_Right, vk::kRight),
    e(XK_KP_Down, vk::kDown), e(XK_KP_Begin, kClear), e(XK_KP_Space, vk::kSpace),
    e(XK_KP_Tab, vk::kTab),

    // F1..F24.
    e(XK_F1, vk::kF1), e(XK_F2, vk::kF1 + 1), e(XK_F3, vk::kF1 + 2), e(XK_F4, vk::kF1 + 3),
    e(XK_F5, vk::kF1 + 4), e(XK_F6, vk::kF1 + 5), e(XK_F7, vk::kF1 + 6), e(XK_F8, vk::kF1 + 7),
    e(XK_F9, vk::kF1 + 8), e(XK_F10, vk::kF1 + 9), e(XK_F11, vk::kF1 + 10),
    e(XK_F12, vk::kF1 + 11), e(XK_F13, vk::kF1 + 12), e(XK_F14, vk::kF1 + 13),
    e(XK_F15, vk::kF1 + 14), e(XK_F16, vk::kF1 + 15), e(XK_F17, vk::kF1 + 16),
    e(XK_F18, vk::kF1 + 17), e(XK_F19, vk::kF1 + 18), e(XK_F20, vk::kF1 + 19),
    e(XK_F21, vk::kF1 + 20), e(XK_F22, vk::kF1 + 21), e(XK_F23, vk::kF1 + 22),
    e(XK_F24, vk::kF1 + 23),
});
// clang-format on

bool isSidedModifier(std::uint8_t vk) {
    return vk >= vk::kLShift && vk <= vk::kRMenu;
}

}  // namespace

std::span<const KeyTableEntry> KeyTable() {
    return kTable;
}

Keysym keysymForVirtualKey(std::uint8_t vk) {
    for (const auto& entry : kTable) {
        if (entry.vk == vk) {
            return entry.keysym;
        }
    }
    return 0;
}

std::uint8_t virtualKeyForKeysym(Keysym keysym) {
    for (const auto& entry : kTable) {
        if (entry.keysym == keysym) {
            return entry.vk;
        }
    }
    return 0;
}

std::uint8_t sidedVirtualKeyForKeysym(Keysym keysym) {
    for (const auto& entry : kTable) {
        if (entry.keysym == keysym && isSidedModifier(entry.vk)) {
            return entry.vk;
        }
    }
    return virtualKeyForKeysym(keysym);
}

}  // namespace dolvane::x11
