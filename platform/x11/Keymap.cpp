#include "Keymap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>

namespace dolvane::x11 {

CoreKeymap CoreKeymap::read(Display* display) {
    int minCode = 0;
    int maxCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    if (minCode <= 0 || maxCode < minCode) {
        return {};
    }
    return read(display, unsigned(minCode), unsigned(maxCode));
}

CoreKeymap CoreKeymap::read(Display* display, unsigned first, unsigned last) {
    CoreKeymap map;
    if (last < first) {
        return map;
    }
    int columns = 0;
    KeySym* raw =
        XGetKeyboardMapping(display, static_cast<KeyCode>(first), int(last - first + 1), &columns);
    if (raw == nullptr) {
        return map;
    }
    if (columns > 0) {
        map.m_minCode = int(first);
        map.m_maxCode = int(last);
        map.m_columns = columns;
        const std::size_t count = std::size_t(last - first + 1) * std::size_t(columns);
        map.m_syms.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Keysyms are 29-bit values, whatever width Xlib carries them in.
            map.m_syms.push_back(static_cast<Keysym>(raw[i]));
        }
    }
    XFree(raw);
    return map;
}

std::span<const Keysym> CoreKeymap::row(int keycode) const {
    if (keycode < m_minCode || keycode > m_maxCode) {
        return {};
    }
    return {m_syms.data() + std::size_t(keycode - m_minCode) * std::size_t(m_columns),
            std::size_t(m_columns)};
}

Keysym CoreKeymap::at(int keycode, int column) const {
    const auto keysyms = row(keycode);
    return column >= 0 && std::size_t(column) < keysyms.size() ? keysyms[std::size_t(column)]
                                                               : Keysym(NoSymbol);
}

Keysym CoreKeymap::ownKeysym(int keycode) const {
    for (const Keysym keysym : row(keycode)) {
        if (keysym != NoSymbol) {
            return keysym;
        }
    }
    return NoSymbol;
}

std::optional<int> CoreKeymap::unshiftedKey(Keysym keysym) const {
    for (int code = m_minCode; code <= m_maxCode; ++code) {
        if (at(code, 0) == keysym) {
            return code;
        }
    }
    return std::nullopt;
}

LiveKeymap::~LiveKeymap() {
    release();
}

void LiveKeymap::release() {
    if (m_xkb != nullptr) {
        XkbFreeKeyboard(m_xkb, 0, True);
        m_xkb = nullptr;
    }
}

