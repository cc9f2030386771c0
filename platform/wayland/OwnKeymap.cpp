#include "OwnKeymap.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdio>

namespace dolvane::wayland {

namespace {

// The modifier a key of this keysym sets, for the keymap's modifier_map; null for none. The
// compositor keeps the keyboard's modifier state from the keymap, so Shift, Ctrl, Alt and the
// logo key held by a script reach the receiver as modifiers.
const char* modifierOf(std::uint32_t keysym) {
    switch (keysym) {
        case XKB_KEY_Shift_L:
        case XKB_KEY_Shift_R:
            return "Shift";
        case XKB_KEY_Control_L:
        case XKB_KEY_Control_R:
            return "Control";
        case XKB_KEY_Alt_L:
        case XKB_KEY_Alt_R:
            return "Mod1";
        case XKB_KEY_Super_L:
        case XKB_KEY_Super_R:
            return "Mod4";
        case XKB_KEY_Caps_Lock:
            return "Lock";
        case XKB_KEY_Num_Lock:
            return "Mod2";
    }
    return nullptr;
}

}  // namespace

std::optional<std::uint32_t> OwnKeymap::codeFor(std::uint32_t keysym, bool& changed) {
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i].keysym == keysym) {
            return kFirstCode + std::uint32_t(i);
        }
    }
    if (m_slots.size() < kLastCode - kFirstCode + 1) {
        m_slots.push_back({keysym, false});
        changed = true;
        return kFirstCode + std::uint32_t(m_slots.size() - 1);
    }
    // Full: a text of many distinct characters (Chinese) takes over the keys of characters
    // typed before, oldest first. The receiver reads each key against the keymap that came
    // before it on its connection, so an earlier character never changes after the fact.
    for (std::size_t tried = 0; tried < m_slots.size(); ++tried) {
        const std::size_t i = m_nextReuse;
        m_nextReuse = (m_nextReuse + 1) % m_slots.size();
        if (!m_slots[i].held) {
            m_slots[i].keysym = keysym;
            changed = true;
            return kFirstCode + std::uint32_t(i);
        }
    }
    return std::nullopt;
}

std::uint32_t OwnKeymap::keysymAt(std::uint32_t code) const {
    return code >= kFirstCode && code - kFirstCode < m_slots.size()
               ? m_slots[code - kFirstCode].keysym
               : 0;
}

std::uint32_t OwnKeymap::modifierBits(std::uint32_t keysym) {
    const char* modifier = modifierOf(keysym);
    if (modifier == nullptr) {
        return 0;
    }
    const std::string name = modifier;
    return name == "Shift"     ? 1u
           : name == "Lock"    ? 2u
           : name == "Control" ? 4u
           : name == "Mod1"    ? 8u
           : name == "Mod2"    ? 16u
                               : 64u;
}

void OwnKeymap::setHeld(std::uint32_t code, bool held) {
    if (code >= kFirstCode && code - kFirstCode < m_slots.size()) {
        m_slots[code - kFirstCode].held = held;
    }
}

std::string OwnKeymap::text() const {
    std::string keycodes;
    std::string symbols;
    std::string modifiers;
    char line[128];
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        const unsigned xkbCode = kFirstCode + unsigned(i) + 8;
        std::snprintf(line, sizeof line, "    <K%u> = %u;\n", xkbCode, xkbCode);
        keycodes += line;
        char name[64] = "NoSymbol";
        char upper[64] = "";
        if (m_slots[i].keysym != 0) {
            xkb_keysym_get_name(m_slots[i].keysym, name, sizeof name);
            // A lower-case letter has its capital on the Shift level, so that a script's
            // Shift held around it gives the capital, as it would on a real keyboard.
            const xkb_keysym_t capital = xkb_keysym_to_upper(m_slots[i].keysym);
            if (capital != m_slots[i].keysym) {
                upper[0] = ',';
                upper[1] = ' ';
                xkb_keysym_get_name(capital, upper + 2, sizeof upper - 2);
            }
        }
        std::snprintf(line, sizeof line, "    key <K%u> { [ %s%s ] };\n", xkbCode, name, upper);
        symbols += line;
        if (const char* modifier = modifierOf(m_slots[i].keysym)) {
            std::snprintf(line, sizeof line, "    modifier_map %s { <K%u> };\n", modifier, xkbCode);
            modifiers += line;
        }
    }
    return "xkb_keymap {\n"
           "  xkb_keycodes \"dolvane\" {\n    minimum = 8;\n    maximum = 255;\n" +
           keycodes +
           "  };\n"
           "  xkb_types \"dolvane\" { include \"complete\" };\n"
           "  xkb_compatibility \"dolvane\" { include \"complete\" };\n"
           "  xkb_symbols \"dolvane\" {\n" +
           symbols + modifiers +
           "  };\n"
           "};\n";
}

}  // namespace dolvane::wayland
