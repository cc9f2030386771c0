#include "ConsoleFrontEnd.h"

#include <cmath>

#include "GbkCodec.h"

namespace dolvane {

void ConsoleView::showMessage(const messages::Message& message) {
    if (m_write) {
        m_write(toUtf8(message.text));
    }
}

namespace {

class IdleTimer final : public Timer {
  public:
    void start() override { m_running = true; }
    void stop() override { m_running = false; }
    bool active() const override { return m_running; }
    void setInterval(int) override {}

  private:
    bool m_running = false;
};

class IdleWatch final : public SocketWatch {};

}  // namespace

std::unique_ptr<Timer> ConsoleEventLoop::createTimer(const std::string&, int,
                                                     std::function<void()>) {
    return std::make_unique<IdleTimer>();
}

std::unique_ptr<SocketWatch> ConsoleEventLoop::watchSocket(int, std::function<void()>) {
    return std::make_unique<IdleWatch>();
}

void ConsoleEventLoop::runPosted() {
    while (!m_posted.empty()) {
        auto task = std::move(m_posted.front());
        m_posted.pop_front();
        task();
    }
}

ConsoleFrontEnd::ConsoleFrontEnd(Desktop& desktop, EventPump& pump, ConsoleWriter write)
    : m_view(std::move(write)), m_loop(pump) {
    m_plays = std::make_unique<PlaySession>(desktop, m_loop, m_view,
                                            PlaySession::Sources{m_noReader, m_noFiles, {}, {}});
    m_plays->setConsoleMode();
    m_plays->setSettings(&m_settings);
}

ConsoleFrontEnd::~ConsoleFrontEnd() = default;

PlaySession::Outcome ConsoleFrontEnd::play(const Play& play) {
    m_settings.setSpeed(play.speed);
    m_settings.setRepeat(play.repeat);
    m_plays->setScreen(play.screen);
    m_plays->setStopCheck(play.stopCheck);
    m_plays->queueScriptsPlay(play.scripts,
                              static_cast<std::int32_t>(std::lround(play.pauseSeconds * 1000)));
    m_loop.runPosted();
    m_plays->setStopCheck({});
    return m_plays->outcome();
}

}  // namespace dolvane
