#include "Typing.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <array>

#include "HeldKeys.h"
#include "Monotonic.h"
#include "SpareKeycodes.h"

namespace dolvane::x11 {

namespace {

// How often a wait inside typing looks for a stop request.
constexpr std::uint64_t kStopLookNs = 10'000'000;
// How long a text waits for a spare keycode while other programs' typing holds every one: they
// let theirs go once their texts are typed and the hold is over (a few seconds even for long
// texts of many distinct characters). Past it the characters are not typed.
constexpr std::uint64_t kOthersWaitNs = 10'000'000'000;
// How often the keymap is read again while waiting for other programs' keycodes.
constexpr std::uint64_t kOthersLookNs = 20'000'000;

// Extra shift-like modifiers to try for a level, fewest keys first: indexes into levelKeys().
constexpr std::array<unsigned, 8> kLevelKeyCombinations{0b000, 0b001, 0b010, 0b011,
                                                        0b100, 0b101, 0b110, 0b111};

// The keysym that types `ch` once bound: Latin-1 printable characters have their own
// keysyms (0x20-0x7E, 0xA0-0xFF), everything else is 0x1000000 + code point.
std::optional<Keysym> keysymForCharacter(char32_t ch) {
    if (ch == 0 || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
        return std::nullopt;
    }
    if ((ch >= 0x20 && ch <= 0x7E) || (ch >= 0xA0 && ch <= 0xFF)) {
        return Keysym(ch);
    }
    return Keysym(0x1000000 + ch);
}

}  // namespace

Typing::Typing(Display* display, LiveKeymap& keymap, HeldKeys& held, SpareKeycodes& spare,
               const StopCheck& stopped)
    : m_display(display), m_keymap(keymap), m_held(held), m_spare(spare), m_stopped(stopped) {}

unsigned Typing::heldModifiers() const {
    unsigned mods = 0;
    for (const auto& [vk, keycode] : m_heldVirtualKeys) {
        mods |= m_keymap.modifiersOf(keycode);
    }
    return mods;
}

std::optional<Typing::Choice> Typing::choose(const std::vector<KeyPlace>& places) const {
    const auto& levelKeys = m_keymap.levelKeys();
    const unsigned held = heldModifiers();
    std::optional<Choice> best;
    auto consider = [&](const Choice& choice) {
        if (!best || choice.cost < best->cost) {
            best = choice;
        }
    };
    for (const KeyPlace& place : places) {
        // Another program's binding goes back when that program is done with it, maybe just
        // after this key, before the receiver has read it: never typed on.
        if (m_keymap.isTypingBinding(place.keycode) && !m_spare.isBound(place.keycode)) {
            continue;
        }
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

std::optional<Typing::Choice> Typing::chooseUnshifted(Keysym keysym) const {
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

std::optional<Typing::Choice> Typing::choiceForCharacter(char32_t ch) const {
    const auto* places = m_keymap.placesOfCharacter(ch);
    return places ? choose(*places) : std::nullopt;
}

void Typing::useGroup(int group) {
    if (group == m_group) {
        return;
    }
    // A locked group, not a held group key: it needs no key of the keymap, and the key event
    // carries the group in its state, so a late reader still decodes it right.
    XkbLockGroup(m_display, XkbUseCoreKbd, unsigned(group));
    m_group = group;
    m_groupChanged = true;
}

void Typing::noteUse(unsigned keycode) {
    if (m_spare.isBound(keycode)) {
        m_usedBindings.push_back(keycode);
    }
}

void Typing::typeCharacter(char32_t ch) {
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
            m_held.press(levelKeys[k].keycode);
            pressed.push_back(levelKeys[k].keycode);
        }
    }
    useGroup(choice->group);
    m_held.press(choice->keycode);
    m_held.release(choice->keycode);
    noteUse(choice->keycode);
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) {
        m_held.release(*it);
    }
}

void Typing::pressVirtualKey(std::uint8_t vk) {
    if (const auto it = m_heldVirtualKeys.find(vk); it != m_heldVirtualKeys.end()) {
        // A second press of a held key is a repeat, on the same keycode.
        m_held.press(it->second);
        return;
    }
    const Keysym keysym = keysymForVirtualKey(vk);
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
    m_held.press(choice->keycode);
    noteUse(choice->keycode);
    m_heldVirtualKeys.emplace(vk, choice->keycode);
}

void Typing::releaseVirtualKey(std::uint8_t vk) {
    if (const auto it = m_heldVirtualKeys.find(vk); it != m_heldVirtualKeys.end()) {
        // The keycode of the press, even when its keysym has moved since.
        m_held.release(it->second);
        noteUse(it->second);
        m_heldVirtualKeys.erase(it);
        return;
    }
    // Up of a key this call did not press: sent as is, the server drops it if the key is up;
    // a key a line held goes up in the ledger too.
    if (const auto choice = chooseUnshifted(keysymForVirtualKey(vk))) {
        m_held.release(choice->keycode);
    }
}

std::vector<Keysym> Typing::keysymsToBind(const KeySequence& keys, std::size_t from) const {
    std::vector<Keysym> needed;
    for (std::size_t i = from; i < keys.size(); ++i) {
        const KeyStroke& stroke = keys[i];
        std::optional<Keysym> keysym;
        if (stroke.kind == KeyStroke::Kind::Char) {
            if (!choiceForCharacter(stroke.ch)) {
                keysym = keysymForCharacter(stroke.ch);
            }
        } else if (stroke.kind == KeyStroke::Kind::Down) {
            const Keysym named = keysymForVirtualKey(stroke.vk);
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

bool Typing::othersHoldSpareKeycodes() const {
    for (int code = m_keymap.minKeycode(); code <= m_keymap.maxKeycode(); ++code) {
        if (m_keymap.isTypingBinding(unsigned(code)) && !m_spare.isBound(unsigned(code))) {
            return true;
        }
    }
    return false;
}

bool Typing::bind(const std::vector<Keysym>& needed, bool evict) {
    if (needed.empty()) {
        return true;
    }
    const std::uint64_t giveUpAt = monotonicNs() + kOthersWaitNs;
    for (;;) {
        const int bound = bindSpareKeycodes(needed, evict);
        if (!m_keymap.load() || bound < 0) {
            return false;
        }
        if (bound > 0) {
            return true;
        }
        // No spare keycode is free, none of ours can be taken over, and other programs' typing
        // holds some: they come free once those texts are typed.
        if (!evict || !othersHoldSpareKeycodes()) {
            return false;
        }
        const std::uint64_t now = monotonicNs();
        if ((m_stopped && m_stopped()) || now >= giveUpAt) {
            return false;
        }
        XFlush(m_display);
        sleepThroughUntil(std::min(giveUpAt, now + kOthersLookNs));
        m_keymap.invalidate();
        if (!m_keymap.load()) {
            return false;
        }
    }
}

int Typing::bindSpareKeycodes(const std::vector<Keysym>& needed, bool evict) {
    using Binding = SpareKeycodes::Binding;
    std::vector<unsigned> free;
    for (int code = m_keymap.minKeycode(); code <= m_keymap.maxKeycode(); ++code) {
        if (m_keymap.isSpare(unsigned(code)) && !m_held.isHeld(unsigned(code))) {
            free.push_back(unsigned(code));
        }
    }
    std::vector<Binding> bindings;
    std::size_t next = 0;
    for (; next < needed.size() && next < free.size(); ++next) {
        bindings.push_back({free[next], needed[next], 0});
    }
    std::vector<Binding> reusable;
    if (next < needed.size() && evict) {
        // Out of spare keycodes: take over the bindings used longest ago, none that a held key
        // uses, once a receiver can no longer be reading them.
        for (const Binding& binding : m_spare.bindings()) {
            if (!m_held.isHeld(binding.keycode)) {
                reusable.push_back(binding);
            }
        }
    }
    if (bindings.empty() && reusable.empty()) {
        return 0;
    }
    // The holds count from when the server has taken the keys this text sent so far.
    if (m_keysQueued) {
        XSync(m_display, False);
        m_keysQueued = false;
        m_spare.keysSent();
        m_spare.stamp(m_usedBindings);
        m_usedBindings.clear();
    }
    std::uint64_t changeAt = m_spare.settledNs();
    if (!reusable.empty()) {
        for (Binding& r : reusable) {
            for (const Binding& b : m_spare.bindings()) {
                if (b.keycode == r.keycode) {
                    r.lastUseNs = b.lastUseNs;
                }
            }
        }
        std::stable_sort(reusable.begin(), reusable.end(),
                         [](const auto& a, const auto& b) { return a.lastUseNs < b.lastUseNs; });
        for (std::size_t r = 0; r < reusable.size() && next < needed.size(); ++r, ++next) {
            bindings.push_back({reusable[r].keycode, needed[next], 0});
            changeAt = std::max(changeAt, SpareKeycodes::holdEndNs(reusable[r].lastUseNs));
        }
    }
    XFlush(m_display);
    // A stop ends the wait too: it may be most of a second.
    for (std::uint64_t now = monotonicNs(); now < changeAt; now = monotonicNs()) {
        if (m_stopped && m_stopped()) {
            return -1;
        }
        sleepThroughUntil(std::min(changeAt, now + kStopLookNs));
    }
    return m_spare.bind(bindings);
}

bool Typing::type(const KeySequence& keys) {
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
        m_keysQueued = true;
    }
    finish();
    return m_ok;
}

void Typing::finish() noexcept {
    if (m_finished) {
        return;
    }
    m_finished = true;
    try {
        m_held.releaseTyped();
        if (m_groupChanged) {
            XkbLockGroup(m_display, XkbUseCoreKbd, unsigned(m_startLockedGroup));
        }
        if (!m_usedBindings.empty()) {
            // The hold counts from when the server has taken the last key that used a binding.
            XSync(m_display, False);
            m_spare.stamp(m_usedBindings);
        } else {
            XFlush(m_display);
        }
        if (m_keysQueued) {
            m_spare.keysSent();
        }
    } catch (...) {
        // Only allocation can throw here; the keys went up first.
        m_ok = false;
    }
}

}  // namespace dolvane::x11
