#include "CursorReadout.h"

#include "EventLoop.h"
#include "PointerWatch.h"

namespace dolvane {

CursorReadout::CursorReadout(EventLoop& loop, PointerWatch* pointer, std::function<void()> show)
    : m_loop(loop), m_pointer(pointer), m_show(std::move(show)) {
    m_timer = m_loop.createTimer("Timer2", kIntervalMs, [this] { onTick(); });
}

CursorReadout::~CursorReadout() = default;

void CursorReadout::start() {
    m_show();
    if (!m_pointer) {
        m_timer->start();
        return;
    }
    if (!m_watch) {
        m_watch = m_loop.watchSocket(m_pointer->pollFd(), [this] { onMoves(); });
        // What the connection already read would not wake the watch.
        m_pointer->takeMoves();
    }
}

void CursorReadout::stop() {
    m_watch.reset();
    m_timer->stop();
    m_moved = false;
}

void CursorReadout::onMoves() {
    if (!m_pointer->takeMoves()) {
        return;
    }
    if (m_timer->active()) {
        // Shown at the next tick: a pointer that moves 1,000 times a second is still read only
        // every kIntervalMs.
        m_moved = true;
        return;
    }
    m_show();
    m_timer->start();
}

void CursorReadout::onTick() {
    if (m_pointer && !m_moved) {
        // The pointer rests since the last look.
        m_timer->stop();
        return;
    }
    m_moved = false;
    m_show();
}

}  // namespace dolvane
