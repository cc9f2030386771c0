#pragma once

#include "Desktop.h"
#include "KeyWatch.h"

namespace dolvane {

// What ends a play of the command line besides a signal: the user's Esc, from a key watch
// (without one only signals stop it), and a desktop that went away under the play.
class PlayStop {
  public:
    PlayStop(Desktop& desktop, KeyWatch* keys) : m_desktop(desktop), m_keys(keys) {}
    // The key watch opened once the play needed it.
    void setKeys(KeyWatch* keys) { m_keys = keys; }

    // Looks at both; true once either happened. A look may cost a system call or two: the
    // player asks at most once a millisecond between lines, and at every wake-up of a wait.
    bool check();
    bool escaped() const { return m_escaped; }
    bool desktopLost() const { return m_lost; }

  private:
    Desktop& m_desktop;
    KeyWatch* m_keys;
    bool m_escaped = false;
    bool m_lost = false;
};

}  // namespace dolvane
