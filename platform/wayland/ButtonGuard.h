#pragma once

#include <cstdint>
#include <string>

namespace dolvane::wayland {

// Lets go of the pointer buttons of a player that dies holding them. A compositor drops a
// virtual keyboard with its keys when the client goes away, but sway keeps the seat's
// buttons pressed: a small process, forked before the player connects, is told of every press
// and release through a pipe, and when the pipe closes without a clean end it releases what
// was held through a virtual pointer of its own.
class ButtonGuard {
  public:
    ButtonGuard() = default;
    // Ends the guard cleanly: what is still held then is the player's to release.
    ~ButtonGuard();
    ButtonGuard(const ButtonGuard&) = delete;
    ButtonGuard& operator=(const ButtonGuard&) = delete;

    // Forks the guard for the compositor `displayName` (null: $WAYLAND_DISPLAY). False when it
    // could not be started; the player runs on unguarded.
    bool start(const char* displayName);
    void pressed(std::uint32_t button);
    void released(std::uint32_t button);

  private:
    void send(char what, std::uint32_t button);
    int m_pipe = -1;
};

}  // namespace dolvane::wayland
