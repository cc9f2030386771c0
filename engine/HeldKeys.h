#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dolvane {

// The one key of a hold or release line: a character of the keystroke syntax ("a", "~" for
// Enter, "{+}" for the plus key) or a braced key name, which here also takes {SHIFT}, {CTRL},
// {ALT} and {WIN}. A character names the key that types it: "A" holds the same key as "a".
// Absent when the text is not exactly one key, or no key types the character.
std::optional<std::uint8_t> parseHeldKey(std::u16string_view text);

// The text that parseHeldKey reads back as `virtualKey`, for keys recorded as pressed; empty
// for keys the syntax cannot name. Sided modifiers are written as their plain names.
std::u16string heldKeyText(int virtualKey);

}  // namespace dolvane
