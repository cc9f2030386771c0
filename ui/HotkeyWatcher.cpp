/*
 * Turns the key watch's presses into hotkey signals. The constructor picks one wake-up source: a
 * notifier on the watch's descriptor or, when the watch has none, a polling timer. Either source
 * stays idle until start() is called. checkKeys drains the waiting presses and emits one signal
 * for each recognised key, in the order pressed.
 */
#include "HotkeyWatcher.h"

#include <QSocketNotifier>
#include <QTimer>

#include "KeyWatch.h"
#include "VirtualKeys.h"

namespace dolvane {

HotkeyWatcher::HotkeyWatcher(KeyWatch* keys, QObject* parent) : QObject(parent), m_keys(keys) {
    // Without a watch, neither a notifier nor a timer is made, so start, stop and checkKeys do
    // nothing.
    if (!m_keys) {
        return;
    }
    const int fd = m_keys->pollFd();
    if (fd >= 0) {
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        m_notifier->setEnabled(false);
        connect(m_notifier, &QSocketNotifier::activated, this, &HotkeyWatcher::checkKeys);
    } else {
        m_timer = new QTimer(this);
        m_timer->setObjectName(QStringLiteral("Timer1"));
        m_timer->setInterval(kPollIntervalMs);
        connect(m_timer, &QTimer::timeout, this, &HotkeyWatcher::checkKeys);
    }
}

void HotkeyWatcher::start() {
    if (m_notifier) {
        m_notifier->setEnabled(true);
        // Presses that came before the start are not hotkeys, and whatever the connection
        // already read would not wake the notifier.
        m_keys->takePresses();
    } else if (m_timer && !m_timer->isActive()) {
        m_timer->start();
    }
}

void HotkeyWatcher::stop() {
    if (m_notifier) {
        m_notifier->setEnabled(false);
    }
    if (m_timer) {
        m_timer->stop();
    }
}

void HotkeyWatcher::checkKeys() {
    if (!m_keys) {
        return;
    }
    for (int key : m_keys->takePresses()) {
        switch (key) {
            case vk::kF9:
                emit playPressed();
                break;
            case vk::kF5:
                emit showHidePressed();
                break;
            case vk::kF2:
                emit stopRecordingPressed();
                break;
            case vk::kEscape:
                emit stopPlaysPressed();
                break;
            // Other keys are still taken from the watch, so they are not seen again on the next
            // check.
            default:
                break;
        }
    }
}

}  // namespace dolvane