bool LiveKeymap::load() {
    if (!m_stale && m_xkb != nullptr) {
        return true;
    }
    release();
    m_byKeysym.clear();
    m_byCharacter.clear();
    m_groups = 0;
    m_xkb = XkbGetMap(m_display, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (m_xkb == nullptr) {
        return false;
    }
    for (int code = minKeycode(); code <= maxKeycode(); ++code) {
        const auto keycode = unsigned(code);
        const int groups = groupsOf(keycode);
        m_groups = std::max(m_groups, groups);
        for (int group = 0; group < groups; ++group) {
            const int width = widthOf(keycode, group);
            for (int level = 0; level < width; ++level) {
                const Keysym keysym = symAt(keycode, group, level);
                if (keysym == NoSymbol) {
                    continue;
                }
                const KeyPlace place{keycode, group, level};
                m_byKeysym[Keysym(keysym)].push_back(place);
                // Keypad keysyms type digits too, but only with NumLock: the main keys win.
                if (IsKeypadKey(keysym)) {
                    continue;
                }
                const std::uint32_t ch = xkb_keysym_to_utf32(std::uint32_t(keysym));
                if (ch >= 0x20 && ch != 0x7F) {
                    m_byCharacter[char32_t(ch)].push_back(place);
                }
            }
        }
    }
    m_levelKeys = {findModifierKey({XK_Shift_L, XK_Shift_R}),
                   findModifierKey({XK_ISO_Level3_Shift}), findModifierKey({XK_ISO_Level5_Shift})};
    m_stale = false;
    return true;
}

const std::vector<KeyPlace>* LiveKeymap::placesOfCharacter(char32_t ch) const {
    const auto it = m_byCharacter.find(ch);
    return it == m_byCharacter.end() ? nullptr : &it->second;
}

const std::vector<KeyPlace>* LiveKeymap::placesOfKeysym(Keysym keysym) const {
    const auto it = m_byKeysym.find(keysym);
    return it == m_byKeysym.end() ? nullptr : &it->second;
}

bool LiveKeymap::hasSymbols() const {
    return m_xkb != nullptr && m_xkb->map != nullptr && m_xkb->map->key_sym_map != nullptr &&
           m_xkb->map->types != nullptr && m_xkb->min_key_code <= m_xkb->max_key_code;
}

bool LiveKeymap::inRange(unsigned keycode) const {
    return hasSymbols() && keycode >= m_xkb->min_key_code && keycode <= m_xkb->max_key_code;
}

const XkbKeyTypeRec* LiveKeymap::typeOf(unsigned keycode, int group) const {
    if (!inRange(keycode) || group < 0 || group >= XkbNumKbdGroups) {
        return nullptr;
    }
    const unsigned index = m_xkb->map->key_sym_map[keycode].kt_index[group];
    return index < m_xkb->map->num_types ? &m_xkb->map->types[index] : nullptr;
}

int LiveKeymap::groupsOf(unsigned keycode) const {
    if (!inRange(keycode)) {
        return 0;
    }
    const int groups = XkbKeyNumGroups(m_xkb, keycode);
    // Every group of the key needs its type, and all its keysyms must lie in the table.
    for (int group = 0; group < groups; ++group) {
        if (typeOf(keycode, group) == nullptr) {
            return 0;
        }
    }
    const std::size_t end = std::size_t(XkbCMKeySymsOffset(m_xkb->map, keycode)) +
                            std::size_t(XkbKeyNumSyms(m_xkb, keycode));
    if (groups > 0 && (m_xkb->map->syms == nullptr || end > m_xkb->map->num_syms)) {
        return 0;
    }
    return std::min(groups, int(XkbNumKbdGroups));
}

int LiveKeymap::widthOf(unsigned keycode, int group) const {
    const XkbKeyTypeRec* type = typeOf(keycode, group);
    // The keysyms of one group take the key's widest group's room.
    return type == nullptr
               ? 0
               : std::min(int(type->num_levels), int(XkbKeyGroupsWidth(m_xkb, keycode)));
}

Keysym LiveKeymap::symAt(unsigned keycode, int group, int level) const {
    if (group < 0 || group >= groupsOf(keycode) || level < 0 || level >= widthOf(keycode, group)) {
        return NoSymbol;
    }
    return Keysym(XkbKeySymEntry(m_xkb, keycode, level, group));
}

unsigned LiveKeymap::modifiersOf(unsigned keycode) const {
    // A keymap without modifiers has no modifier map at all.
    if (m_xkb == nullptr || m_xkb->map == nullptr || m_xkb->map->modmap == nullptr ||
        keycode < m_xkb->min_key_code || keycode > m_xkb->max_key_code) {
        return 0;
    }
    return m_xkb->map->modmap[keycode];
}

int LiveKeymap::minKeycode() const {
    return hasSymbols() ? m_xkb->min_key_code : 1;
}

int LiveKeymap::maxKeycode() const {
    return hasSymbols() ? m_xkb->max_key_code : 0;
}

LiveKeymap::ModifierKey LiveKeymap::findModifierKey(std::initializer_list<Keysym> keysyms) const {
    for (const Keysym keysym : keysyms) {
        if (const auto* places = placesOfKeysym(keysym)) {
            for (const KeyPlace& place : *places) {
                if (place.level == 0 && modifiersOf(place.keycode) != 0) {
                    return {place.keycode, modifiersOf(place.keycode)};
                }
            }
        }
    }
    return {};
}

int LiveKeymap::keyGroup(unsigned keycode, int group) const {
    const int groups = groupsOf(keycode);
    if (groups == 0) {
        return -1;
    }
    if (group < groups) {
        return group;
    }
    const unsigned info = XkbKeyGroupInfo(m_xkb, keycode);
    switch (XkbOutOfRangeGroupAction(info)) {
        case XkbClampIntoRange:
            return groups - 1;
        case XkbRedirectIntoRange: {
            const int redirect = XkbOutOfRangeGroupNumber(info);
            return redirect < groups ? redirect : 0;
        }
        default:
            return group % groups;
    }
}

int LiveKeymap::level(unsigned keycode, int keyGroup, unsigned mods) const {
    const XkbKeyTypeRec* type = typeOf(keycode, keyGroup);
    if (type == nullptr || type->map == nullptr) {
        return 0;
    }
    const unsigned relevant = mods & type->mods.mask;
    for (int i = 0; i < type->map_count; ++i) {
        const XkbKTMapEntryRec& entry = type->map[i];
        if (entry.active && entry.mods.mask == relevant) {
            return entry.level;
        }
    }
    return 0;
}

bool LiveKeymap::isSpare(unsigned keycode) const {
    // Only a key the keymap describes: a keycode outside it cannot be bound.
    if (!inRange(keycode) || modifiersOf(keycode) != 0) {
        return false;
    }
    const int groups = groupsOf(keycode);
    if (groups == 0 && XkbKeyNumGroups(m_xkb, keycode) != 0) {
        return false;  // described, but not so that it can be read
    }
    for (int group = 0; group < groups; ++group) {
        for (int level = 0; level < widthOf(keycode, group); ++level) {
            if (symAt(keycode, group, level) != NoSymbol) {
                return false;
            }
        }
    }
    return true;
}

bool LiveKeymap::isTypingBinding(unsigned keycode) const {
    if (groupsOf(keycode) != 1 || widthOf(keycode, 0) != 2) {
        return false;
    }
    const Keysym keysym = symAt(keycode, 0, 0);
    return keysym >= 0x1000100 && keysym <= 0x110FFFF && symAt(keycode, 0, 1) == keysym;
}

}  // namespace dolvane::x11
