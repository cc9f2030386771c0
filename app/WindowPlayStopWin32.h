#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace dolvane {

class Win32PlayRegistration;

// Lets `dolvane-cli stop` reach the native window's plays: while one runs the window is a
// registered play of this session (PlayRegistryWin32.h). The request comes on a thread of the
// system's pool; it is posted to a message-only window of the window's thread, so `onStop` runs
// there, from its message loop (a play's waits run it too). Made and destroyed on that thread.
class Win32WindowPlayStop {
  public:
    Win32WindowPlayStop();
    ~Win32WindowPlayStop();
    Win32WindowPlayStop(const Win32WindowPlayStop&) = delete;
    Win32WindowPlayStop& operator=(const Win32WindowPlayStop&) = delete;

    // Registered while `playing`; a play that ends lets go of the registration, which tells a
    // waiting stop that it has ended.
    void setPlaying(bool playing);
    // Takes a stop request that came and calls `onStop` for it, for a play's stop check
    // between lines, where no message is dispatched.
    void poll();

    std::function<void()> onStop;

  private:
    void* m_window = nullptr;  // HWND
    std::atomic<bool> m_asked{false};
    std::unique_ptr<Win32PlayRegistration> m_registration;
};

}  // namespace dolvane
