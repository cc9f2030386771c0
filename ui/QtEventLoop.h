#pragma once

#include <QObject>
#include <QSettings>

#include "EventLoop.h"
#include "QtEventPump.h"
#include "SettingsStore.h"

namespace dolvane {

// The application core's event loop on Qt's. Timers are QTimers children of `owner`, named as
// the core names them, so tests find them with findChild.
class QtEventLoop final : public EventLoop {
  public:
    explicit QtEventLoop(QObject* owner) : m_owner(owner) {}

    void post(std::function<void()> task) override;
    std::unique_ptr<Timer> createTimer(const std::string& name, int intervalMs,
                                       std::function<void()> onTick) override;
    std::unique_ptr<SocketWatch> watchSocket(int fd, std::function<void()> onReadable) override;
    EventPump& pump() override { return m_pump; }

  private:
    QObject* m_owner;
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
