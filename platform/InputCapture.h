#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Input.h"

namespace dolvane {

// One input event of the whole desktop, as the capture saw it.
struct InputEvent {
    enum class Kind : std::uint8_t { Move, ButtonDown, ButtonUp, Wheel, KeyDown, KeyUp };
    // The modifier mask: Shift, Ctrl and Alt as they were held at the time of the event (the
    // event's own key included once it is down).
    static constexpr std::uint8_t kShift = 1;
    static constexpr std::uint8_t kCtrl = 2;
    static constexpr std::uint8_t kAlt = 4;
    // The button mask: which buttons were held.
    static constexpr std::uint8_t kLeft = 1;
    static constexpr std::uint8_t kRight = 2;
    static constexpr std::uint8_t kMiddle = 4;

    Kind kind = Kind::Move;
    Point position;                          // pointer events: where the pointer was
    MouseButton button = MouseButton::Left;  // ButtonDown, ButtonUp
    WheelAxis axis = WheelAxis::Vertical;    // Wheel
    // Wheel: the distance in 120ths of a notch (a finer wheel reports parts of a notch),
    // positive away from the user or to the right.
    std::int32_t wheelDelta = 0;
    Key key = 0;  // KeyDown, KeyUp
    // KeyDown, KeyUp: a key pressed or released while Alt is held, or F10, which Windows
    // reports as a system key; the classic recording leaves those out.
    bool systemKey = false;
    std::uint8_t modifiers = 0;
    std::uint8_t buttons = 0;  // Move: the buttons held
    // Milliseconds of the capture's own input clock (wrapping); 0 when it has none.
    std::uint32_t timeMs = 0;
    // Sent by this program itself (a play), as far as the desktop can tell it apart from the
    // user's input; a recording leaves it out.
    bool ownInput = false;

    bool operator==(const InputEvent&) const = default;
};

// The desktop's input, delivered as events while a capture runs. Events are delivered on the
// thread that drives the capture (the UI thread), from inside dispatch() for a capture that
// reads a socket, or from the system's own calls (Windows hooks) inside the message loop.
class InputCapture {
  public:
    using EventHandler = std::function<void(const InputEvent&)>;
    // The capture ended for good (the X server went away, the system took the hook and it
    // could not be installed again): no more events will come.
    using LostHandler = std::function<void()>;

    virtual ~InputCapture() = default;

    // Starts delivering events to `onEvent`. False, with `error` saying why, when the desktop's
    // input cannot be captured; nothing runs then. A running capture keeps running with the
    // new handlers.
    virtual bool start(EventHandler onEvent, LostHandler onLost, std::string& error) = 0;
    // Stops delivering; safe to call from inside a handler and when nothing runs.
    virtual void stop() = 0;
    virtual bool running() const = 0;

    // A capture that reads the desktop's input from a socket (X11) is driven by the program's
    // event loop: it calls dispatch() when pollFd() becomes readable and, while the capture
    // runs, every dispatchIntervalMs() unless that is -1 (the socket alone then wakes it for
    // every input). A capture fed by the system's own calls (Windows) needs none of it.
    // dispatch() also delivers what reached the capture just before a stop.
    virtual int pollFd() const { return -1; }
    virtual int dispatchIntervalMs() const { return -1; }
    virtual void dispatch() {}
};

}  // namespace dolvane
