#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "KeyTable.h"
#include "VirtualKeys.h"

namespace dolvane::x11 {
namespace {

TEST(KeyTableTest, NamedPairsGoBothWays) {
    struct Pair {
        Keysym keysym;
        std::uint8_t vk;
    };
    const Pair pairs[] = {
        {XK_a, 'A'},
        {XK_z, 'Z'},
        {XK_0, '0'},
        {XK_9, '9'},
        {XK_space, vk::kSpace},
        {XK_semicolon, vk::kOem1},
        {XK_equal, vk::kOemPlus},
        {XK_comma, vk::kOemComma},
        {XK_minus, vk::kOemMinus},
        {XK_period, vk::kOemPeriod},
        {XK_slash, vk::kOem2},
        {XK_grave, vk::kOem3},
        {XK_bracketleft, vk::kOem4},
        {XK_backslash, vk::kOem5},
        {XK_bracketright, vk::kOem6},
        {XK_apostrophe, vk::kOem7},
        {XK_F1, vk::kF1},
        {XK_F16, vk::kF16},
        {XK_F24, 0x87},
        {XK_Left, vk::kLeft},
        {XK_Up, vk::kUp},
        {XK_Right, vk::kRight},
        {XK_Down, vk::kDown},
        {XK_Home, vk::kHome},
        {XK_End, vk::kEnd},
        {XK_Prior, vk::kPrior},
        {XK_Next, vk::kNext},
        {XK_Insert, vk::kInsert},
        {XK_Delete, vk::kDelete},
        {XK_BackSpace, vk::kBack},
        {XK_Tab, vk::kTab},
        {XK_Return, vk::kReturn},
        {XK_Escape, vk::kEscape},
        {XK_Pause, vk::kPause},
        {XK_Break, vk::kCancel},
        {XK_Print, vk::kSnapshot},
        {XK_Caps_Lock, vk::kCapital},
        {XK_Num_Lock, vk::kNumLock},
        {XK_Scroll_Lock, vk::kScroll},
        {XK_Shift_L, vk::kShift},
        {XK_Control_L, vk::kControl},
        {XK_Alt_L, vk::kMenu},
        {XK_Super_L, vk::kLWin},
        {XK_Super_R, vk::kRWin},
        {XK_Menu, vk::kApps},
        {XK_Help, vk::kHelp},
        {XK_KP_0, vk::kNumpad0},
        {XK_KP_9, vk::kNumpad0 + 9},
        {XK_KP_Multiply, vk::kMultiply},
        {XK_KP_Add, vk::kAdd},
        {XK_KP_Separator, vk::kSeparator},
        {XK_KP_Subtract, vk::kSubtract},
        {XK_KP_Decimal, vk::kDecimal},
        {XK_KP_Divide, vk::kDivide},
    };
    for (const auto& p : pairs) {
        EXPECT_EQ(keysymForVirtualKey(p.vk), p.keysym) << "vk 0x" << std::hex << int(p.vk);
        EXPECT_EQ(virtualKeyForKeysym(p.keysym), p.vk) << "keysym 0x" << std::hex << p.keysym;
    }
}

TEST(KeyTableTest, OtherKeysymsOfAKeyReadBackAsItsVirtualKey) {
    const std::pair<Keysym, std::uint8_t> pairs[] = {
        {XK_A, 'A'},
        {XK_exclam, '1'},
        {XK_parenright, '0'},
        {XK_colon, vk::kOem1},
        {XK_plus, vk::kOemPlus},
        {XK_less, vk::kOemComma},
        {XK_underscore, vk::kOemMinus},
        {XK_greater, vk::kOemPeriod},
        {XK_question, vk::kOem2},
        {XK_asciitilde, vk::kOem3},
        {XK_braceleft, vk::kOem4},
        {XK_bar, vk::kOem5},
        {XK_braceright, vk::kOem6},
        {XK_quotedbl, vk::kOem7},
        {XK_KP_Enter, vk::kReturn},
        {XK_ISO_Left_Tab, vk::kTab},
        {XK_Sys_Req, vk::kSnapshot},
        {XK_Shift_R, vk::kShift},
        {XK_Control_R, vk::kControl},
        {XK_Alt_R, vk::kMenu},
        {XK_Meta_L, vk::kMenu},
        {XK_KP_Home, vk::kHome},
        {XK_KP_Insert, vk::kInsert},
        {XK_KP_Delete, vk::kDelete},
        {XK_KP_Up, vk::kUp},
    };
    for (const auto& [keysym, vkCode] : pairs) {
        EXPECT_EQ(virtualKeyForKeysym(keysym), vkCode) << "keysym 0x" << std::hex << keysym;
    }
}

TEST(KeyTableTest, SidedModifiersTypeAndReadBackTheirSide) {
    const std::pair<Keysym, std::uint8_t> pairs[] = {
        {XK_Shift_L, vk::kLShift},     {XK_Shift_R, vk::kRShift}, {XK_Control_L, vk::kLControl},
        {XK_Control_R, vk::kRControl}, {XK_Alt_L, vk::kLMenu},    {XK_Alt_R, vk::kRMenu},
    };
    for (const auto& [keysym, vkCode] : pairs) {
        EXPECT_EQ(keysymForVirtualKey(vkCode), keysym);
        EXPECT_EQ(sidedVirtualKeyForKeysym(keysym), vkCode);
    }
    EXPECT_EQ(sidedVirtualKeyForKeysym(XK_a), 'A');
}

TEST(KeyTableTest, UnknownKeysGiveZero) {
    EXPECT_EQ(keysymForVirtualKey(0), 0u);
    EXPECT_EQ(keysymForVirtualKey(0x07), 0u);
    EXPECT_EQ(keysymForVirtualKey(0xFF), 0u);
    EXPECT_EQ(virtualKeyForKeysym(0), 0);
    EXPECT_EQ(virtualKeyForKeysym(0x1004E2D), 0);  // 中
}

TEST(KeyTableTest, EveryVirtualKeyOfTheTableReadsBackThroughItsOwnKeysym) {
    std::set<std::uint8_t> keys;
    for (const auto& entry : KeyTable()) {
        keys.insert(entry.vk);
    }
    for (std::uint8_t vkCode : keys) {
        const Keysym keysym = keysymForVirtualKey(vkCode);
        ASSERT_NE(keysym, 0u);
        if (vkCode == vk::kOem102) {
            // < and > also live on the US comma and period keys.
            EXPECT_EQ(virtualKeyForKeysym(keysym), vk::kOemComma);
            continue;
        }
        EXPECT_EQ(
            sidedVirtualKeyForKeysym(keysym) == vkCode || virtualKeyForKeysym(keysym) == vkCode,
            true)
            << "vk 0x" << std::hex << int(vkCode);
    }
}

}  // namespace
}  // namespace dolvane::x11
