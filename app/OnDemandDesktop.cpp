/*
 * Each call goes on to the inner desktop, but first the ones a person could answer with Esc start
 * the key watch. Sleeps and flushes while batching also run the caller's wait hook, after that
 * start.
 */
#include "OnDemandDesktop.h"

namespace dolvane {

void OnDemandDesktop::watchKeys() {
    // m_watching is set before the callback runs, so the watch starts at most once, even when no
    // callback was given.
    if (!m_watching) {
        m_watching = true;
        if (m_watchKeys) {
            m_watchKeys();
        }
    }
}

void OnDemandDesktop::beforeWait() {
    watchKeys();
    if (m_beforeWait) {
        m_beforeWait();
    }
}

bool OnDemandDesktop::moveTo(Point to) {
    // Moves are counted only until the watch starts: the 256th unwatched move starts it before
    // that move is sent.
    if (!m_watching && ++m_moves >= kUnwatchedMoves) {
        watchKeys();
    }
    return m_inner.moveTo(to);
}

std::optional<Point> OnDemandDesktop::pointerPosition() {
    // A query sends whatever is queued before it.
    watchKeys();
    return m_inner.pointerPosition();
}

bool OnDemandDesktop::pressButton(MouseButton button) {
    watchKeys();
    return m_inner.pressButton(button);
}

bool OnDemandDesktop::turnWheel(WheelAxis axis, std::int32_t notches, const StopCheck& stopped) {
    watchKeys();
    return m_inner.turnWheel(axis, notches, stopped);
}

bool OnDemandDesktop::holdKey(Key key) {
    watchKeys();
    return m_inner.holdKey(key);
}

bool OnDemandDesktop::typeKeys(const KeySequence& keys, const StopCheck& stopped) {
    watchKeys();
    return m_inner.typeKeys(keys, stopped);
}

void OnDemandDesktop::sleepUntil(std::uint64_t deadlineNs) {
    beforeWait();
    m_inner.sleepUntil(deadlineNs);
}

void OnDemandDesktop::setBatching(bool on) {
    m_batching = on;
    m_inner.setBatching(on);
}

void OnDemandDesktop::flush() {
    // The player flushes in the middle of a play only to wait: its last flush ends the batch.
    if (m_batching) {
        // A flush outside batching skips the wait hook.
        beforeWait();
    }
    m_inner.flush();
}

}  // namespace dolvane
