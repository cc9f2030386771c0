#pragma once

#include <string>
#include <vector>

namespace dolvane {

// The plays running for this user, so that `dolvane-cli stop` can reach them without a global
// key, which Wayland gives no client. Each play holds a lock on a file of its own in the user's
// runtime folder for as long as it runs; a play that was killed leaves a file without a lock,
// which the next stop removes.
//
// The lock is a traditional POSIX record lock, the one kind whose holder the kernel names: a
// stop signals only the process that holds the lock of an entry named by its own process id.
// A name alone proves nothing (a link, or a file someone else locked, can carry any number).

// The signal that asks a play to stop, releasing what it holds: SIGUSR1.
int stopSignal();

// Registers this process as a play on the desktop of its environment ($DISPLAY,
// $WAYLAND_DISPLAY) until it is destroyed; `what` is what it plays, for a stop to name. A
// registry that cannot be written leaves the play unregistered: it runs, only `stop` does not
// see it.
class PlayRegistration {
  public:
    explicit PlayRegistration(const std::string& what);
    ~PlayRegistration();
    PlayRegistration(const PlayRegistration&) = delete;
    PlayRegistration& operator=(const PlayRegistration&) = delete;

  private:
    std::string m_path;
    int m_fd = -1;
};

// Asks every registered play of this user on the desktop of this environment to stop and waits
// until they have ended (at most `waitMs`). Returns how many ended; those asked that did not
// end by then go into `notEnded` ("play 1234 (a.jb)"). -1 with `error` set when the registry
// cannot be read.
int stopPlays(int waitMs, std::vector<std::string>& notEnded, std::string& error);

}  // namespace dolvane
