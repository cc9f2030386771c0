#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "HeldInput.h"

namespace dolvane::wayland {

// Lets go of the pointer buttons of a player that dies holding them. A compositor drops a
// virtual keyboard with its keys when the client goes away, but sway keeps the seat's
// buttons pressed: a small process, forked before the player connects, is told of every press
// and release through a socket, and when the socket closes without a clean end it releases
// what was held through a virtual pointer of its own.
//
// A guard that dies before its player (killed by hand) hangs up its end of the socket: the
// player's waits watch it (watchFd) and fork a new guard at once, which starts out knowing
// every button held, and a press that finds it gone does the same.
//
// The guard mirrors the player's buttons in the held-input ledger (HeldInput.h): the ledger
// tells it of each press and release, and a new guard starts out with what the ledger holds.
class ButtonGuard final : public HeldInput::Mirror {
  public:
    ButtonGuard() = default;
    // Ends the guard cleanly: what is still held then is the player's to release.
    ~ButtonGuard();
    ButtonGuard(const ButtonGuard&) = delete;
    ButtonGuard& operator=(const ButtonGuard&) = delete;

    // Forks the guard for the compositor `displayName` (null: $WAYLAND_DISPLAY), for the
    // buttons `owner` holds. False when it could not be started; the player runs on unguarded.
    bool start(const char* displayName, HeldInput::Owner owner);
    // A virtual keyboard's keys go with its client: buttons only.
    void pressing(HeldInput::Device device, unsigned code) override;
    void released(HeldInput::Device device, unsigned code) override;
    // Replaces a guard that has died; a wait that watchFd() woke calls it.
    void keepAlive();
    // Readable once the guard has died, until keepAlive() replaces it. The same descriptor for
    // the guard's whole life once it started; -1 before.
    int watchFd() const { return m_socket; }

  private:
    // Forks a guard that knows the buttons held now.
    bool fork();
    void send(char what, std::uint32_t button);
    std::string m_displayName;
    HeldInput::Owner m_owner = nullptr;
    int m_socket = -1;
    pid_t m_pid = -1;
};

}  // namespace dolvane::wayland
