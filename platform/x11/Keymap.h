#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "KeyTable.h"

// Xlib's Display and XKB's keyboard description, forward-declared so this header needs no X11
// header.
struct _XDisplay;
struct _XkbDesc;
struct _XkbKeyType;

namespace dolvane::x11 {

// The keymap of an X server, read in one place for everything in the program that turns keys
// into keysyms or back: the desktop, the typing, the spare keycodes, the key watch and the
// injection guard.

// The core keyboard mapping, the one every client's XLookupString decodes with: keycode ->
// keysyms by column (column 0: group 1 unshifted; 1: group 1 shifted). A copy of the moment it
// was read: another client may change the server's any time after.
class CoreKeymap {
  public:
    // Every keycode of the server; empty when the mapping cannot be read (a lost connection).
    static CoreKeymap read(_XDisplay* display);
    // Only the keycodes `first` to `last`.
    static CoreKeymap read(_XDisplay* display, unsigned first, unsigned last);

    bool empty() const { return m_syms.empty(); }
    int minKeycode() const { return m_minCode; }
    int maxKeycode() const { return m_maxCode; }
    int columns() const { return m_columns; }

    // 0 (NoSymbol) outside the keycodes and columns read.
    Keysym at(int keycode, int column) const;
    // Every column of `keycode`; empty outside the keycodes read.
    std::span<const Keysym> row(int keycode) const;
    // The key's own keysym: column 0, or the first one it has (some keys of the XKB modifier
    // map have only column 1).
    Keysym ownKeysym(int keycode) const;
    // The key that types `keysym` with no modifier held: the first with it in column 0.
    std::optional<int> unshiftedKey(Keysym keysym) const;

  private:
    int m_minCode = 0;
    int m_maxCode = -1;
    int m_columns = 0;
    std::vector<Keysym> m_syms;
};

// Where a keysym sits on the keyboard: key, group and shift level, all 0-based.
struct KeyPlace {
    unsigned keycode = 0;
    int group = 0;
    int level = 0;
};

// The server's XKB keymap as it is now, indexed by keysym and by the character a keysym types,
// with what typing needs to pick a key, a level and a group. Read again at the next load()
// after invalidate(): the owner calls that for every keymap change the server announces (a
// layout switch, another client's remapping, a binding of our own).
class LiveKeymap {
  public:
    explicit LiveKeymap(_XDisplay* display) : m_display(display) {}
    ~LiveKeymap();
    LiveKeymap(const LiveKeymap&) = delete;
    LiveKeymap& operator=(const LiveKeymap&) = delete;

    void invalidate() { m_stale = true; }
    // Reads the keymap when it is stale; false when it cannot be read. The other calls need a
    // keymap that loaded.
    bool load();

    const std::vector<KeyPlace>* placesOfCharacter(char32_t ch) const;
    const std::vector<KeyPlace>* placesOfKeysym(Keysym keysym) const;
    // The group of `keycode` that the keyboard group `group` selects, as the server picks it
    // for keys with fewer groups; -1 for a key without symbols.
    int keyGroup(unsigned keycode, int group) const;
    // The shift level of `keycode` in its group `keyGroup` with the modifiers `mods` in effect.
    int level(unsigned keycode, int keyGroup, unsigned mods) const;
    // No keysym and no modifier: free for a binding of our own.
    bool isSpare(unsigned keycode) const;
    // Bound as spare-keycode typing binds a character the keymap lacks: one Unicode keysym
    // (0x1000100 and up) on both levels of one group, which no layout key seen so far has. Such
    // a key that this process did not bind is another program's typing binding.
    bool isTypingBinding(unsigned keycode) const;
    unsigned modifiersOf(unsigned keycode) const;
    int minKeycode() const;
    int maxKeycode() const;
    int groups() const { return m_groups; }

    // A key that produces a shift-like modifier when pressed, and the modifier bits it sets.
    struct ModifierKey {
        unsigned keycode = 0;
        unsigned mask = 0;
    };
    // Shift, then the third and the fifth level shift (AltGr and its kin), where the keymap
    // has them.
    const std::array<ModifierKey, 3>& levelKeys() const { return m_levelKeys; }

  private:
    void release();
    ModifierKey findModifierKey(std::initializer_list<Keysym> keysyms) const;
    // A keymap of a server without a keyboard may lack any part, or describe a key with a type
    // or keysyms it does not have: what is missing reads as no key, no group, no modifier.
    bool hasSymbols() const;
    bool inRange(unsigned keycode) const;
    const _XkbKeyType* typeOf(unsigned keycode, int group) const;
    int groupsOf(unsigned keycode) const;
    int widthOf(unsigned keycode, int group) const;
    Keysym symAt(unsigned keycode, int group, int level) const;

    _XDisplay* m_display;
    _XkbDesc* m_xkb = nullptr;
    bool m_stale = true;
    int m_groups = 0;
    std::unordered_map<Keysym, std::vector<KeyPlace>> m_byKeysym;
    std::unordered_map<char32_t, std::vector<KeyPlace>> m_byCharacter;
    std::array<ModifierKey, 3> m_levelKeys{};
};

}  // namespace dolvane::x11
