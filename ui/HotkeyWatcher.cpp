#include "HotkeyWatcher.h"

#include <QTimer>

#include "Desktop.h"
#include "VirtualKeys.h"

namespace dolvane {

namespace {
constexpr int kHotkeyIntervalMs = 100;
}

HotkeyWatcher::HotkeyWatcher(Desktop& desktop, QObject* parent)
    : QObject(parent), m_desktop(desktop), m_timer(new QTimer(this)) {
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(kHotkeyIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &HotkeyWatcher::onHotkeyTick);
}

void HotkeyWatcher::start() {
    m_timer->start();
}

void HotkeyWatcher::stop() {
    m_timer->stop();
}

bool HotkeyWatcher::isKeyDown(int virtualKey) {
    return m_desktop.GetAsyncKeyState(virtualKey) < 0;
}

void HotkeyWatcher::onHotkeyTick() {
    if (isKeyDown(vk::kF9)) {
        emit playPressed();
    } else if (isKeyDown(vk::kF5)) {
        emit showHidePressed();
    } else if (isKeyDown(vk::kF2)) {
        emit stopRecordingPressed();
    }
}

}  // namespace dolvane
