#pragma once

#include <cstdint>
#include <functional>

#include "KeySequence.h"

namespace dolvane {

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point&) const = default;
};

// mouse_event flags that the player uses.
inline constexpr std::uint32_t kMouseLeftDown = 0x0002;
inline constexpr std::uint32_t kMouseLeftUp = 0x0004;
inline constexpr std::uint32_t kMouseRightDown = 0x0008;
inline constexpr std::uint32_t kMouseRightUp = 0x0010;
inline constexpr std::uint32_t kMouseMiddleDown = 0x0020;
inline constexpr std::uint32_t kMouseMiddleUp = 0x0040;
// The wheels: the data of mouse_event carries the distance as a signed 32-bit value, in
// multiples of kWheelDelta per notch; positive is away from the user, or to the right.
inline constexpr std::uint32_t kMouseWheel = 0x0800;
inline constexpr std::uint32_t kMouseHorizontalWheel = 0x1000;
inline constexpr std::int32_t kWheelDelta = 120;

// keybd_event flags.
inline constexpr std::uint32_t kKeyEventUp = 0x0002;

// The desktop as the player and the hotkey poll see it. A backend releases every key and
// button it pressed before it is destroyed, and whenever releaseAll() is called.
class Desktop {
public:
    virtual ~Desktop() = default;

    virtual bool SetCursorPos(std::int32_t x, std::int32_t y) = 0;
    // On failure `point` keeps what it held.
    virtual bool GetCursorPos(Point& point) = 0;
    // One press or release at the cursor; dx and dy are passed along and move nothing.
    virtual void mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy,
                             std::uint32_t data, std::uintptr_t extraInfo) = 0;
    // GetAsyncKeyState-style: non-zero (bit 15 set) while the key or button is down.
    virtual std::int16_t GetAsyncKeyState(int virtualKey) = 0;
    // Types a parsed sequence. Every key the sequence leaves down is released before it
    // returns. False when part of it could not be sent.
    virtual bool sendKeys(const KeySequence& keys) = 0;
    // As sendKeys, but gives up between strokes once `stopped` says so, so a stop cuts a long
    // text short within milliseconds. Backends that type at once need not ask.
    virtual bool sendKeysUntil(const KeySequence& keys, const std::function<bool()>& stopped) {
        return sendKeys(keys);
    }
    // Milliseconds of a monotonic clock, wrapping at 2^32.
    virtual std::uint32_t timeGetTime() = 0;
    // Nanoseconds of the same monotonic clock, for schedules that must not round to whole
    // milliseconds; the clock the event pump's deadlines are on.
    virtual std::uint64_t steadyNanoseconds() = 0;
    // Blocks the thread; nothing is dispatched meanwhile.
    virtual void Sleep(std::int32_t ms) = 0;
    // Releases every key and mouse button this desktop pressed and has not released.
    virtual void releaseAll() = 0;
    // Presses (flags 0) or releases (kKeyEventUp) one virtual key. A key pressed here stays
    // down across sendKeys calls until it is released here or by releaseAll(). False when the
    // key could not be sent.
    virtual bool keybd_event(std::uint8_t virtualKey, std::uint32_t flags) = 0;
    // True once the desktop itself is gone (the X server ended): nothing shown or asked can
    // reach the user any more. A desktop that cannot end under the program says false.
    virtual bool connectionLost() { return false; }
};

}  // namespace dolvane
