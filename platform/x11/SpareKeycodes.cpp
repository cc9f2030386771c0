#include "SpareKeycodes.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <utility>

#include "ErrorTrap.h"
#include "HeldKeys.h"
#include "InjectionGuard.h"
#include "Keymap.h"
#include "Monotonic.h"

namespace dolvane::x11 {

namespace {

using Rows = std::vector<std::pair<unsigned, std::vector<KeySym>>>;

// Sets keycodes to rows of `columns` keysyms, one request per run of neighbouring codes: every
// XChangeKeyboardMapping makes all clients reload their keymap.
void changeMapping(Display* display, Rows rows, int columns) {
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
        XChangeKeyboardMapping(display, int(rows[i].first), columns, flat.data(), int(end - i));
        i = end;
    }
}

}  // namespace

std::uint64_t SpareKeycodes::holdEndNs(std::uint64_t lastUseNs) {
    return lastUseNs + std::uint64_t(kBindingHoldMs) * 1'000'000u;
}

void SpareKeycodes::keysSent() {
    m_lastKeyNs = monotonicNs();
}

std::uint64_t SpareKeycodes::settledNs() const {
    return m_lastKeyNs == 0 ? 0 : holdEndNs(m_lastKeyNs);
}

bool SpareKeycodes::isBound(unsigned keycode) const {
    return std::any_of(m_bindings.begin(), m_bindings.end(),
                       [&](const Binding& b) { return b.keycode == keycode; });
}

int SpareKeycodes::bind(const std::vector<Binding>& bindings) {
    ErrorTrap trap(m_display);
    // The grab orders this step against the same step of every other Dolvane process, even
    // those whose connections ignore other clients' grabs (XTestGrabControl): the server holds
    // back a second grab request until the first is let go.
    XGrabServer(m_display);
    const CoreKeymap now = CoreKeymap::read(m_display);
    std::vector<Binding> placed;
    const auto free = [&](unsigned keycode, bool ownToo) {
        const auto row = now.row(int(keycode));
        if (row.empty() || m_held.isHeld(keycode) ||
            std::any_of(placed.begin(), placed.end(),
                        [&](const Binding& b) { return b.keycode == keycode; })) {
            return false;
        }
        if (std::all_of(row.begin(), row.end(), [](Keysym k) { return k == NoSymbol; })) {
            return m_keymap.modifiersOf(keycode) == 0;
        }
        // A binding of this process's own that the caller takes over.
        const auto own = std::find_if(m_bindings.begin(), m_bindings.end(),
                                      [&](const Binding& b) { return b.keycode == keycode; });
        return ownToo && own != m_bindings.end() &&
               std::find(row.begin(), row.end(), own->keysym) != row.end();
    };
    for (const Binding& binding : bindings) {
        unsigned keycode = binding.keycode;
        if (!free(keycode, true)) {
            keycode = 0;
            for (int code = now.minKeycode(); code <= now.maxKeycode() && keycode == 0; ++code) {
                if (free(unsigned(code), false)) {
                    keycode = unsigned(code);
                }
            }
        }
        if (keycode != 0) {
            placed.push_back({keycode, binding.keysym, 0});
        }
    }
    Rows rows;
    for (const Binding& binding : placed) {
        // Spare keycodes have no keysyms of their own to put back.
        m_guard.bound(binding.keycode, nullptr, 0, binding.keysym);
        // The same keysym unshifted and shifted: a held Shift does not change the character, as
        // a Unicode keystroke on Windows ignores it.
        rows.emplace_back(binding.keycode,
                          std::vector<KeySym>{KeySym(binding.keysym), KeySym(binding.keysym)});
    }
    changeMapping(m_display, std::move(rows), 2);
    XUngrabServer(m_display);
    m_keymap.invalidate();
    if (trap.errors() > 0) {
        return -1;
    }
    const std::uint64_t usedNs = monotonicNs();
    for (const Binding& binding : placed) {
        std::erase_if(m_bindings, [&](const Binding& b) { return b.keycode == binding.keycode; });
        m_bindings.push_back({binding.keycode, binding.keysym, usedNs});
    }
    return int(placed.size());
}

void SpareKeycodes::restore(const std::vector<Binding>& bindings) {
    if (bindings.empty()) {
        return;
    }
    unsigned low = bindings.front().keycode, high = low;
    for (const Binding& binding : bindings) {
        low = std::min(low, binding.keycode);
        high = std::max(high, binding.keycode);
    }
    const CoreKeymap current = CoreKeymap::read(m_display, low, high);
    if (current.empty()) {
        return;
    }
    Rows rows;
    for (const Binding& binding : bindings) {
        // A new layout loaded meanwhile may have given the key a meaning of its own: only a key
        // that still holds our keysym is ours to clear.
        const auto row = current.row(int(binding.keycode));
        if (std::find(row.begin(), row.end(), binding.keysym) != row.end()) {
            rows.emplace_back(binding.keycode,
                              std::vector<KeySym>(std::size_t(current.columns()), NoSymbol));
        }
    }
    ErrorTrap trap(m_display);
    changeMapping(m_display, std::move(rows), current.columns());
    m_keymap.invalidate();
    if (trap.errors() == 0) {
        for (const Binding& binding : bindings) {
            m_guard.restored(binding.keycode);
        }
    }
}

void SpareKeycodes::stamp(const std::vector<unsigned>& keycodes) {
    const std::uint64_t now = monotonicNs();
    for (Binding& binding : m_bindings) {
        if (std::find(keycodes.begin(), keycodes.end(), binding.keycode) != keycodes.end()) {
            binding.lastUseNs = now;
        }
    }
}

bool SpareKeycodes::restoreIdle() {
    if (m_bindings.empty()) {
        return true;
    }
    std::uint64_t lastUse = 0;
    for (const Binding& binding : m_bindings) {
        if (m_held.isHeld(binding.keycode)) {
            return false;
        }
        lastUse = std::max(lastUse, binding.lastUseNs);
    }
    // All at once, when the last of them is out of its hold: each keymap change makes every
    // client reload its keymap.
    if (monotonicNs() < std::max(holdEndNs(lastUse), settledNs())) {
        return false;
    }
    restore(m_bindings);
    m_bindings.clear();
    return true;
}

void SpareKeycodes::restoreAll(bool hold) noexcept {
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
            sleepThroughUntil(std::max(holdEndNs(lastUse), settledNs()));
        }
        restore(m_bindings);
        m_bindings.clear();
        XSync(m_display, False);
    } catch (...) {
    }
}

}  // namespace dolvane::x11
