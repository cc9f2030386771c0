/*
 * Wraps another desktop and hands each call straight on to it, returning its answer unchanged, so
 * a subclass can override only the calls it watches and call this base version to keep the inner
 * desktop acting. The inner desktop is held by reference and must outlive the wrapper.
 */
#pragma once

#include "Desktop.h"

namespace dolvane {

// Passes every call on to another desktop; a subclass overrides the calls it watches.
class ForwardingDesktop : public Desktop {
  public:
    // No copy or ownership is taken: the caller keeps the inner desktop alive for the wrapper's
    // whole life.
    explicit ForwardingDesktop(Desktop& inner) : m_inner(inner) {}

    bool moveTo(Point to) override { return m_inner.moveTo(to); }
    std::optional<Point> pointerPosition() override { return m_inner.pointerPosition(); }
    bool pressButton(MouseButton button) override { return m_inner.pressButton(button); }
    bool releaseButton(MouseButton button) override { return m_inner.releaseButton(button); }
    // The stop check goes through unchanged, so the inner desktop polls it between notches itself.
    bool turnWheel(WheelAxis axis, std::int32_t notches, const StopCheck& stopped = {}) override {
        return m_inner.turnWheel(axis, notches, stopped);
    }
    bool holdKey(Key key) override { return m_inner.holdKey(key); }
    bool releaseKey(Key key) override { return m_inner.releaseKey(key); }
    bool typeKeys(const KeySequence& keys, const StopCheck& stopped = {}) override {
        return m_inner.typeKeys(keys, stopped);
    }
    KeyState keyState(Key key) override { return m_inner.keyState(key); }
    std::uint64_t nowNs() override { return m_inner.nowNs(); }
    void sleepUntil(std::uint64_t deadlineNs) override { m_inner.sleepUntil(deadlineNs); }
    bool tidyUp() override { return m_inner.tidyUp(); }
    int tidyUpFd() const override { return m_inner.tidyUpFd(); }
    void setBatching(bool on) override { m_inner.setBatching(on); }
    void flush() override { m_inner.flush(); }
    void releaseAll() override { m_inner.releaseAll(); }
    bool connectionLost() override { return m_inner.connectionLost(); }

  protected:
    // Protected, so a subclass can reach the inner desktop directly without forwarding through
    // itself.
    Desktop& m_inner;
};

}  // namespace dolvane
