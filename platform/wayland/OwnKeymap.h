#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dolvane::wayland {

// The keymap a virtual keyboard uploads: one key per keysym it has to send, each with that
// keysym alone on its only level, so a character is typed by one press whatever the user's
// layout is and without Shift. Keys are handed out as they are first needed; a key keeps its
// keysym while it is held, so a keymap that changes under a held key leaves it meaning the
// same.
class OwnKeymap {
  public:
    // X keycodes run from 8 to 255; evdev codes are 8 less. Code 0 is not a key.
    static constexpr std::uint32_t kFirstCode = 1;
    static constexpr std::uint32_t kLastCode = 247;

    // The evdev code that types `keysym`, adding it when it is new; `changed` turns true when
    // the keymap must be uploaded again before the code is used. nullopt when every key is
    // taken by a held key.
    std::optional<std::uint32_t> codeFor(std::uint32_t keysym, bool& changed);
    // Keys marked held are not given away when the keymap runs out of keys.
    void setHeld(std::uint32_t code, bool held);

    // The keysym of a key, 0 for none.
    std::uint32_t keysymAt(std::uint32_t code) const;
    // The modifier bits (XKB's real modifiers: Shift 1, Lock 2, Control 4, Mod1 8, Mod2 16,
    // Mod4 64) a held key of this keysym sets; 0 for any other key.
    static std::uint32_t modifierBits(std::uint32_t keysym);

    // The keymap in XKB's text format, as the virtual keyboard protocol takes it.
    std::string text() const;

  private:
    struct Slot {
        std::uint32_t keysym = 0;
        bool held = false;
    };
    // Slot i is evdev code kFirstCode + i; keysym 0 is a free key.
    std::vector<Slot> m_slots;
    // The key a full keymap gives away next.
    std::size_t m_nextReuse = 0;
};

}  // namespace dolvane::wayland
