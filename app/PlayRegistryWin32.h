#pragma once

#include <functional>
#include <string>

namespace dolvane {

// The plays running in this Windows session, so that `dolvane-cli stop` reaches them without a
// global key. While a play runs it owns two named objects in the session's own namespace: a
// mutex it holds until it has ended, and an event that asks it to stop. `stop` finds them by
// the session's process ids; a play that was killed takes both with it.
class Win32PlayRegistration {
  public:
    // `onStop` runs on a thread of the system's pool when a stop is asked: it only notes the
    // request and wakes the play. Created and destroyed on one thread (the mutex is that
    // thread's).
    explicit Win32PlayRegistration(std::function<void()> onStop);
    ~Win32PlayRegistration();
    Win32PlayRegistration(const Win32PlayRegistration&) = delete;
    Win32PlayRegistration& operator=(const Win32PlayRegistration&) = delete;

  private:
    std::function<void()> m_onStop;
    void* m_running = nullptr;
    void* m_stop = nullptr;
    void* m_wait = nullptr;
};

// Asks every registered play of this session to stop and waits until they have ended (at most
// `waitMs`). Returns how many it stopped; -1 with `error` set when the processes cannot be
// listed.
int stopWin32Plays(int waitMs, std::string& error);

}  // namespace dolvane
