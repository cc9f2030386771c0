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
    m_started = true;
    m_show();
    if (!m_pointer || m_playing) {
        m_timer->start();
        return;
    }
    watchMoves();
}

void CursorReadout::watchMoves() {
    if (!m_watch) {
        m_watch = m_loop.watchSocket(m_pointer->pollFd(), [this] { onMoves(); });
        // What the connection already read would not wake the watch.
        m_pointer->takeMoves();
    }
}

void CursorReadout::stop() {
    m_started = false;
    m_watch.reset();
    m_timer->stop();
    m_moved = false;
}

void CursorReadout::setPlaying(bool playing) {
    if (playing == m_playing) {
        return;
    }
    m_playing = playing;
    m_timer->setInterval(playing ? kPlayingIntervalMs : kIntervalMs);
    if (!m_started) {
        return;
    }
    m_timer->stop();
    if (playing || !m_pointer) {
        m_watch.reset();
        m_timer->start();
        return;
    }
    // Where the play left the pointer, then after moves again.
    m_show();
    m_moved = false;
    watchMoves();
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
    if (m_pointer && !m_playing && !m_moved) {
        // The pointer rests since the last look.
        m_timer->stop();
        return;
    }
    m_moved = false;
    m_show();
}

}  // namespace dolvane
