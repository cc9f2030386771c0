#pragma once

#include <cstdint>

namespace dolvane::vk {

// Windows virtual-key codes, the key numbers of scripts, hook records and the key-state poll.
inline constexpr std::uint8_t kLButton = 0x01;
inline constexpr std::uint8_t kRButton = 0x02;
inline constexpr std::uint8_t kCancel = 0x03;  // Ctrl+Break
inline constexpr std::uint8_t kMButton = 0x04;
inline constexpr std::uint8_t kBack = 0x08;
inline constexpr std::uint8_t kTab = 0x09;
inline constexpr std::uint8_t kReturn = 0x0D;
inline constexpr std::uint8_t kShift = 0x10;
inline constexpr std::uint8_t kControl = 0x11;
inline constexpr std::uint8_t kMenu = 0x12;  // Alt
inline constexpr std::uint8_t kPause = 0x13;
inline constexpr std::uint8_t kCapital = 0x14;
inline constexpr std::uint8_t kEscape = 0x1B;
inline constexpr std::uint8_t kSpace = 0x20;
inline constexpr std::uint8_t kPrior = 0x21;  // Page Up
inline constexpr std::uint8_t kNext = 0x22;   // Page Down
inline constexpr std::uint8_t kEnd = 0x23;
inline constexpr std::uint8_t kHome = 0x24;
inline constexpr std::uint8_t kLeft = 0x25;
inline constexpr std::uint8_t kUp = 0x26;
inline constexpr std::uint8_t kRight = 0x27;
inline constexpr std::uint8_t kDown = 0x28;
inline constexpr std::uint8_t kSnapshot = 0x2C;  // Print Screen
inline constexpr std::uint8_t kInsert = 0x2D;
inline constexpr std::uint8_t kDelete = 0x2E;
inline constexpr std::uint8_t kHelp = 0x2F;
// '0'..'9' are 0x30..0x39, 'A'..'Z' are 0x41..0x5A.
inline constexpr std::uint8_t kLWin = 0x5B;
inline constexpr std::uint8_t kRWin = 0x5C;
inline constexpr std::uint8_t kApps = 0x5D;
inline constexpr std::uint8_t kNumpad0 = 0x60;  // .. 0x69
inline constexpr std::uint8_t kMultiply = 0x6A;
inline constexpr std::uint8_t kAdd = 0x6B;
inline constexpr std::uint8_t kSeparator = 0x6C;
inline constexpr std::uint8_t kSubtract = 0x6D;
inline constexpr std::uint8_t kDecimal = 0x6E;
inline constexpr std::uint8_t kDivide = 0x6F;
inline constexpr std::uint8_t kF1 = 0x70;  // .. F24 = 0x87
inline constexpr std::uint8_t kF2 = 0x71;
inline constexpr std::uint8_t kF5 = 0x74;
inline constexpr std::uint8_t kF9 = 0x78;
inline constexpr std::uint8_t kF10 = 0x79;
inline constexpr std::uint8_t kF16 = 0x7F;
inline constexpr std::uint8_t kNumLock = 0x90;
inline constexpr std::uint8_t kScroll = 0x91;
inline constexpr std::uint8_t kLShift = 0xA0;
inline constexpr std::uint8_t kRShift = 0xA1;
inline constexpr std::uint8_t kLControl = 0xA2;
inline constexpr std::uint8_t kRControl = 0xA3;
inline constexpr std::uint8_t kLMenu = 0xA4;
inline constexpr std::uint8_t kRMenu = 0xA5;
// US-layout punctuation keys.
inline constexpr std::uint8_t kOem1 = 0xBA;       // ;:
inline constexpr std::uint8_t kOemPlus = 0xBB;    // =+
inline constexpr std::uint8_t kOemComma = 0xBC;   // ,<
inline constexpr std::uint8_t kOemMinus = 0xBD;   // -_
inline constexpr std::uint8_t kOemPeriod = 0xBE;  // .>
inline constexpr std::uint8_t kOem2 = 0xBF;       // /?
inline constexpr std::uint8_t kOem3 = 0xC0;       // `~
inline constexpr std::uint8_t kOem4 = 0xDB;       // [{
inline constexpr std::uint8_t kOem5 = 0xDC;       // \|
inline constexpr std::uint8_t kOem6 = 0xDD;       // ]}
inline constexpr std::uint8_t kOem7 = 0xDE;       // '"
inline constexpr std::uint8_t kOem102 = 0xE2;     // <> on 102-key boards

}  // namespace dolvane::vk
