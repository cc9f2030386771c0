#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "KeySequence.h"

namespace dolvane {

// The keystroke syntax of key lines: + ^ % hold Shift, Ctrl, Alt for the next key or for a
// parenthesized group, ~ is Enter, braces hold a key name or one literal character and may
// end in a blank and a repeat count. A text is parsed completely before anything is sent, so a
// faulty text sends nothing at all.
struct KeystrokeParse {
    std::optional<KeySequence> keys;  // absent when the text breaks the syntax
    std::string error;                // what is wrong, when keys is absent
    std::size_t errorPosition = 0;    // 0-based code-unit index of the fault
    bool tooManyKeystrokes = false;   // the fault is the size: more than kMaxKeystrokes
};

KeystrokeParse parseKeystrokes(std::u16string_view text);

// The largest repeat count of "{name n}".
inline constexpr int kMaxKeyRepeat = 32767;

// How deep ( ) groups may nest. Real texts nest two or three deep; the bound keeps a hostile
// text of thousands of '(' from exhausting the stack of the parser, which recurses per group.
inline constexpr int kMaxGroupNesting = 100;

// The most strokes (each press and each release counts) one text may expand to; a longer
// text breaks the syntax. Typing a million strokes takes ten seconds or more.
inline constexpr std::size_t kMaxKeystrokes = 1'000'000;

// The key named inside braces (case-insensitive), or nullopt.
std::optional<std::uint8_t> keyForName(std::u16string_view name);

}  // namespace dolvane

namespace dolvane {

// The keystroke text that replays one key released with the modifier mask `shift` (1 Shift,
// 2 Ctrl, 4 Alt): "a", "+a", "{ENTER}", "^{F5}", "{[}". Empty for a modifier key alone and for
// keys the syntax cannot name.
std::u16string keystrokeTextForKey(int virtualKey, int shift);

}  // namespace dolvane
