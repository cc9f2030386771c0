#include "QuietConnections.h"

#include <X11/Xlib.h>
#include <signal.h>

#include <algorithm>
#include <csignal>
#include <mutex>
#include <vector>

namespace dolvane::x11 {

namespace {

std::mutex g_mutex;
std::vector<Display*> g_quiet;
XIOErrorHandler g_others = nullptr;

int onIOError(Display* display) {
    XIOErrorHandler others = nullptr;
    {
        std::lock_guard lock(g_mutex);
        if (std::find(g_quiet.begin(), g_quiet.end(), display) != g_quiet.end()) {
            return 0;
        }
        others = g_others;
    }
    return others ? others(display) : 0;
}

void setLostFlag(Display*, void* lost) {
    *static_cast<bool*>(lost) = true;
}

}  // namespace

void flagConnectionLoss(Display* display, bool* lost) {
    XSetIOErrorExitHandler(display, setLostFlag, lost);
    quietOnConnectionLoss(display);
}

void quietOnConnectionLoss(Display* display) {
    std::lock_guard lock(g_mutex);
    // A server that went away makes the next write to its socket raise SIGPIPE (xcb writes with
    // writev, which has no MSG_NOSIGNAL), and that ends the process before Xlib can tell the
    // exit handler of the loss: a play ended with status 141 instead of naming its line. With
    // SIGPIPE ignored the write fails with EPIPE, which Xlib reports as a lost connection. A
    // handler someone installed stays.
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        std::signal(SIGPIPE, SIG_IGN);
    }
    g_quiet.push_back(display);
    // Put back in place every time, in case someone replaced it since.
    if (XIOErrorHandler previous = XSetIOErrorHandler(onIOError); previous != onIOError) {
        g_others = previous;
    }
}

void forgetConnection(Display* display) {
    std::lock_guard lock(g_mutex);
    std::erase(g_quiet, display);
}

}  // namespace dolvane::x11
