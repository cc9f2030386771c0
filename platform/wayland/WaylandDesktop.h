#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ButtonGuard.h"
#include "Desktop.h"
#include "OutputLayout.h"
#include "OwnKeymap.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace dolvane {

// The desktop of a wlroots Wayland compositor (sway, Hyprland, river, labwc, Wayfire), driven
// through a virtual pointer and a virtual keyboard of its own on a connection of its own.
// Positions are the compositor's logical layout, the space the user and the outputs' scales
// see, read through xdg-output.
//
// A Wayland client may neither read where the pointer is nor which keys the user holds:
// pointerPosition() is where this desktop last moved it, and keyState() says every key is up.
// When the process ends, however it ends, the compositor drops its virtual keyboard and the
// keys it held; the buttons of a player that died are let go by its guard (ButtonGuard.h).
class WaylandDesktop final : public Desktop {
  public:
    // Connects to `displayName` (null or empty: $WAYLAND_DISPLAY). Returns nullptr and sets
    // `error` when there is no compositor or it lacks one of the two virtual device protocols.
    static std::unique_ptr<WaylandDesktop> open(const char* displayName, std::string& error);

    ~WaylandDesktop() override;
    WaylandDesktop(const WaylandDesktop&) = delete;
    WaylandDesktop& operator=(const WaylandDesktop&) = delete;

    // Clamped to the outputs' bounding box.
    bool moveTo(Point to) override;
    std::optional<Point> pointerPosition() override;
    bool pointerReadable() override { return false; }
    bool pressButton(MouseButton button) override;
    bool releaseButton(MouseButton button) override;
    bool turnWheel(WheelAxis axis, std::int32_t notches, const StopCheck& stopped = {}) override;
    bool holdKey(Key key) override;
    bool releaseKey(Key key) override;
    bool typeKeys(const KeySequence& keys, const StopCheck& stopped = {}) override;
    KeyState keyState(Key key) override;
    std::uint64_t nowNs() override;
    // May return early when a signal arrives; a button guard that dies meanwhile is replaced
    // at once.
    void sleepUntil(std::uint64_t deadlineNs) override;
    // Starts a new button guard when the one running has died.
    bool tidyUp() override;
    // Readable when the button guard has died.
    int tidyUpFd() const override { return m_guard.watchFd(); }
    // While batching, requests stay in the connection's buffer until flush(), a wait, a
    // keymap upload or the end of batching, and go out in one write every few dozen.
    void setBatching(bool on) override;
    // Sends what is queued, waiting while the compositor's socket is full: up to a second
    // each time, and while releasing no longer than the releases' deadline.
    void flush() override;
    // Waits on the compositor at most kReleaseDeadlineMs, then leaves it: what did not go out
    // goes with the next request, the compositor drops a virtual keyboard's keys with its
    // connection, and the guard lets go of the buttons of a process that ends.
    void releaseAll() override;
    bool connectionLost() override;

    int connectionFd() const;

    // For the registry's listener.
    void onGlobal(wl_registry* registry, std::uint32_t name, const char* interface,
                  std::uint32_t version);
    void onGlobalRemove(std::uint32_t name);

  private:
    explicit WaylandDesktop(wl_display* display);
    // Reads and handles what the compositor sent, without waiting.
    void readEvents();
    // Sends at once outside batching; while batching, only once enough is queued that
    // libwayland's own buffer could fill (it drops the connection when it cannot write).
    void sent();
    // Sends everything and waits until the compositor has handled it.
    bool roundtrip();
    // The same, waiting no longer than until `deadlineNs` (CLOCK_MONOTONIC): false when the
    // compositor had not answered by then.
    bool roundtripWithin(std::uint64_t deadlineNs);
    bool uploadKeymap();
    // `name`: the virtual key of a key held by name; 0 for typing.
    bool sendKey(std::uint32_t code, bool down, Key name = 0);
    // Waits, every kKeysBetweenPauses keys, until the receiver can have read them.
    void paceKeys(const StopCheck& stopped);
    void updateModifiers();
    void sendButton(std::uint32_t button, bool down, Key name = 0);
    std::uint32_t timeMs();
    bool ok();

    wl_display* m_display;
    wayland::ButtonGuard m_guard;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    std::uint32_t m_seatCapabilities = 0;
    zwlr_virtual_pointer_manager_v1* m_pointerManager = nullptr;
    zwp_virtual_keyboard_manager_v1* m_keyboardManager = nullptr;
    zwlr_virtual_pointer_v1* m_pointer = nullptr;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
    wayland::OutputLayout m_layout;

    wayland::OwnKeymap m_keymap;
    bool m_keymapSent = false;
    bool m_batching = false;
    // Requests queued since the last flush.
    int m_queued = 0;
    // While releasing: when the releases give up waiting on the compositor (CLOCK_MONOTONIC);
    // 0 otherwise.
    std::uint64_t m_releaseDeadlineNs = 0;
    std::optional<Point> m_movedTo;
    // What is down, evdev button codes and the key codes of m_keymap, is the held-input
    // ledger's to know; the modifiers the keys down make.
    std::uint32_t m_modifiers = 0;
    // Left out of the modifiers sent while a character is typed (a held Shift).
    std::uint32_t m_hiddenModifiers = 0;

    // The compositor passes every key on to the focused program at once and drops a program
    // whose unread input fills its socket: foot lost its connection, and all it had been sent,
    // to 3,500 characters sent in 24 ms. A receiver must be given time to read: at most
    // kKeysBetweenPauses key events per kPauseEveryNs, that is 10,000 a second (5,000
    // characters), which foot takes with room to spare for a stall of half a second.
    static constexpr int kKeysBetweenPauses = 64;
    static constexpr std::uint64_t kPauseEveryNs = 6'400'000;
    int m_sincePause = 0;
    std::uint64_t m_lastPauseNs = 0;
};

}  // namespace dolvane
