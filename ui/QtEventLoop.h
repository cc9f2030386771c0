#pragma once

#include <QObject>
#include <QPointer>
#include <QSettings>

#include "EventLoop.h"
#include "QtEventPump.h"
#include "SettingsStore.h"

namespace dolvane {

// The application core's event loop on Qt's. Timers are QTimers, named as the core names them,
// children of one object of the loop's that the window takes among its own children
// (placeIn), so tests find them with findChild and they go with the window. The loop is
// made before the core, and the core before the window.
class QtEventLoop final : public EventLoop {
  public:
    QtEventLoop() : m_owner(new QObject) {}
    ~QtEventLoop() override { delete m_owner.data(); }
    QtEventLoop(const QtEventLoop&) = delete;
    QtEventLoop& operator=(const QtEventLoop&) = delete;

    // The timers, socket watches and posted calls become the window's: they end with it.
    void placeIn(QObject* window) {
        if (m_owner) {
            m_owner->setParent(window);
        }
    }

    void post(std::function<void()> task) override;
    std::unique_ptr<Timer> createTimer(const std::string& name, int intervalMs,
                                       std::function<void()> onTick) override;
    std::unique_ptr<SocketWatch> watchSocket(int fd, std::function<void()> onReadable) override;
    EventPump& pump() override { return m_pump; }

  private:
    // Gone with the window it was placed in.
    QPointer<QObject> m_owner;
    QtEventPump m_pump;
};

// The settings in QSettings, in the file the program has always used
// (~/.config/Dolvane/Dolvane.conf, or the registry under Dolvane).
class QtSettingsStore final : public SettingsStore {
  public:
    std::optional<std::string> value(std::string_view key) const override;
    void setValue(std::string_view key, const std::string& value) override;
    void sync() override { m_settings.sync(); }

  private:
    QSettings m_settings;
};

}  // namespace dolvane
