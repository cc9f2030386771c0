/*
 * Converts between the text that a hold or release line uses to name a key and that key's
 * virtual-key code. parseHeldKey takes either a braced name or one bare character. A braced name
 * may be a single character, a modifier name matched without regard to ASCII case, or a name
 * looked up by keyForName. A character maps to the key that types it on a US layout, shifted or
 * not. heldKeyText goes the other way: it writes modifiers by braced generic names and leaves
 * every other key to keystrokeTextForKey.
 */
#include "HeldKeys.h"

#include <array>
#include <string_view>

#include "Keystrokes.h"
#include "VirtualKeys.h"

namespace dolvane {

namespace {

struct ModifierName {
    std::u16string_view name;
    std::uint8_t vk;
};

constexpr std::array kModifierNames{
    ModifierName{u"SHIFT", vk::kShift},
    ModifierName{u"CTRL", vk::kControl},
    ModifierName{u"ALT", vk::kMenu},
    ModifierName{u"WIN", vk::kLWin},
};

// Only ASCII a to z are folded, so upperName must already be in capitals; "shift" and "Shift" both
// match "SHIFT".
bool sameLetters(std::u16string_view text, std::u16string_view upperName) {
    if (text.size() != upperName.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = (text[i] >= u'a' && text[i] <= u'z') ? char16_t(text[i] - 32) : text[i];
        if (c != upperName[i]) {
            return false;
        }
    }
    return true;
}

// One code point, a surrogate pair included; absent for anything longer or shorter.
std::optional<char32_t> singleCharacter(std::u16string_view text) {
    // A lone surrogate half is rejected rather than returned as a character.
    if (text.size() == 1 && !(text[0] >= 0xD800 && text[0] <= 0xDFFF)) {
        return text[0];
    }
    if (text.size() == 2 && text[0] >= 0xD800 && text[0] <= 0xDBFF && text[1] >= 0xDC00 &&
        text[1] <= 0xDFFF) {
        // Decodes the pair, for example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return 0x10000 + ((char32_t(text[0]) - 0xD800) << 10) + (text[1] - 0xDC00);
    }
    return std::nullopt;
}

// The key of a hold: the one that carries the character on a US keyboard, shifted or not, as
// the virtual keys of recorded keys are named (the A key is "a", the key right of P is "[").
std::optional<std::uint8_t> keyTyping(char32_t c) {
    // Letters map to their uppercase ASCII code, so 'a' and 'A' give the same key.
    if (c >= U'a' && c <= U'z') {
        return static_cast<std::uint8_t>('A' + (c - U'a'));
    }
    if ((c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9')) {
        return static_cast<std::uint8_t>(c);
    }
    static constexpr std::u32string_view kShiftedDigits = U")!@#$%^&*(";
    // A shifted digit's index in this string is its digit: '@' sits at index 2 and gives the 2
    // key.
    if (const auto i = kShiftedDigits.find(c); i != std::u32string_view::npos) {
        return static_cast<std::uint8_t>('0' + i);
    }
    struct Punct {
        char32_t plain, shifted;
        std::uint8_t vk;
    };
    static constexpr std::array kPunct{
        Punct{U';', U':', vk::kOem1},      Punct{U'=', U'+', vk::kOemPlus},
        Punct{U',', U'<', vk::kOemComma},  Punct{U'-', U'_', vk::kOemMinus},
        Punct{U'.', U'>', vk::kOemPeriod}, Punct{U'/', U'?', vk::kOem2},
        Punct{U'`', U'~', vk::kOem3},      Punct{U'[', U'{', vk::kOem4},
        Punct{U'\\', U'|', vk::kOem5},     Punct{U']', U'}', vk::kOem6},
        Punct{U'\'', U'"', vk::kOem7},
    };
    // Either character of a pair gives the same key, so which of the two was written is not kept.
    for (const auto& p : kPunct) {
        if (c == p.plain || c == p.shifted) {
            return p.vk;
        }
    }
    switch (c) {
        case U' ':
            return vk::kSpace;
        case U'\t':
            return vk::kTab;
        case U'\r':
        case U'\n':
            return vk::kReturn;
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<std::uint8_t> parseHeldKey(std::u16string_view text) {
    // Anything shorter than three characters, "{}" included, goes to the bare path below, where
    // two characters are rejected.
    if (text.size() >= 3 && text.front() == u'{' && text.back() == u'}') {
        const std::u16string_view inner = text.substr(1, text.size() - 2);
        // A braced single character goes only through keyTyping. A character it does not know,
        // such as a letter outside ASCII, yields nothing and is never looked up by name.
        if (const auto c = singleCharacter(inner)) {
            return keyTyping(*c);
        }
        for (const auto& modifier : kModifierNames) {
            if (sameLetters(inner, modifier.name)) {
                return modifier.vk;
            }
        }
        return keyForName(inner);
    }
    const auto c = singleCharacter(text);
    if (!c) {
        return std::nullopt;
    }
    // Unbraced, '~' means Enter, while "{~}" reaches keyTyping and names the key that carries '`'
    // and '~'.
    switch (*c) {
        case U'~':
            return vk::kReturn;
        // Modifier prefixes, groups and braces mean something else unbraced.
        case U'+':
        case U'^':
        case U'%':
        case U'(':
        case U')':
        case U'{':
        case U'}':
            return std::nullopt;
        default:
            return keyTyping(*c);
    }
}

std::u16string heldKeyText(int virtualKey) {
    // Only the low byte picks the case, so left and right variants collapse to the generic name
    // and parse back as vk::kShift, vk::kControl, vk::kMenu or vk::kLWin.
    switch (virtualKey & 0xFF) {
        case vk::kShift:
        case vk::kLShift:
        case vk::kRShift:
            return u"{SHIFT}";
        case vk::kControl:
        case vk::kLControl:
        case vk::kRControl:
            return u"{CTRL}";
        case vk::kMenu:
        case vk::kLMenu:
        case vk::kRMenu:
            return u"{ALT}";
        case vk::kLWin:
        case vk::kRWin:
            return u"{WIN}";
        default:
            // Any other key is passed whole, higher bits included, with 0 as the second argument.
            return keystrokeTextForKey(virtualKey, 0);
    }
}

}  // namespace dolvane
