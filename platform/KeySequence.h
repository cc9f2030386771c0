#pragma once

#include <cstdint>
#include <vector>

namespace dolvane {

// One step of a keystroke sequence. Keys are Windows virtual-key codes on every system; a
// backend maps them to its own key codes. A character travels as itself, and the backend types
// it with whatever key, shift level and group give it on the layout in use (or as it can, for
// characters no key types, Chinese among them). Modifiers held by Down strokes around a
// character add to the ones the character needs.
struct KeyStroke {
    enum class Kind : std::uint8_t { Down, Up, Char };
    Kind kind = Kind::Down;
    std::uint8_t vk = 0;  // Down, Up
    char32_t ch = 0;      // Char

    static KeyStroke down(std::uint8_t vk) { return {Kind::Down, vk, 0}; }
    static KeyStroke up(std::uint8_t vk) { return {Kind::Up, vk, 0}; }
    static KeyStroke character(char32_t c) { return {Kind::Char, 0, c}; }
    bool operator==(const KeyStroke&) const = default;
};

using KeySequence = std::vector<KeyStroke>;

}  // namespace dolvane
