#pragma once

#include <ostream>
#include <string>
#include <utility>

#include "InputCapture.h"

namespace dolvane {

// For test messages: the fields the kind uses.
inline void PrintTo(const InputEvent& event, std::ostream* out) {
    static const char* const kinds[] = {"Move",  "ButtonDown", "ButtonUp",
                                        "Wheel", "KeyDown",    "KeyUp"};
    *out << "{" << kinds[static_cast<int>(event.kind)] << " at " << event.timeMs << " ms";
    switch (event.kind) {
        case InputEvent::Kind::Move:
            *out << " " << event.position.x << "," << event.position.y << " buttons "
                 << int(event.buttons);
            break;
        case InputEvent::Kind::ButtonDown:
        case InputEvent::Kind::ButtonUp:
            *out << " button " << int(event.button) << " " << event.position.x << ","
                 << event.position.y;
            break;
        case InputEvent::Kind::Wheel:
            *out << " axis " << int(event.axis) << " delta " << event.wheelDelta << " "
                 << event.position.x << "," << event.position.y;
            break;
        case InputEvent::Kind::KeyDown:
        case InputEvent::Kind::KeyUp:
            *out << " key " << int(event.key) << (event.systemKey ? " system" : "");
            break;
    }
    *out << " modifiers " << int(event.modifiers) << "}";
}

}  // namespace dolvane

namespace dolvane::testing {

// An input capture that delivers what the test sends, while it runs.
class FakeInputCapture : public InputCapture {
  public:
    bool refuse = false;  // start() fails, saying "refused"
    int starts = 0;

    bool start(EventHandler onEvent, LostHandler onLost, std::string& error) override {
        ++starts;
        if (refuse) {
            error = "refused";
            return false;
        }
        m_onEvent = std::move(onEvent);
        m_onLost = std::move(onLost);
        m_running = true;
        return true;
    }
    void stop() override { m_running = false; }
    bool running() const override { return m_running; }

    void send(const InputEvent& event) {
        if (m_running && m_onEvent) {
            m_onEvent(event);
        }
    }
    // The capture ends for good.
    void lose() {
        m_running = false;
        if (m_onLost) {
            m_onLost();
        }
    }

  private:
    EventHandler m_onEvent;
    LostHandler m_onLost;
    bool m_running = false;
};

// Events as a capture reports them, stamped with `time` on the input clock.
inline InputEvent moveEvent(std::int32_t x, std::int32_t y, std::uint32_t time,
                            std::uint8_t buttons = 0) {
    InputEvent event;
    event.kind = InputEvent::Kind::Move;
    event.position = {x, y};
    event.buttons = buttons;
    event.timeMs = time;
    return event;
}

inline InputEvent buttonEvent(bool down, MouseButton button, std::int32_t x, std::int32_t y,
                              std::uint32_t time) {
    InputEvent event;
    event.kind = down ? InputEvent::Kind::ButtonDown : InputEvent::Kind::ButtonUp;
    event.button = button;
    event.position = {x, y};
    event.timeMs = time;
    return event;
}

inline InputEvent wheelEvent(WheelAxis axis, std::int32_t delta, std::int32_t x, std::int32_t y,
                             std::uint32_t time) {
    InputEvent event;
    event.kind = InputEvent::Kind::Wheel;
    event.axis = axis;
    event.wheelDelta = delta;
    event.position = {x, y};
    event.timeMs = time;
    return event;
}

// `modifiers`: those held once the event happened. A key under Alt, and Alt itself, is a
// system key, as Windows reports it.
inline InputEvent keyEvent(bool down, Key key, std::uint32_t time, std::uint8_t modifiers = 0,
                           bool systemKey = false) {
    InputEvent event;
    event.kind = down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
    event.key = key;
    event.modifiers = modifiers;
    event.systemKey = systemKey;
    event.timeMs = time;
    return event;
}

}  // namespace dolvane::testing
