#pragma once

#include <functional>
#include <memory>

namespace dolvane {

class EventLoop;
class PointerWatch;
class SocketWatch;
class Timer;

// When the window's live cursor readout looks where the pointer is. With a pointer watch it
// looks only after moves: at the first move at once, while moves go on every kIntervalMs, and
// once more after the last; a resting pointer costs nothing, so an idle window sleeps. Without
// one (Windows polls; an X server without XInput 2.2) the timer `Timer2` looks every
// kIntervalMs.
class CursorReadout {
  public:
    static constexpr int kIntervalMs = 10;
    // While a play runs the readout looks only this often, by its timer alone: the play moves
    // the pointer up to a hundred times a second, and each move woke the window and each look
    // repainted the readout, several times the play's own work.
    static constexpr int kPlayingIntervalMs = 200;

    // `pointer` may be null. `show` reads where the pointer is and shows it.
    CursorReadout(EventLoop& loop, PointerWatch* pointer, std::function<void()> show);
    ~CursorReadout();

    // Shows where the pointer is now, then follows it.
    void start();
    void stop();
    // A play began or ended: the readout follows the pointer at kPlayingIntervalMs meanwhile.
    void setPlaying(bool playing);

  private:
    void onMoves();
    void onTick();
    void watchMoves();

    EventLoop& m_loop;
    PointerWatch* m_pointer;
    std::function<void()> m_show;
    std::unique_ptr<Timer> m_timer;
    std::unique_ptr<SocketWatch> m_watch;
    bool m_moved = false;  // moves came since the readout last looked
    bool m_started = false;
    bool m_playing = false;
};

}  // namespace dolvane
