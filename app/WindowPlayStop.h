#pragma once

#include <functional>
#include <memory>

namespace dolvane {

// Lets `dolvane-cli stop` reach the window's plays: while one runs the window is registered as
// a play of this desktop (PlayRegistry.h, PlayRegistryWin32.h), and a stop request calls
// `onStop` in the window's thread, from its event loop (a play's waits run it too). Made and
// destroyed on that thread.
class WindowPlayStop {
  public:
    // Installs the stop signal's handler, if the system has one; the constructor does it too.
    // For the start of main(): the signal's default would end the program.
    static void catchStopRequests();
    WindowPlayStop();
    ~WindowPlayStop();
    WindowPlayStop(const WindowPlayStop&) = delete;
    WindowPlayStop& operator=(const WindowPlayStop&) = delete;

    // Registered while `playing`; a play that ends lets go of the registration, which tells a
    // waiting stop that it has ended.
    void setPlaying(bool playing);
    // Takes a stop request that came and calls `onStop` for it, for a play's stop check
    // between lines, where the event loop does not run. Costs a system call at most.
    void poll();

    std::function<void()> onStop;

  private:
    // What brings a request into the window's thread, and not once it is gone.
    struct Receiver;
    struct Registration;
    std::unique_ptr<Receiver> m_receiver;
    std::unique_ptr<Registration> m_registration;
};

}  // namespace dolvane
