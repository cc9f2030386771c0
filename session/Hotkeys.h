#pragma once

#include <functional>
#include <memory>

namespace dolvane {

class EventLoop;
class KeyWatch;
class SocketWatch;
class Timer;

// The global hotkeys: F9 plays, F5 shows or hides the window, F2 stops a recording, Esc stops
// every play. Each press acts once, however long the key is held, whichever window has the
// focus; keys that the program's own plays type are not presses (KeyWatch).
//
// Woken by the key watch's socket; a watch without one is asked every kPollIntervalMs by the
// timer `Timer1`.
//
// The actions must queue their work and return: checkKeys() also runs inside a play, before
// each of its lines.
class Hotkeys {
  public:
    static constexpr int kPollIntervalMs = 10;

    struct Actions {
        std::function<void()> play;
        std::function<void()> showHide;
        std::function<void()> stopRecording;
        std::function<void()> stopPlays;
    };

    // `keys` may be null: then no hotkey works.
    Hotkeys(KeyWatch* keys, EventLoop& loop, Actions actions);
    ~Hotkeys();

    void start();
    void stop();

    // Takes the presses that are waiting and acts on the hotkeys among them, in order.
    void checkKeys();

  private:
    KeyWatch* m_keys;
    EventLoop& m_loop;
    Actions m_actions;
    std::unique_ptr<Timer> m_timer;
    std::unique_ptr<SocketWatch> m_watch;
};

}  // namespace dolvane
