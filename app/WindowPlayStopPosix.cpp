#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <cerrno>

#include "PlayRegistry.h"
#include "WindowPlayStop.h"

namespace dolvane {

namespace {

// Written to by the stop signal's handler, read in the window's event loop.
int g_stopPipe[2] = {-1, -1};

void onStopSignal(int) {
    const int saved = errno;
    // Non-blocking: a full pipe already has a request waiting.
    [[maybe_unused]] const ssize_t n = write(g_stopPipe[1], "", 1);
    errno = saved;
}

}  // namespace

struct WindowPlayStop::Receiver {
    // Queued stop requests run in its thread.
    QObject context;
};

struct WindowPlayStop::Registration {
    PlayRegistration registration{"the window"};
};

void WindowPlayStop::catchStopRequests() {
    if (g_stopPipe[0] >= 0 || pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    // Installed for the program's whole life: the signal's default would end the program, and
    // a stop may find the registration just before the play ends.
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(stopSignal(), &action, nullptr);
}

WindowPlayStop::WindowPlayStop() : m_receiver(std::make_unique<Receiver>()) {
    catchStopRequests();
    if (g_stopPipe[0] < 0) {
        return;
    }
    QObject* context = &m_receiver->context;
    auto* notifier = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [this] { poll(); });
}

WindowPlayStop::~WindowPlayStop() = default;

void WindowPlayStop::poll() {
    if (g_stopPipe[0] < 0) {
        return;
    }
    char drained[64];
    bool asked = false;
    while (read(g_stopPipe[0], drained, sizeof drained) > 0) {
        asked = true;
    }
    // Only a play under way is stopped: a request that comes late finds none.
    if (asked && m_registration && onStop) {
        onStop();
    }
}

void WindowPlayStop::setPlaying(bool playing) {
    if (playing && !m_registration) {
        m_registration = std::make_unique<Registration>();
    } else if (!playing) {
        m_registration.reset();
    }
}

}  // namespace dolvane
