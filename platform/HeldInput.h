#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "Input.h"

namespace dolvane {

// How long a release may wait on the desktop's server, in ms. A server that has not taken a
// handful of releases by then does not answer (stopped, or spinning in a loop of its own); what
// was pressed is the guard's to release once it answers again.
inline constexpr int kReleaseDeadlineMs = 3000;

// The one record of the keys and buttons this process holds down on the desktop. A desktop
// back-end tells it of a press before the press is sent and of a release after the release is
// sent (handed to the server's connection, in order with everything after it), so whatever
// reads it never misses a key that may be down: the release-all of the back-end, the player's
// letting go at the end of a play, and, through a mirror, the guard in another process that
// lets go of everything when this one dies.
//
// Codes are the back-end's own (an X keycode or button number, an evdev code, a Windows
// virtual key or mouse flag): what the release must name. A press made for a line that holds a
// key or button carries the program's virtual key too (VK_LBUTTON, VK_RBUTTON, VK_MBUTTON for
// buttons), so that the line's release, and the player, find it by the name the script gave;
// presses of typing carry none.
//
// Entries belong to an owner, the back-end object that pressed them: a process that opens two
// desktops (a test does) releases each one's own on its own connection.
//
// One thread uses it, like everything else in the program.
class HeldInput {
  public:
    enum class Device : std::uint8_t { Key, Button };
    using Owner = const void*;

    struct Entry {
        Owner owner = nullptr;
        Device device = Device::Key;
        unsigned code = 0;
        // The virtual key of a hold by name; 0 for a press of typing.
        Key name = 0;
        bool operator==(const Entry&) const = default;
    };

    // Keeps state outside the process in step (the guard's shared page, its socket): told of
    // a press before it goes out and of a release after it went out, each once the ledger
    // has taken it in, so a mirror that starts over (a new guard) reads the whole state.
    class Mirror {
      public:
        virtual void pressing(Device device, unsigned code) = 0;
        virtual void released(Device device, unsigned code) = 0;

      protected:
        ~Mirror() = default;
    };

    static HeldInput& process() {
        static HeldInput ledger;
        return ledger;
    }

    // Before the press is sent. A second press of what is held keeps its place in the pressing
    // order; a name given now is kept.
    void pressing(Owner owner, Device device, unsigned code, Key name = 0) {
        if (const auto it = find(owner, device, code); it != m_entries.end()) {
            if (name != 0) {
                it->name = name;
            }
        } else {
            m_entries.push_back({owner, device, code, name});
        }
        if (Mirror* mirror = mirrorOf(owner)) {
            mirror->pressing(device, code);
        }
    }

    // After the release is sent.
    void released(Owner owner, Device device, unsigned code) {
        if (const auto it = find(owner, device, code); it != m_entries.end()) {
            m_entries.erase(it);
        }
        if (Mirror* mirror = mirrorOf(owner)) {
            mirror->released(device, code);
        }
    }

    bool isHeld(Owner owner, Device device, unsigned code) const {
        return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
            return e.owner == owner && e.device == device && e.code == code;
        });
    }

    // The code that a hold of `name` pressed, when it is still down.
    std::optional<unsigned> codeHeldAs(Owner owner, Device device, Key name) const {
        for (const Entry& e : m_entries) {
            if (e.owner == owner && e.device == device && e.name == name && name != 0) {
                return e.code;
            }
        }
        return std::nullopt;
    }

    // What `owner` holds, in pressing order.
    std::vector<Entry> heldBy(Owner owner) const {
        std::vector<Entry> held;
        std::copy_if(m_entries.begin(), m_entries.end(), std::back_inserter(held),
                     [&](const Entry& e) { return e.owner == owner; });
        return held;
    }

    // Everything held by name, of every owner, in pressing order: what lines of a play left
    // down.
    std::vector<Entry> heldByName() const {
        std::vector<Entry> held;
        std::copy_if(m_entries.begin(), m_entries.end(), std::back_inserter(held),
                     [](const Entry& e) { return e.name != 0; });
        return held;
    }

    bool empty() const { return m_entries.empty(); }

    // `mirror` is told of every press and release of `owner` from now on; null: no longer.
    void setMirror(Owner owner, Mirror* mirror) {
        std::erase_if(m_mirrors, [&](const auto& m) { return m.first == owner; });
        if (mirror != nullptr) {
            m_mirrors.emplace_back(owner, mirror);
        }
    }

    // An owner that goes away: what it still holds is its guard's now, or nobody's.
    void forget(Owner owner) {
        std::erase_if(m_entries, [&](const Entry& e) { return e.owner == owner; });
        setMirror(owner, nullptr);
    }

  private:
    std::vector<Entry>::iterator find(Owner owner, Device device, unsigned code) {
        return std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
            return e.owner == owner && e.device == device && e.code == code;
        });
    }

    Mirror* mirrorOf(Owner owner) const {
        for (const auto& [who, mirror] : m_mirrors) {
            if (who == owner) {
                return mirror;
            }
        }
        return nullptr;
    }

    // Few at a time (a play holds a handful), so a vector searched in full is the fastest.
    std::vector<Entry> m_entries;
    std::vector<std::pair<Owner, Mirror*>> m_mirrors;
};

}  // namespace dolvane
