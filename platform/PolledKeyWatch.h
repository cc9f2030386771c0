#pragma once

#include <cstdint>
#include <vector>

#include "Desktop.h"
#include "InjectedKeyLedger.h"
#include "KeyWatch.h"

namespace dolvane {

// Key presses read from the key state, for a desktop that hands out no key events: a key is
// pressed when it is down now and was up at the previous look, or when it is up again but the
// desktop says it went down since the previous look (a tap between two looks). Only `keys` are
// looked at. With `injectedByVirtualKey` the desktop notes its own presses by virtual key in
// the ledger (Windows), and those are no presses here.
class PolledKeyWatch final : public KeyWatch {
  public:
    PolledKeyWatch(Desktop& desktop, std::vector<int> keys, bool injectedByVirtualKey = false)
        : m_desktop(desktop),
          m_keys(std::move(keys)),
          m_down(m_keys.size(), true),
          m_injectedByVirtualKey(injectedByVirtualKey) {
        // The desktop may remember a press from before the watch: Windows keeps a key's
        // "pressed since the last look" for whoever looks next, whichever program pressed it
        // and however long ago. The first look is taken here and forgotten, so such a press
        // does not act as a hotkey the moment the program starts.
        for (const int key : m_keys) {
            m_desktop.keyState(static_cast<Key>(key));
        }
    }

    std::vector<int> takePresses() override {
        std::vector<int> presses;
        for (std::size_t i = 0; i < m_keys.size(); ++i) {
            const KeyState state = m_desktop.keyState(static_cast<Key>(m_keys[i]));
            const bool down = state.down;
            if ((down && !m_down[i]) || (!down && state.pressedSinceLastLook)) {
                const auto key = static_cast<unsigned>(m_keys[i]);
                if (!m_injectedByVirtualKey || !InjectedKeyLedger::instance().takePress(key)) {
                    presses.push_back(m_keys[i]);
                }
            }
            m_down[i] = down;
        }
        return presses;
    }
    int pollFd() const override { return -1; }

  private:
    Desktop& m_desktop;
    std::vector<int> m_keys;
    // Starts as down, so a key held when the watch starts is no press.
    std::vector<bool> m_down;
    bool m_injectedByVirtualKey;
};

}  // namespace dolvane
