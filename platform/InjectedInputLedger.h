#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

namespace dolvane {

// What this program sent to the desktop, so that a capture can tell its own input from the
// user's: the desktop's capture sees the program's synthetic input as it sees any other
// program's (RECORD on X11 cannot tell clients apart), and a recording made during a play
// would replay the play. The desktop back-end notes each move, button and key it sends, in its
// own terms (X keycodes and button numbers, root coordinates); the capture takes the note off
// as the event comes back. Notes are kept only while a capture listens, so nothing piles up and
// no stale note is there to swallow a user's event when a capture starts.
// One thread uses it, like everything else in the program.
class InjectedInputLedger {
  public:
    enum class Kind : std::uint8_t { Motion, ButtonDown, ButtonUp, KeyDown, KeyUp };

    static InjectedInputLedger& instance() {
        static InjectedInputLedger ledger;
        return ledger;
    }

    // A capture that takes notes holds a listener while it runs.
    class Listener {
      public:
        Listener() { ++instance().m_listeners; }
        ~Listener() {
            InjectedInputLedger& ledger = instance();
            if (--ledger.m_listeners == 0) {
                ledger.m_entries.clear();
            }
        }
        Listener(const Listener&) = delete;
        Listener& operator=(const Listener&) = delete;
    };

    // `code`: the key or button number; `x`, `y`: where a motion went, 0 otherwise.
    void note(Kind kind, unsigned code, int x = 0, int y = 0) {
        if (m_listeners == 0) {
            return;
        }
        prune();
        if (m_entries.size() >= kMaxEntries) {
            m_entries.pop_front();
        }
        m_entries.push_back({kind, code, x, y, Clock::now()});
    }

    // True when the event is one this program sent and not yet accounted for; it is then.
    // Injected events come back in the order they were sent, so the notes before the one
    // taken stand for events the server never reported (a release of a button that was up,
    // a motion to where the pointer already was) and go too. Only the next few notes are
    // looked at: a user's event that matches a note far ahead is the user's.
    bool take(Kind kind, unsigned code, int x = 0, int y = 0) {
        prune();
        std::size_t looked = 0;
        for (auto it = m_entries.begin(); it != m_entries.end() && looked < kLookAhead;
             ++it, ++looked) {
            if (it->kind == kind && it->code == code && it->x == x && it->y == y) {
                m_entries.erase(m_entries.begin(), it + 1);
                return true;
            }
        }
        return false;
    }

  private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        Kind kind;
        unsigned code;
        int x;
        int y;
        Clock::time_point sent;
    };
    // A note that no event took by then stands for an event that was never reported. Long: a
    // long text is typed in one blocking call, and its events are read only after it.
    static constexpr std::chrono::seconds kMaxAge{30};
    static constexpr std::size_t kMaxEntries = 1 << 20;
    static constexpr std::size_t kLookAhead = 64;

    void prune() {
        const auto oldest = Clock::now() - kMaxAge;
        while (!m_entries.empty() && m_entries.front().sent < oldest) {
            m_entries.pop_front();
        }
    }

    std::deque<Entry> m_entries;
    int m_listeners = 0;
};

}  // namespace dolvane
