#include "QtEventLoop.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

namespace dolvane {

namespace {

class QtTimer final : public Timer {
  public:
    QtTimer(QObject* owner, const std::string& name, int intervalMs, std::function<void()> onTick)
        : m_timer(new QTimer(owner)) {
        m_timer->setObjectName(QString::fromStdString(name));
        m_timer->setInterval(intervalMs);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(onTick));
    }
    ~QtTimer() override { delete m_timer.data(); }

    void start() override {
        // QTimer::start() would restart the countdown of a running timer.
        if (m_timer && !m_timer->isActive()) {
            m_timer->start();
        }
    }
    void stop() override {
        if (m_timer) {
            m_timer->stop();
        }
    }
    bool active() const override { return m_timer && m_timer->isActive(); }
    void setInterval(int ms) override {
        if (m_timer) {
            m_timer->setInterval(ms);
        }
    }

  private:
    // Gone when its owner went first.
    QPointer<QTimer> m_timer;
};

class QtSocketWatch final : public SocketWatch {
  public:
    QtSocketWatch(QObject* owner, int fd, std::function<void()> onReadable)
        : m_notifier(new QSocketNotifier(fd, QSocketNotifier::Read, owner)) {
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier,
                         [handler = std::move(onReadable)] { handler(); });
    }
    ~QtSocketWatch() override {
        if (m_notifier) {
            // Possibly inside its own activated() signal: deleted once that has returned.
            m_notifier->setEnabled(false);
            m_notifier->deleteLater();
        }
    }

  private:
    QPointer<QSocketNotifier> m_notifier;
};

}  // namespace

void QtEventLoop::post(std::function<void()> task) {
    // Nothing runs once the window is gone.
    if (m_owner) {
        QMetaObject::invokeMethod(m_owner, std::move(task), Qt::QueuedConnection);
    }
}

std::unique_ptr<Timer> QtEventLoop::createTimer(const std::string& name, int intervalMs,
                                                std::function<void()> onTick) {
    return std::make_unique<QtTimer>(m_owner, name, intervalMs, std::move(onTick));
}

std::unique_ptr<SocketWatch> QtEventLoop::watchSocket(int fd, std::function<void()> onReadable) {
    return std::make_unique<QtSocketWatch>(m_owner, fd, std::move(onReadable));
}

std::optional<std::string> QtSettingsStore::value(std::string_view key) const {
    const QString name = QString::fromUtf8(key.data(), static_cast<int>(key.size()));
    if (!m_settings.contains(name)) {
        return std::nullopt;
    }
    return m_settings.value(name).toString().toStdString();
}

void QtSettingsStore::setValue(std::string_view key, const std::string& value) {
    m_settings.setValue(QString::fromUtf8(key.data(), static_cast<int>(key.size())),
                        QString::fromStdString(value));
}

}  // namespace dolvane
