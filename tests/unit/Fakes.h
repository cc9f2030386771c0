#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Desktop.h"
#include "EventPump.h"

namespace dolvane::testing {

// Records every call as a short text, against a clock that only moves when a wait or a sleep
// moves it.
class FakeDesktop : public Desktop {
public:
    std::vector<std::string> calls;
    Point cursor{0, 0};
    bool cursorFails = false;
    bool lost = false;  // what connectionLost() says
    std::uint32_t now = 1000;
    std::map<int, std::int16_t> keyStates;
    std::set<std::uint8_t> keysDown;
    std::set<std::uint32_t> buttonsDown;
    bool sendKeysResult = true;
    // Runs inside sendKeysUntil with the stop check the caller gave.
    std::function<void(const std::function<bool()>&)> onSendKeys;

    bool SetCursorPos(std::int32_t x, std::int32_t y) override {
        calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
        cursor = {x, y};
        return true;
    }
    bool connectionLost() override { return lost; }
    bool GetCursorPos(Point& p) override {
        if (cursorFails) {
            return false;
        }
        p = cursor;
        return true;
    }
    void mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::uint32_t data,
                     std::uintptr_t extra) override {
        calls.push_back("mouse " + std::to_string(flags) + " " + std::to_string(dx) + "," +
                        std::to_string(dy) +
                        (data != 0 ? " " + std::to_string(static_cast<std::int32_t>(data)) : ""));
        if (flags == kMouseLeftDown || flags == kMouseRightDown || flags == kMouseMiddleDown) {
            buttonsDown.insert(flags);
        } else if (flags == kMouseLeftUp || flags == kMouseRightUp || flags == kMouseMiddleUp) {
            buttonsDown.erase(flags >> 1);
        }
    }
    std::int16_t GetAsyncKeyState(int key) override {
        auto it = keyStates.find(key);
        return it == keyStates.end() ? 0 : it->second;
    }
    bool sendKeys(const KeySequence& keys) override {
        std::string text = "keys";
        for (const auto& k : keys) {
            if (k.kind == KeyStroke::Kind::Char) {
                text += " c" + std::to_string(static_cast<unsigned>(k.ch));
            } else {
                text += (k.kind == KeyStroke::Kind::Down ? " v" : " ^") + std::to_string(k.vk);
            }
        }
        calls.push_back(text);
        return sendKeysResult;
    }
    bool sendKeysUntil(const KeySequence& keys, const std::function<bool()>& stopped) override {
        const bool sent = sendKeys(keys);
        if (onSendKeys) {
            onSendKeys(stopped);
        }
        return sent;
    }
    std::uint32_t timeGetTime() override { return now; }
    // Follows `now` forward, across its wrap, however a test moves it.
    std::uint64_t steadyNanoseconds() override {
        clockNs += std::uint64_t(std::uint32_t(now - clockSeen)) * 1'000'000u;
        clockSeen = now;
        return clockNs;
    }
    std::uint64_t clockNs = 0;
    std::uint32_t clockSeen = now;
    void Sleep(std::int32_t ms) override {
        calls.push_back("sleep " + std::to_string(ms));
        now += static_cast<std::uint32_t>(ms);
    }
    void releaseAll() override {
        calls.push_back("releaseAll");
        keysDown.clear();
        buttonsDown.clear();
    }
    bool keybd_event(std::uint8_t vk, std::uint32_t flags) override {
        const bool up = (flags & kKeyEventUp) != 0;
        calls.push_back(std::string(up ? "key up " : "key down ") + std::to_string(vk));
        if (up) {
            keysDown.erase(vk);
        } else {
            keysDown.insert(vk);
        }
        return true;
    }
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
