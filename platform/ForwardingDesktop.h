#pragma once

#include "Desktop.h"

namespace dolvane {

// Passes every call on to another desktop; a subclass overrides the calls it watches.
class ForwardingDesktop : public Desktop {
public:
    explicit ForwardingDesktop(Desktop& inner) : m_inner(inner) {}

    bool SetCursorPos(std::int32_t x, std::int32_t y) override { return m_inner.SetCursorPos(x, y); }
    bool GetCursorPos(Point& point) override { return m_inner.GetCursorPos(point); }
    void mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::uint32_t data,
                     std::uintptr_t extraInfo) override {
        m_inner.mouse_event(flags, dx, dy, data, extraInfo);
    }
    std::int16_t GetAsyncKeyState(int virtualKey) override {
        return m_inner.GetAsyncKeyState(virtualKey);
    }
    bool sendKeys(const KeySequence& keys) override { return m_inner.sendKeys(keys); }
    bool sendKeysUntil(const KeySequence& keys, const std::function<bool()>& stopped) override {
        return m_inner.sendKeysUntil(keys, stopped);
    }
    std::uint32_t timeGetTime() override { return m_inner.timeGetTime(); }
    std::uint64_t steadyNanoseconds() override { return m_inner.steadyNanoseconds(); }
    void Sleep(std::int32_t ms) override { m_inner.Sleep(ms); }
    void releaseAll() override { m_inner.releaseAll(); }
    bool keybd_event(std::uint8_t virtualKey, std::uint32_t flags) override {
        return m_inner.keybd_event(virtualKey, flags);
    }
    bool connectionLost() override { return m_inner.connectionLost(); }

protected:
    Desktop& m_inner;
};

}  // namespace dolvane
