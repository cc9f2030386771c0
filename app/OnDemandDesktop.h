#pragma once

#include <cstdint>
#include <functional>

#include "ForwardingDesktop.h"

namespace dolvane {

// The desktop of a command-line play, which starts what a play may need only when a line first
// needs it: a play of one move costs what the move costs, not a key watch's connection and a
// guard's fork.
//
// `watchKeys` is called once, before the play first sends what a person could react to with
// Esc: before a press, a key, a wheel notch, a look at the pointer, a wait, or a long run of
// moves. `beforeWait` is called before every wait of the play (a flush while batching, a
// sleep): a wait is where a guard's fork or a new descriptor to watch costs nothing that shows.
class OnDemandDesktop final : public ForwardingDesktop {
  public:
    // Xlib sends its buffer by itself once it holds some 450 moves (16 KB), and the X11 desktop
    // lets the server catch up every 512 requests: fewer moves than this stay queued until the
    // play ends or a line that calls watchKeys first.
    static constexpr int kUnwatchedMoves = 256;

    OnDemandDesktop(Desktop& inner, std::function<void()> watchKeys,
                    std::function<void()> beforeWait)
        : ForwardingDesktop(inner),
          m_watchKeys(std::move(watchKeys)),
          m_beforeWait(std::move(beforeWait)) {}

    bool moveTo(Point to) override;
    std::optional<Point> pointerPosition() override;
    bool pressButton(MouseButton button) override;
    bool turnWheel(WheelAxis axis, std::int32_t notches, const StopCheck& stopped = {}) override;
    bool holdKey(Key key) override;
    bool typeKeys(const KeySequence& keys, const StopCheck& stopped = {}) override;
    void sleepUntil(std::uint64_t deadlineNs) override;
    void setBatching(bool on) override;
    void flush() override;

  private:
    void watchKeys();
    void beforeWait();

    std::function<void()> m_watchKeys;
    std::function<void()> m_beforeWait;
    bool m_watching = false;
    bool m_batching = false;
    int m_moves = 0;
};

}  // namespace dolvane
