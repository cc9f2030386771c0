#pragma once

#include <chrono>
#include <deque>

namespace dolvane {

// What this program injected as key presses, so its key watch can tell its own strokes from
// the user's: synthetic input of every program arrives through one device (XTEST on X11,
// SendInput on Windows), so only bookkeeping tells them apart. The desktop backend notes each
// press it sends; the key watch takes one note off for each injected press it sees come back.
// One thread uses it, like everything else in the program.
class InjectedKeyLedger {
  public:
    static InjectedKeyLedger& instance() {
        static InjectedKeyLedger ledger;
        return ledger;
    }

    // `key` is the backend's own key number (an X keycode, a Windows virtual key).
    void notePress(unsigned key) {
        prune();
        if (m_entries.size() >= kMaxEntries) {
            m_entries.pop_front();
        }
        m_entries.push_back({key, Clock::now()});
    }

    // True when a press of `key` that this program sent is not yet accounted for; it is then.
    // Injected presses come back in the order they were sent, so notes older than the one
    // taken were never going to be seen (the watch started later, say) and go too.
    bool takePress(unsigned key) {
        prune();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->key == key) {
                m_entries.erase(m_entries.begin(), it + 1);
                return true;
            }
        }
        return false;
    }

  private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        unsigned key;
        Clock::time_point sent;
    };
    // A note nobody took within this time belongs to a press no watch saw; left in place it
    // would swallow a later press of the user's. Long enough for a long text typed in one
    // blocking call before the watch reads again.
    static constexpr std::chrono::seconds kMaxAge{30};
    static constexpr std::size_t kMaxEntries = 65536;

    void prune() {
        const auto oldest = Clock::now() - kMaxAge;
        while (!m_entries.empty() && m_entries.front().sent < oldest) {
            m_entries.pop_front();
        }
    }

    std::deque<Entry> m_entries;
};

}  // namespace dolvane
