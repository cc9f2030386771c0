/*
 * Turns key presses taken from a KeyWatch into the four hotkey actions. The constructor picks how
 * it is woken: a socket watch on the watch's descriptor, or the polling timer when that descriptor
 * is negative. start() and stop() switch that waking on and off, and checkKeys() does the work.
 */
#include "Hotkeys.h"

#include "EventLoop.h"
#include "KeyWatch.h"
#include "VirtualKeys.h"

namespace dolvane {

Hotkeys::Hotkeys(KeyWatch* keys, EventLoop& loop, Actions actions)
    : m_keys(keys), m_loop(loop), m_actions(std::move(actions)) {
    // With a null watch neither a timer nor a socket watch is made, and start() does nothing.
    if (m_keys && m_keys->pollFd() < 0) {
        m_timer = m_loop.createTimer("Timer1", kPollIntervalMs, [this] { checkKeys(); });
    }
}

Hotkeys::~Hotkeys() = default;

void Hotkeys::start() {
    if (!m_keys) {
        return;
    }
    if (m_timer) {
        m_timer->start();
    } else if (!m_watch) {
        m_watch = m_loop.watchSocket(m_keys->pollFd(), [this] { checkKeys(); });
        // Presses that came before the start are not hotkeys, and whatever the connection
        // already read would not wake the watch.
        m_keys->takePresses();
    }
}

void Hotkeys::stop() {
    m_watch.reset();
    if (m_timer) {
        m_timer->stop();
    }
}

void Hotkeys::checkKeys() {
    if (!m_keys) {
        return;
    }
    // Keys other than the four are taken and dropped; an action left empty is passed over.
    for (int key : m_keys->takePresses()) {
        const std::function<void()>* action = nullptr;
        switch (key) {
            case vk::kF9:
                action = &m_actions.play;
                break;
            case vk::kF5:
                action = &m_actions.showHide;
                break;
            case vk::kF2:
                action = &m_actions.stopRecording;
                break;
            case vk::kEscape:
                action = &m_actions.stopPlays;
                break;
            default:
                break;
        }
        if (action && *action) {
            (*action)();
        }
    }
}

}  // namespace dolvane
