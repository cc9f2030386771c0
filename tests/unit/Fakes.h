#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Desktop.h"
#include "EventPump.h"
#include "HeldInput.h"
#include "VirtualKeys.h"

namespace dolvane::testing {

// Records every call as a short text ("move 1,2", "down left", "wheel -1", "key down 16"),
// against a clock that only moves when a wait or a sleep moves it. Tells the process's
// held-input ledger of its holds, as a back-end does, with virtual keys for codes.
class FakeDesktop : public Desktop {
  public:
    FakeDesktop() = default;
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;
    ~FakeDesktop() override { HeldInput::process().forget(this); }

    std::vector<std::string> calls;
    Point cursor{0, 0};
    bool cursorFails = false;
    bool lost = false;         // what connectionLost() says
    std::uint32_t now = 1000;  // ms
    std::map<int, KeyState> keyStates;
    std::set<Key> keysDown;
    std::set<MouseButton> buttonsDown;
    bool typeKeysResult = true;
    // Run inside typeKeys and turnWheel with the stop check the caller gave.
    std::function<void(const StopCheck&)> onTypeKeys;
    std::function<void(const StopCheck&)> onTurnWheel;
    // What tidyUp() says, and how often it was called.
    bool tidyUpDone = true;
    int tidyUps = 0;
    // Whether setBatching() and flush() are recorded too ("batch on", "flush").
    bool recordFlushes = false;

    static const char* name(MouseButton button) {
        return button == MouseButton::Left    ? "left"
               : button == MouseButton::Right ? "right"
                                              : "middle";
    }

    bool moveTo(Point to) override {
        calls.push_back("move " + std::to_string(to.x) + "," + std::to_string(to.y));
        cursor = to;
        return !lost;
    }
    std::optional<Point> pointerPosition() override {
        if (cursorFails) {
            return std::nullopt;
        }
        return cursor;
    }
    static Key virtualKey(MouseButton button) {
        return button == MouseButton::Left    ? vk::kLButton
               : button == MouseButton::Right ? vk::kRButton
                                              : vk::kMButton;
    }
    bool pressButton(MouseButton button) override {
        HeldInput::process().pressing(this, HeldInput::Device::Button, virtualKey(button),
                                      virtualKey(button));
        calls.push_back(std::string("down ") + name(button));
        buttonsDown.insert(button);
        return true;
    }
    bool releaseButton(MouseButton button) override {
        calls.push_back(std::string("up ") + name(button));
        buttonsDown.erase(button);
        HeldInput::process().released(this, HeldInput::Device::Button, virtualKey(button));
        return true;
    }
    bool turnWheel(WheelAxis axis, std::int32_t notches, const StopCheck& stopped = {}) override {
        calls.push_back((axis == WheelAxis::Vertical ? "wheel " : "hwheel ") +
                        std::to_string(notches));
        if (onTurnWheel) {
            onTurnWheel(stopped);
        }
        return !lost;
    }
    bool holdKey(Key key) override {
        HeldInput::process().pressing(this, HeldInput::Device::Key, key, key);
        calls.push_back("key down " + std::to_string(key));
        keysDown.insert(key);
        return true;
    }
    bool releaseKey(Key key) override {
        calls.push_back("key up " + std::to_string(key));
        keysDown.erase(key);
        HeldInput::process().released(this, HeldInput::Device::Key, key);
        return true;
    }
    bool typeKeys(const KeySequence& keys, const StopCheck& stopped = {}) override {
        std::string text = "keys";
        for (const auto& k : keys) {
            if (k.kind == KeyStroke::Kind::Char) {
                text += " c" + std::to_string(static_cast<unsigned>(k.ch));
            } else {
                text += (k.kind == KeyStroke::Kind::Down ? " v" : " ^") + std::to_string(k.vk);
            }
        }
        calls.push_back(text);
        if (onTypeKeys) {
            onTypeKeys(stopped);
        }
        return typeKeysResult;
    }
    KeyState keyState(Key key) override {
        auto it = keyStates.find(key);
        if (it == keyStates.end()) {
            return KeyState{};
        }
        const KeyState state = it->second;
        // As on Windows: a look takes the "pressed since the last look".
        it->second.pressedSinceLastLook = false;
        return state;
    }
    // Follows `now` forward, across its wrap, however a test moves it.
    std::uint64_t nowNs() override {
        clockNs += std::uint64_t(std::uint32_t(now - clockSeen)) * 1'000'000u;
        clockSeen = now;
        return clockNs;
    }
    std::uint64_t clockNs = 0;
    std::uint32_t clockSeen = now;
    void sleepUntil(std::uint64_t deadlineNs) override {
        const std::uint64_t at = nowNs();
        const auto ms =
            deadlineNs > at ? std::uint32_t((deadlineNs - at + 999'999u) / 1'000'000u) : 0;
        calls.push_back("sleep " + std::to_string(ms));
        now += ms;
    }
    bool tidyUp() override {
        ++tidyUps;
        return tidyUpDone;
    }
    void setBatching(bool on) override {
        if (recordFlushes) {
            calls.push_back(on ? "batch on" : "batch off");
        }
    }
    void flush() override {
        if (recordFlushes) {
            calls.push_back("flush");
        }
    }
    void releaseAll() override {
        calls.push_back("releaseAll");
        keysDown.clear();
        buttonsDown.clear();
        HeldInput::process().forget(this);
    }
    bool connectionLost() override { return lost; }
};

// A pump that lets the fake clock run: each call advances it by `step` ms (at most the time
// asked for) and then runs what the test scheduled for that moment.
class FakePump : public EventPump {
  public:
    explicit FakePump(FakeDesktop& desktop) : m_desktop(desktop) {}
    std::uint32_t step = 0xFFFFFFFFu;  // by default a wait ends in one call
    int calls = 0;
    std::vector<std::pair<std::uint32_t, std::function<void()>>> scheduled;

    void pump(std::uint32_t maxWaitMs) override {
        ++calls;
        m_desktop.now += std::min(step, maxWaitMs);
        m_desktop.calls.push_back("pump " + std::to_string(maxWaitMs));
        for (auto it = scheduled.begin(); it != scheduled.end();) {
            if (static_cast<std::int32_t>(m_desktop.now - it->first) >= 0) {
                auto action = std::move(it->second);
                it = scheduled.erase(it);
                action();
            } else {
                ++it;
            }
        }
    }

  private:
    FakeDesktop& m_desktop;
};

// The calls with each run of "sleep N" joined into one: a long sleep may be cut into slices.
inline std::vector<std::string> joinSleeps(const std::vector<std::string>& calls) {
    std::vector<std::string> joined;
    long pending = -1;
    for (const std::string& call : calls) {
        if (call.rfind("sleep ", 0) == 0) {
            pending = std::max(pending, 0L) + std::stol(call.substr(6));
            continue;
        }
        if (pending >= 0) {
            joined.push_back("sleep " + std::to_string(pending));
            pending = -1;
        }
        joined.push_back(call);
    }
    if (pending >= 0) {
        joined.push_back("sleep " + std::to_string(pending));
    }
    return joined;
}

}  // namespace dolvane::testing
