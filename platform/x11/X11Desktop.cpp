#include "X11Desktop.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <time.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>

#include "InjectedKeyLedger.h"
#include "KeyTable.h"
#include "QuietConnections.h"
#include "VirtualKeys.h"

namespace dolvane {

namespace {

std::uint64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1'000'000'000u + std::uint64_t(ts.tv_nsec);
}

// How often a wait inside typing looks for a stop request.
constexpr std::uint64_t kStopLookNs = 10'000'000;

// Sleeps until `deadlineNs` of CLOCK_MONOTONIC, across signals: the keymap hold must not be
// cut short or the receiver reads the restored keymap.
void sleepUntilNs(std::uint64_t deadlineNs) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadlineNs / 1'000'000'000u);
    ts.tv_nsec = static_cast<long>(deadlineNs % 1'000'000'000u);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// Catches the X errors of one display for a while. Xlib's default handler ends the process,
// and a failed keymap change must not. The handler is process-wide, so errors of other
// displays go on to the handler that was installed before.
class ErrorTrap {
  public:
    explicit ErrorTrap(Display* display) : m_display(display) {
        XSync(m_display, False);
        s_display = m_display;
        s_errors = 0;
        m_previous = XSetErrorHandler(&ErrorTrap::handle);
        s_previous = m_previous;
    }
    ~ErrorTrap() {
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
        s_display = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Errors of the requests sent so far; waits for the server to answer them.
    int errors() {
        XSync(m_display, False);
        return s_errors;
    }

  private:
    static int handle(Display* display, XErrorEvent* event) {
        if (display == s_display) {
            ++s_errors;
            return 0;
        }
        return s_previous ? s_previous(display, event) : 0;
    }

    Display* m_display;
    XErrorHandler m_previous = nullptr;
    static inline Display* s_display = nullptr;
    static inline int s_errors = 0;
    static inline XErrorHandler s_previous = nullptr;
};

// The core keyboard mapping: keycode -> keysyms by column (column 0: group 1 unshifted).
struct Keymap {
    int minCode = 0;
    int maxCode = -1;
    int perCode = 0;
    std::vector<KeySym> syms;

    bool load(Display* display) {
        XDisplayKeycodes(display, &minCode, &maxCode);
        int per = 0;
        KeySym* raw = XGetKeyboardMapping(display, static_cast<KeyCode>(minCode),
                                          maxCode - minCode + 1, &per);
        if (raw == nullptr) {
            return false;
        }
        perCode = per;
        syms.assign(raw, raw + std::size_t(maxCode - minCode + 1) * std::size_t(per));
        XFree(raw);
        return true;
    }
    KeySym at(int code, int column) const {
        if (code < minCode || code > maxCode || column >= perCode) {
            return NoSymbol;
        }
        return syms[std::size_t(code - minCode) * std::size_t(perCode) + std::size_t(column)];
    }
    const KeySym* row(int code) const {
        return &syms[std::size_t(code - minCode) * std::size_t(perCode)];
    }
    bool empty(int code) const {
        const KeySym* r = row(code);
        return std::all_of(r, r + perCode, [](KeySym s) { return s == NoSymbol; });
    }
    // The key that types `keysym` with no modifier held: the keysym in column 0.
    std::optional<int> unshiftedKey(KeySym keysym) const {
        for (int code = minCode; code <= maxCode; ++code) {
            if (at(code, 0) == keysym) {
                return code;
            }
        }
        return std::nullopt;
    }
};

// The keysym that types `ch` once bound: Latin-1 printable characters have their own
// keysyms (0x20-0x7E, 0xA0-0xFF), everything else is 0x1000000 + code point.
std::optional<KeySym> keysymForCharacter(char32_t ch) {
    if (ch == 0 || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
        return std::nullopt;
    }
    if ((ch >= 0x20 && ch <= 0x7E) || (ch >= 0xA0 && ch <= 0xFF)) {
        return KeySym(ch);
    }
    return KeySym(0x1000000 + ch);
}

bool keyBitSet(const char keys[32], int code) {
    return code >= 0 && code < 256 && (keys[code / 8] >> (code % 8)) & 1;
}

// Sets keycodes to rows of `perCode` keysyms, one request per run of neighbouring codes: every
// XChangeKeyboardMapping makes all clients reload their keymap.
void changeMapping(Display* display, std::vector<std::pair<unsigned, std::vector<KeySym>>> rows,
                   int perCode) {
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t i = 0;
    while (i < rows.size()) {
        std::size_t end = i + 1;
        while (end < rows.size() && rows[end].first == rows[end - 1].first + 1) {
            ++end;
        }
        std::vector<KeySym> flat;
        for (std::size_t k = i; k < end; ++k) {
            flat.insert(flat.end(), rows[k].second.begin(), rows[k].second.end());
        }
        XChangeKeyboardMapping(display, int(rows[i].first), perCode, flat.data(), int(end - i));
        i = end;
    }
}

// Where a keysym sits on the keyboard: key, group and shift level, all 0-based.
struct KeyPlace {
    unsigned keycode = 0;
    int group = 0;
    int level = 0;
};

// Xlib ends the process when a connection breaks unless the exit handler of that connection
// returns; the display is marked broken then and every later call on it returns at once.
void onConnectionLost(Display*, void* lost) {
    *static_cast<bool*>(lost) = true;
}

}  // namespace

// The server's XKB keymap as it is now, indexed by keysym and by the character a keysym types.
// Reloaded after any keymap change (a layout switch, another client's remapping, our own
// bindings), which the server announces on this connection.
class X11Desktop::LiveKeymap {
  public:
    explicit LiveKeymap(Display* display) : m_display(display) {}
    ~LiveKeymap() { release(); }
    LiveKeymap(const LiveKeymap&) = delete;
    LiveKeymap& operator=(const LiveKeymap&) = delete;

    void invalidate() { m_stale = true; }
    bool load();

    const std::vector<KeyPlace>* placesOfCharacter(char32_t ch) const {
        const auto it = m_byCharacter.find(ch);
        return it == m_byCharacter.end() ? nullptr : &it->second;
    }
    const std::vector<KeyPlace>* placesOfKeysym(KeySym keysym) const {
        const auto it = m_byKeysym.find(keysym);
        return it == m_byKeysym.end() ? nullptr : &it->second;
    }
    // The group of `keycode` that the keyboard group `group` selects, as the server picks it
    // for keys with fewer groups; -1 for a key without symbols.
    int keyGroup(unsigned keycode, int group) const;
    // The shift level of `keycode` in its group `keyGroup` with the modifiers `mods` in effect.
    int level(unsigned keycode, int keyGroup, unsigned mods) const;
    // No keysym and no modifier: free for a binding of our own.
    bool isSpare(unsigned keycode) const;
    unsigned modifiersOf(unsigned keycode) const {
        return keycode <= m_xkb->max_key_code ? m_xkb->map->modmap[keycode] : 0;
    }
    int minKeycode() const { return m_xkb->min_key_code; }
    int maxKeycode() const { return m_xkb->max_key_code; }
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
    void release() {
        if (m_xkb != nullptr) {
            XkbFreeKeyboard(m_xkb, 0, True);
            m_xkb = nullptr;
        }
    }
    ModifierKey findModifierKey(std::initializer_list<KeySym> keysyms) const;

    Display* m_display;
    XkbDescPtr m_xkb = nullptr;
    bool m_stale = true;
    int m_groups = 0;
    std::unordered_map<KeySym, std::vector<KeyPlace>> m_byKeysym;
    std::unordered_map<char32_t, std::vector<KeyPlace>> m_byCharacter;
    std::array<ModifierKey, 3> m_levelKeys{};
};

bool X11Desktop::LiveKeymap::load() {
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
    for (int code = m_xkb->min_key_code; code <= m_xkb->max_key_code; ++code) {
        const auto keycode = unsigned(code);
        const int groups = XkbKeyNumGroups(m_xkb, keycode);
        m_groups = std::max(m_groups, groups);
        for (int group = 0; group < groups; ++group) {
            const int width = XkbKeyGroupWidth(m_xkb, keycode, group);
            for (int level = 0; level < width; ++level) {
                const KeySym keysym = XkbKeySymEntry(m_xkb, keycode, level, group);
                if (keysym == NoSymbol) {
                    continue;
                }
                const KeyPlace place{keycode, group, level};
                m_byKeysym[keysym].push_back(place);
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

X11Desktop::LiveKeymap::ModifierKey X11Desktop::LiveKeymap::findModifierKey(
    std::initializer_list<KeySym> keysyms) const {
    for (const KeySym keysym : keysyms) {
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

int X11Desktop::LiveKeymap::keyGroup(unsigned keycode, int group) const {
    const int groups = XkbKeyNumGroups(m_xkb, keycode);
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

int X11Desktop::LiveKeymap::level(unsigned keycode, int keyGroup, unsigned mods) const {
    const XkbKeyTypePtr type = XkbKeyKeyType(m_xkb, keycode, keyGroup);
    const unsigned relevant = mods & type->mods.mask;
    for (int i = 0; i < type->map_count; ++i) {
        const XkbKTMapEntryRec& entry = type->map[i];
        if (entry.active && entry.mods.mask == relevant) {
            return entry.level;
        }
    }
    return 0;
}

bool X11Desktop::LiveKeymap::isSpare(unsigned keycode) const {
    if (modifiersOf(keycode) != 0) {
        return false;
    }
    const int groups = XkbKeyNumGroups(m_xkb, keycode);
    for (int group = 0; group < groups; ++group) {
        const int width = XkbKeyGroupWidth(m_xkb, keycode, group);
        for (int level = 0; level < width; ++level) {
            if (XkbKeySymEntry(m_xkb, keycode, level, group) != NoSymbol) {
                return false;
            }
        }
    }
    return true;
}

namespace {

// Extra shift-like modifiers to try for a level, fewest keys first: indexes into levelKeys().
constexpr std::array<unsigned, 8> kLevelKeyCombinations{0b000, 0b001, 0b010, 0b011,
                                                        0b100, 0b101, 0b110, 0b111};

}  // namespace

// Types one KeySequence. Keys it presses for a character (Shift, AltGr) and a group it locks go
// back before the next stroke; every key the sequence leaves down, and the group, go back when
// it ends, on every path out of sendKeys.
class X11Desktop::Typing {
  public:
    Typing(X11Desktop& desktop, const std::function<bool()>& stopped)
        : m_desktop(desktop),
          m_display(desktop.m_display),
          m_keymap(*desktop.m_keymap),
          m_stopped(stopped) {}
    ~Typing() { finish(); }
    Typing(const Typing&) = delete;
    Typing& operator=(const Typing&) = delete;

    bool type(const KeySequence& keys);

  private:
    // How to type a keysym at one place: the key, the levelKeys() to hold, the group to lock.
    struct Choice {
        unsigned keycode = 0;
        unsigned levelKeys = 0;
        int group = 0;
        int cost = 0;
    };

    std::optional<Choice> choose(const std::vector<KeyPlace>& places) const;
    std::optional<Choice> chooseUnshifted(KeySym keysym) const;
    std::optional<Choice> choiceForCharacter(char32_t ch) const;
    void typeCharacter(char32_t ch);
    void pressVirtualKey(std::uint8_t vk);
    void releaseVirtualKey(std::uint8_t vk);
    void useGroup(int group);
    void noteUse(unsigned keycode);
    unsigned heldModifiers() const;
    // Binds spare keycodes to the keysyms in `needed` that no key has yet, as many as there are
    // spare keycodes; with `evict`, bindings of earlier characters are taken over once their
    // hold is out.
    bool bind(const std::vector<KeySym>& needed, bool evict);
    std::vector<KeySym> keysymsToBind(const KeySequence& keys, std::size_t from) const;
    void finish() noexcept;

    X11Desktop& m_desktop;
    Display* m_display;
    LiveKeymap& m_keymap;
    const std::function<bool()>& m_stopped;
    unsigned m_startMods = 0;
    int m_startLockedGroup = 0;
    int m_group = 0;  // the keyboard's effective group now
    bool m_groupChanged = false;
    std::map<std::uint8_t, unsigned> m_heldVirtualKeys;  // virtual key -> keycode pressed
    std::vector<unsigned> m_usedBindings;
    const KeySequence* m_keys = nullptr;
    std::size_t m_position = 0;
    bool m_ok = true;
    bool m_finished = false;
};

unsigned X11Desktop::Typing::heldModifiers() const {
    unsigned mods = 0;
    for (const auto& [vk, keycode] : m_heldVirtualKeys) {
        mods |= m_keymap.modifiersOf(keycode);
    }
    return mods;
}

std::optional<X11Desktop::Typing::Choice> X11Desktop::Typing::choose(
    const std::vector<KeyPlace>& places) const {
    const auto& levelKeys = m_keymap.levelKeys();
    const unsigned held = heldModifiers();
    std::optional<Choice> best;
    auto consider = [&](const Choice& choice) {
        if (!best || choice.cost < best->cost) {
            best = choice;
        }
    };
    for (const KeyPlace& place : places) {
        // The group the keyboard must be in: the current one when it selects this group of the
        // key, else a group to lock for the key.
        int group = -1;
        int groupCost = 0;
        if (m_keymap.keyGroup(place.keycode, m_group) == place.group) {
            group = m_group;
        } else {
            for (int g = 0; g < m_keymap.groups() && group < 0; ++g) {
                if (m_keymap.keyGroup(place.keycode, g) == place.group) {
                    group = g;
                    groupCost = 10;
                }
            }
        }
        if (group < 0) {
            continue;
        }
        for (const unsigned combination : kLevelKeyCombinations) {
            unsigned mods = 0;
            int keys = 0;
            bool available = true;
            for (std::size_t k = 0; k < levelKeys.size(); ++k) {
                if (combination & (1u << k)) {
                    available = available && levelKeys[k].mask != 0;
                    mods |= levelKeys[k].mask;
                    ++keys;
                }
            }
            if (!available) {
                continue;
            }
            // With the modifiers the sequence holds, the level must come out as it is. A held
            // + ^ % that changes the level is what the text asks for ("+a" is A), so a place
            // that is right without them is taken too, behind the exact ones.
            if (m_keymap.level(place.keycode, place.group, m_startMods | held | mods) ==
                place.level) {
                consider({place.keycode, combination, group, groupCost + keys});
            } else if (m_keymap.level(place.keycode, place.group, m_startMods | mods) ==
                       place.level) {
                consider({place.keycode, combination, group, 100 + groupCost + keys});
            }
        }
    }
    return best;
}

std::optional<X11Desktop::Typing::Choice> X11Desktop::Typing::chooseUnshifted(KeySym keysym) const {
    const auto* places = m_keymap.placesOfKeysym(keysym);
    if (places == nullptr) {
        return std::nullopt;
    }
    // A named key is the key itself, whatever level the modifiers select: the first level of
    // the current group, else of any group.
    std::optional<Choice> other;
    for (const KeyPlace& place : *places) {
        if (place.level != 0) {
            continue;
        }
        if (m_keymap.keyGroup(place.keycode, m_group) == place.group) {
            return Choice{place.keycode, 0, m_group, 0};
        }
        if (!other) {
            other = Choice{place.keycode, 0, m_group, 0};
        }
    }
    return other;
}

std::optional<X11Desktop::Typing::Choice> X11Desktop::Typing::choiceForCharacter(
    char32_t ch) const {
    const auto* places = m_keymap.placesOfCharacter(ch);
    return places ? choose(*places) : std::nullopt;
}

void X11Desktop::Typing::useGroup(int group) {
    if (group == m_group) {
        return;
    }
    // A locked group, not a held group key: it needs no key of the keymap, and the key event
    // carries the group in its state, so a late reader still decodes it right.
    XkbLockGroup(m_display, XkbUseCoreKbd, unsigned(group));
    m_group = group;
    m_groupChanged = true;
}

void X11Desktop::Typing::noteUse(unsigned keycode) {
    for (const Binding& binding : m_desktop.m_bindings) {
        if (binding.keycode == keycode) {
            m_usedBindings.push_back(keycode);
            return;
        }
    }
}

void X11Desktop::Typing::typeCharacter(char32_t ch) {
    auto choice = choiceForCharacter(ch);
    if (!choice) {
        const auto keysym = keysymForCharacter(ch);
        if (!keysym || !bind(keysymsToBind(*m_keys, m_position), true)) {
            m_ok = false;
            return;
        }
        choice = choiceForCharacter(ch);
        if (!choice) {
            m_ok = false;
            return;
        }
    }
    const auto& levelKeys = m_keymap.levelKeys();
    const unsigned held = heldModifiers();
    std::vector<unsigned> pressed;
    for (std::size_t k = 0; k < levelKeys.size(); ++k) {
        // A level key the sequence already holds (Shift of "+") stays as it is.
        if ((choice->levelKeys & (1u << k)) && (held & levelKeys[k].mask) != levelKeys[k].mask) {
            m_desktop.pressKey(levelKeys[k].keycode);
            pressed.push_back(levelKeys[k].keycode);
        }
    }
    useGroup(choice->group);
    m_desktop.pressKey(choice->keycode);
    m_desktop.releaseKey(choice->keycode);
    noteUse(choice->keycode);
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) {
        m_desktop.releaseKey(*it);
    }
}

void X11Desktop::Typing::pressVirtualKey(std::uint8_t vk) {
    if (const auto it = m_heldVirtualKeys.find(vk); it != m_heldVirtualKeys.end()) {
        // A second press of a held key is a repeat, on the same keycode.
        m_desktop.pressKey(it->second);
        return;
    }
    const KeySym keysym = x11::keysymForVirtualKey(vk);
    if (keysym == NoSymbol) {
        m_ok = false;
        return;
    }
    auto choice = chooseUnshifted(keysym);
    if (!choice) {
        if (!bind(keysymsToBind(*m_keys, m_position), true)) {
            m_ok = false;
            return;
        }
        choice = chooseUnshifted(keysym);
        if (!choice) {
            m_ok = false;
            return;
        }
    }
    m_desktop.pressKey(choice->keycode);
    noteUse(choice->keycode);
    m_heldVirtualKeys.emplace(vk, choice->keycode);
}

void X11Desktop::Typing::releaseVirtualKey(std::uint8_t vk) {
    if (const auto it = m_heldVirtualKeys.find(vk); it != m_heldVirtualKeys.end()) {
        // The keycode of the press, even when its keysym has moved since.
        m_desktop.releaseKey(it->second);
        noteUse(it->second);
        m_heldVirtualKeys.erase(it);
        return;
    }
    // Up of a key this call did not press: sent as is, the server drops it if the key is up.
    if (const auto choice = chooseUnshifted(x11::keysymForVirtualKey(vk))) {
        XTestFakeKeyEvent(m_display, choice->keycode, False, CurrentTime);
    }
}

std::vector<KeySym> X11Desktop::Typing::keysymsToBind(const KeySequence& keys,
                                                      std::size_t from) const {
    std::vector<KeySym> needed;
    for (std::size_t i = from; i < keys.size(); ++i) {
        const KeyStroke& stroke = keys[i];
        std::optional<KeySym> keysym;
        if (stroke.kind == KeyStroke::Kind::Char) {
            if (!choiceForCharacter(stroke.ch)) {
                keysym = keysymForCharacter(stroke.ch);
            }
        } else if (stroke.kind == KeyStroke::Kind::Down) {
            const KeySym named = x11::keysymForVirtualKey(stroke.vk);
            if (named != NoSymbol && !chooseUnshifted(named)) {
                keysym = named;
            }
        }
        if (keysym && std::find(needed.begin(), needed.end(), *keysym) == needed.end()) {
            needed.push_back(*keysym);
        }
    }
    return needed;
}

bool X11Desktop::Typing::bind(const std::vector<KeySym>& needed, bool evict) {
    if (needed.empty()) {
        return true;
    }
    std::vector<unsigned> free;
    for (int code = m_keymap.minKeycode(); code <= m_keymap.maxKeycode(); ++code) {
        if (m_keymap.isSpare(unsigned(code)) && !m_desktop.isHeld(unsigned(code))) {
            free.push_back(unsigned(code));
        }
    }
    std::vector<Binding> bindings;
    std::size_t next = 0;
    for (; next < needed.size() && next < free.size(); ++next) {
        bindings.push_back({free[next], needed[next], 0});
    }
    if (next < needed.size() && evict) {
        // Out of spare keycodes: take over the bindings used longest ago, none that a held key
        // uses, once a receiver can no longer be reading them.
        std::vector<Binding> reusable;
        for (const Binding& binding : m_desktop.m_bindings) {
            if (!m_desktop.isHeld(binding.keycode)) {
                reusable.push_back(binding);
            }
        }
        if (!reusable.empty()) {
            if (!m_usedBindings.empty()) {
                XSync(m_display, False);
                m_desktop.stampBindings(m_usedBindings);
                m_usedBindings.clear();
                for (Binding& r : reusable) {
                    for (const Binding& b : m_desktop.m_bindings) {
                        if (b.keycode == r.keycode) {
                            r.lastUseNs = b.lastUseNs;
                        }
                    }
                }
            }
            std::stable_sort(reusable.begin(), reusable.end(), [](const auto& a, const auto& b) {
                return a.lastUseNs < b.lastUseNs;
            });
            std::uint64_t lastUse = 0;
            for (std::size_t r = 0; r < reusable.size() && next < needed.size(); ++r, ++next) {
                bindings.push_back({reusable[r].keycode, needed[next], 0});
                lastUse = std::max(lastUse, reusable[r].lastUseNs);
            }
            XFlush(m_display);
            // A stop ends the wait for free keycodes too: it may be most of a second.
            const std::uint64_t freeAt = lastUse + std::uint64_t(kBindingHoldMs) * 1'000'000u;
            for (std::uint64_t now = monotonicNs(); now < freeAt; now = monotonicNs()) {
                if (m_stopped && m_stopped()) {
                    return false;
                }
                sleepUntilNs(std::min(freeAt, now + kStopLookNs));
            }
        }
    }
    if (bindings.empty()) {
        return false;
    }
    const bool bound = m_desktop.bindSpareKeycodes(bindings);
    return m_keymap.load() && bound;
}

bool X11Desktop::Typing::type(const KeySequence& keys) {
    XkbStateRec state{};
    if (!m_keymap.load() || XkbGetState(m_display, XkbUseCoreKbd, &state) != Success) {
        return false;
    }
    m_startMods = state.mods;
    m_startLockedGroup = state.locked_group;
    m_group = state.group;
    m_keys = &keys;
    // The characters the keymap lacks are bound together up front, as far as spare keycodes
    // go: one keymap change for the whole text instead of one per character.
    bind(keysymsToBind(keys, 0), false);
    for (m_position = 0; m_position < keys.size(); ++m_position) {
        // Often enough to stop within milliseconds, rarely enough to cost nothing.
        constexpr std::size_t kStrokesBetweenStopChecks = 64;
        if (m_stopped && m_position % kStrokesBetweenStopChecks == 0 && m_stopped()) {
            break;
        }
        const KeyStroke& stroke = keys[m_position];
        switch (stroke.kind) {
            case KeyStroke::Kind::Char:
                typeCharacter(stroke.ch);
                break;
            case KeyStroke::Kind::Down:
                pressVirtualKey(stroke.vk);
                break;
            case KeyStroke::Kind::Up:
                releaseVirtualKey(stroke.vk);
                break;
        }
    }
    finish();
    return m_ok;
}

void X11Desktop::Typing::finish() noexcept {
    if (m_finished) {
        return;
    }
    m_finished = true;
    try {
        m_desktop.releaseKeys();
        if (m_groupChanged) {
            XkbLockGroup(m_display, XkbUseCoreKbd, unsigned(m_startLockedGroup));
        }
        if (!m_usedBindings.empty()) {
            // The hold counts from when the server has taken the last key that used a binding.
            XSync(m_display, False);
            m_desktop.stampBindings(m_usedBindings);
        } else {
            XFlush(m_display);
        }
    } catch (...) {
        // Only allocation can throw here; the keys went up first.
        m_ok = false;
    }
}

bool X11Desktop::bindSpareKeycodes(const std::vector<Binding>& bindings) {
    std::vector<std::pair<unsigned, std::vector<KeySym>>> rows;
    for (const Binding& binding : bindings) {
        // Spare keycodes have no keysyms of their own to put back.
        m_guard.bound(binding.keycode, nullptr, 0, binding.keysym);
        // The same keysym unshifted and shifted: a held Shift does not change the character, as
        // a Unicode keystroke on Windows ignores it.
        rows.emplace_back(binding.keycode,
                          std::vector<KeySym>{KeySym(binding.keysym), KeySym(binding.keysym)});
    }
    ErrorTrap trap(m_display);
    changeMapping(m_display, std::move(rows), 2);
    m_keymap->invalidate();
    if (trap.errors() > 0) {
        return false;
    }
    const std::uint64_t now = monotonicNs();
    for (const Binding& binding : bindings) {
        std::erase_if(m_bindings, [&](const Binding& b) { return b.keycode == binding.keycode; });
        m_bindings.push_back({binding.keycode, binding.keysym, now});
    }
    return true;
}

void X11Desktop::restoreSpareKeycodes(const std::vector<Binding>& bindings) {
    if (bindings.empty()) {
        return;
    }
    unsigned low = bindings.front().keycode, high = low;
    for (const Binding& binding : bindings) {
        low = std::min(low, binding.keycode);
        high = std::max(high, binding.keycode);
    }
    int perCode = 0;
    KeySym* raw = XGetKeyboardMapping(m_display, KeyCode(low), int(high - low + 1), &perCode);
    if (raw == nullptr) {
        return;
    }
    std::vector<std::pair<unsigned, std::vector<KeySym>>> rows;
    for (const Binding& binding : bindings) {
        // A new layout loaded meanwhile may have given the key a meaning of its own: only a key
        // that still holds our keysym is ours to clear.
        const KeySym* row = raw + std::size_t(binding.keycode - low) * std::size_t(perCode);
        if (std::find(row, row + perCode, KeySym(binding.keysym)) != row + perCode) {
            rows.emplace_back(binding.keycode, std::vector<KeySym>(std::size_t(perCode), NoSymbol));
        }
    }
    XFree(raw);
    ErrorTrap trap(m_display);
    changeMapping(m_display, std::move(rows), perCode);
    m_keymap->invalidate();
    if (trap.errors() == 0) {
        for (const Binding& binding : bindings) {
            m_guard.restored(binding.keycode);
        }
    }
}

void X11Desktop::stampBindings(const std::vector<unsigned>& keycodes) {
    const std::uint64_t now = monotonicNs();
    for (Binding& binding : m_bindings) {
        if (std::find(keycodes.begin(), keycodes.end(), binding.keycode) != keycodes.end()) {
            binding.lastUseNs = now;
        }
    }
}

bool X11Desktop::isHeld(unsigned keycode) const {
    return std::find(m_heldKeys.begin(), m_heldKeys.end(), keycode) != m_heldKeys.end();
}

bool X11Desktop::restoreIdleBindings() {
    if (m_bindings.empty()) {
        return true;
    }
    std::uint64_t lastUse = 0;
    for (const Binding& binding : m_bindings) {
        if (isHeld(binding.keycode)) {
            return false;
        }
        lastUse = std::max(lastUse, binding.lastUseNs);
    }
    // All at once, when the last of them is out of its hold: each keymap change makes every
    // client reload its keymap.
    if (monotonicNs() < lastUse + std::uint64_t(kBindingHoldMs) * 1'000'000u) {
        return false;
    }
    restoreSpareKeycodes(m_bindings);
    m_bindings.clear();
    return true;
}

void X11Desktop::restoreAllBindings(bool hold) noexcept {
    try {
        if (m_bindings.empty()) {
            return;
        }
        std::uint64_t lastUse = 0;
        for (const Binding& binding : m_bindings) {
            lastUse = std::max(lastUse, binding.lastUseNs);
        }
        XSync(m_display, False);
        if (hold) {
            sleepUntilNs(lastUse + std::uint64_t(kBindingHoldMs) * 1'000'000u);
        }
        restoreSpareKeycodes(m_bindings);
        m_bindings.clear();
        XSync(m_display, False);
    } catch (...) {
    }
}

std::unique_ptr<X11Desktop> X11Desktop::open(const char* displayName, std::string& error) {
    const char* name = (displayName != nullptr && *displayName != '\0') ? displayName : nullptr;
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        const char* shown = name != nullptr ? name : std::getenv("DISPLAY");
        if (shown == nullptr || *shown == '\0') {
            error = "cannot open the X display: DISPLAY is not set";
        } else {
            error = std::string("cannot open the X display \"") + shown + "\"";
        }
        return nullptr;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        error =
            std::string("the X display \"") + DisplayString(display) + "\" has no XTEST extension";
        XCloseDisplay(display);
        return nullptr;
    }
    int xkbOpcode = 0, xkbEventBase = 0, xkbErrorBase = 0;
    int xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &xkbOpcode, &xkbEventBase, &xkbErrorBase, &xkbMajor,
                           &xkbMinor)) {
        error =
            std::string("the X display \"") + DisplayString(display) + "\" has no XKB extension";
        XCloseDisplay(display);
        return nullptr;
    }
    // Another client's server grab must not stall the play.
    XTestGrabControl(display, True);
    // Told of every keymap change: a new layout, another client's remapping.
    const unsigned long keymapEvents = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(display, XkbUseCoreKbd, keymapEvents, keymapEvents);
    auto desktop = std::unique_ptr<X11Desktop>(new X11Desktop(display));
    desktop->m_xkbEventBase = xkbEventBase;
    return desktop;
}

X11Desktop::X11Desktop(_XDisplay* display)
    : m_display(display),
      m_keymap(std::make_unique<LiveKeymap>(display)),
      // After a crash the receivers get a shorter hold than a play gives them: the cleanup
      // must be done within moments, and nothing types into them any more.
      m_guard(DisplayString(display), std::min(kBindingHoldMs, 500)) {
    m_screen = DefaultScreen(m_display);
    m_root = RootWindow(m_display, m_screen);
    XSetIOErrorExitHandler(m_display, onConnectionLost, &m_lost);
    x11::quietOnConnectionLoss(m_display);
    // The guard is forked now, not at the first press: a fork takes milliseconds, by which the
    // first press of a play would land late against every later one, which keep their
    // schedule. When it cannot be started the desktop works on, unguarded, as it would then.
    m_guard.start();
}

bool X11Desktop::connectionLost() {
    if (!m_lost) {
        drainEvents();
    }
    return m_lost;
}

int X11Desktop::connectionFd() const {
    return ConnectionNumber(m_display);
}

X11Desktop::~X11Desktop() {
    try {
        releaseAll();
    } catch (...) {
    }
    restoreAllBindings();
    m_keymap.reset();
    XCloseDisplay(m_display);
    x11::forgetConnection(m_display);
}

bool X11Desktop::SetCursorPos(std::int32_t x, std::int32_t y) {
    // The server clamps to the screen, as Windows does, but the request carries 16-bit
    // fields: 40000 would arrive as -25536. Clamped here, in full width, a far value lands on
    // the nearest edge.
    const int width = DisplayWidth(m_display, m_screen);
    const int height = DisplayHeight(m_display, m_screen);
    const Point to{std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1)};
    const bool sent = XTestFakeMotionEvent(m_display, m_screen, to.x, to.y, CurrentTime) != 0;
    XFlush(m_display);
    if (sent) {
        m_movedTo = to;
        m_movedAtNs = monotonicNs();
    }
    return sent;
}

bool X11Desktop::GetCursorPos(Point& point) {
    // Right after a move of our own the answer is known: where the move put the cursor. A query
    // would cost a round trip per click line (a script clicks right after moving), and its
    // answer could be no fresher than the move.
    if (m_movedTo && monotonicNs() - m_movedAtNs < kOwnMoveTrustNs) {
        point = *m_movedTo;
        return true;
    }
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    // False when the pointer is on another screen of the display.
    if (!XQueryPointer(m_display, m_root, &root, &child, &rootX, &rootY, &winX, &winY, &mask)) {
        return false;
    }
    point = Point{rootX, rootY};
    return true;
}

void X11Desktop::mouse_event(std::uint32_t flags, std::int32_t, std::int32_t, std::uint32_t data,
                             std::uintptr_t) {
    // In the order Windows applies them. X buttons: 1 left, 2 middle, 3 right.
    if (flags & kMouseLeftDown)
        pressButton(1);
    if (flags & kMouseLeftUp)
        releaseButton(1);
    if (flags & kMouseRightDown)
        pressButton(3);
    if (flags & kMouseRightUp)
        releaseButton(3);
    if (flags & kMouseMiddleDown)
        pressButton(2);
    if (flags & kMouseMiddleUp)
        releaseButton(2);
    // A wheel notch is a press and a release of buttons 4 (up) and 5 (down), or 6 (left) and 7
    // (right) for the horizontal wheel.
    if (flags & kMouseWheel)
        turnWheel(5, 4, data);
    if (flags & kMouseHorizontalWheel)
        turnWheel(6, 7, data);
    XFlush(m_display);
}

void X11Desktop::turnWheel(unsigned negativeButton, unsigned positiveButton, std::uint32_t data) {
    const auto delta = static_cast<std::int32_t>(data);
    const unsigned button = delta < 0 ? negativeButton : positiveButton;
    // Whole notches only; what is left of a part notch is dropped, as X has no finer wheel.
    const std::int64_t notches = (delta < 0 ? -std::int64_t{delta} : std::int64_t{delta}) / kWheelDelta;
    for (std::int64_t i = 0; i < notches; ++i) {
        XTestFakeButtonEvent(m_display, button, True, CurrentTime);
        XTestFakeButtonEvent(m_display, button, False, CurrentTime);
        // Per notch: large unflushed bursts have been lost inside the server.
        XFlush(m_display);
    }
}

bool X11Desktop::keybd_event(std::uint8_t virtualKey, std::uint32_t flags) {
    const bool up = (flags & kKeyEventUp) != 0;
    if (up) {
        // The release goes to the keycode of the press, even when the keymap changed since.
        for (auto it = m_keysHeldByName.begin(); it != m_keysHeldByName.end(); ++it) {
            if (it->second == virtualKey) {
                XTestFakeKeyEvent(m_display, it->first, False, CurrentTime);
                m_keysHeldByName.erase(it);
                XFlush(m_display);
                return true;
            }
        }
    }
    drainEvents();
    const auto keysym = x11::keysymForVirtualKey(virtualKey);
    Keymap keymap;
    if (keysym == NoSymbol || !keymap.load(m_display)) {
        return false;
    }
    const auto code = keymap.unshiftedKey(keysym);
    if (!code) {
        return false;
    }
    XTestFakeKeyEvent(m_display, unsigned(*code), up ? False : True, CurrentTime);
    if (!up && std::find(m_keysHeldByName.begin(), m_keysHeldByName.end(),
                         std::pair{unsigned(*code), virtualKey}) == m_keysHeldByName.end()) {
        m_keysHeldByName.emplace_back(unsigned(*code), virtualKey);
    }
    XFlush(m_display);
    return true;
}

std::int16_t X11Desktop::GetAsyncKeyState(int virtualKey) {
    constexpr std::int16_t kDown = std::numeric_limits<std::int16_t>::min();  // 0x8000
    drainEvents();
    restoreIdleBindings();
    if (virtualKey == vk::kLButton || virtualKey == vk::kRButton || virtualKey == vk::kMButton) {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned mask = 0;
        XQueryPointer(m_display, m_root, &root, &child, &rootX, &rootY, &winX, &winY, &mask);
        const unsigned bit = virtualKey == vk::kLButton   ? Button1Mask
                             : virtualKey == vk::kRButton ? Button3Mask
                                                          : Button2Mask;
        return (mask & bit) ? kDown : 0;
    }
    if (virtualKey <= 0 || virtualKey > 0xFF) {
        return 0;
    }
    char down[32] = {};
    XQueryKeymap(m_display, down);
    if (std::all_of(std::begin(down), std::end(down), [](char c) { return c == 0; })) {
        return 0;
    }
    // Read afresh: another client may have changed the keymap since the last poll.
    Keymap keymap;
    if (!keymap.load(m_display)) {
        return 0;
    }
    const auto vkCode = static_cast<std::uint8_t>(virtualKey);
    for (int code = keymap.minCode; code <= keymap.maxCode; ++code) {
        if (!keyBitSet(down, code)) {
            continue;
        }
        // The key's own keysym: column 0, or the first one it has (some keys of the XKB
        // modifier map have only column 1).
        KeySym keysym = NoSymbol;
        for (int column = 0; column < keymap.perCode && keysym == NoSymbol; ++column) {
            keysym = keymap.at(code, column);
        }
        if (x11::virtualKeyForKeysym(x11::Keysym(keysym)) == vkCode ||
            x11::sidedVirtualKeyForKeysym(x11::Keysym(keysym)) == vkCode) {
            return kDown;
        }
        // A keypad key is its digit with NumLock on (column 1), as VK_NUMPADn.
        const KeySym shifted = keymap.at(code, 1);
        if (IsKeypadKey(shifted) && x11::virtualKeyForKeysym(x11::Keysym(shifted)) == vkCode) {
            return kDown;
        }
    }
    return 0;
}

bool X11Desktop::sendKeys(const KeySequence& keys) {
    return sendKeysUntil(keys, {});
}

bool X11Desktop::sendKeysUntil(const KeySequence& keys, const std::function<bool()>& stopped) {
    if (keys.empty()) {
        return true;
    }
    drainEvents();
    restoreIdleBindings();
    Typing typing(*this, stopped);
    return typing.type(keys);
}

std::uint32_t X11Desktop::timeGetTime() {
    if (!m_bindings.empty()) {
        restoreIdleBindings();
    }
    return static_cast<std::uint32_t>(monotonicNs() / 1'000'000u);
}

std::uint64_t X11Desktop::steadyNanoseconds() {
    if (!m_bindings.empty()) {
        restoreIdleBindings();
    }
    return monotonicNs();
}

void X11Desktop::Sleep(std::int32_t ms) {
    restoreIdleBindings();
    XFlush(m_display);
    if (ms <= 0) {
        return;
    }
    timespec ts{};
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = long(ms % 1000) * 1'000'000L;
    // One call, not a loop on EINTR: a signal ends the sleep early on purpose.
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
}

void X11Desktop::releaseAll() {
    releaseKeys();
    releaseHeldByName();
    while (!m_heldButtons.empty()) {
        releaseButton(m_heldButtons.back());
    }
    // Whoever polls the key state next, on any connection, sees everything up.
    XSync(m_display, False);
}

void X11Desktop::pressKey(unsigned keycode) {
    m_guard.keyPressed(keycode);
    // The last argument of XTestFake* is a delay in ms, not a time stamp: always CurrentTime.
    XTestFakeKeyEvent(m_display, keycode, True, CurrentTime);
    InjectedKeyLedger::instance().notePress(keycode);
    if (std::find(m_heldKeys.begin(), m_heldKeys.end(), keycode) == m_heldKeys.end()) {
        m_heldKeys.push_back(keycode);
    }
}

void X11Desktop::releaseKey(unsigned keycode) {
    XTestFakeKeyEvent(m_display, keycode, False, CurrentTime);
    std::erase(m_heldKeys, keycode);
}

void X11Desktop::pressButton(unsigned button) {
    m_guard.buttonPressed(button);
    XTestFakeButtonEvent(m_display, button, True, CurrentTime);
    if (std::find(m_heldButtons.begin(), m_heldButtons.end(), button) == m_heldButtons.end()) {
        m_heldButtons.push_back(button);
    }
}

void X11Desktop::releaseButton(unsigned button) {
    XTestFakeButtonEvent(m_display, button, False, CurrentTime);
    std::erase(m_heldButtons, button);
}

void X11Desktop::releaseHeldByName() {
    while (!m_keysHeldByName.empty()) {
        XTestFakeKeyEvent(m_display, m_keysHeldByName.back().first, False, CurrentTime);
        m_keysHeldByName.pop_back();
    }
}

void X11Desktop::releaseKeys() {
    while (!m_heldKeys.empty()) {
        releaseKey(m_heldKeys.back());
    }
}

void X11Desktop::drainEvents() {
    // The only events of this connection tell of keymap changes; read them so the queue
    // does not grow for ever. On a lost connection Xlib counts its queue but hands out
    // nothing more, so the loss ends the loop.
    while (!m_lost && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            m_keymap->invalidate();
        } else if (event.type == m_xkbEventBase) {
            m_keymap->invalidate();
        }
    }
}

}  // namespace dolvane
