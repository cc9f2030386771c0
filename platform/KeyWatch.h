#pragma once

#include <vector>

namespace dolvane {

// The key presses of the whole desktop, whichever window has the focus, as they happen: each
// press once, however long the key is held (autorepeat is not a press), and a tap however
// short. Presses that this program's own desktop backend injected are left out (see
// InjectedKeyLedger.h); presses of the user's keyboard and of other programs are not.
class KeyWatch {
  public:
    virtual ~KeyWatch() = default;
    // Virtual-key codes of the presses since the previous call, oldest first. Never blocks.
    virtual std::vector<int> takePresses() = 0;
    // Readable when presses may be waiting; -1 when the owner must call takePresses() on a
    // schedule of its own.
    virtual int pollFd() const = 0;
};

}  // namespace dolvane
