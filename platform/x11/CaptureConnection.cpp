#include "CaptureConnection.h"

#include <X11/Xlib.h>
#include <X11/extensions/record.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>
#include <vector>

#include "QuietConnections.h"

namespace dolvane::x11 {

namespace {

// Xlib's error handler is process-wide: the capture's connections are registered here, and
// errors on any other connection go to the handler that was in place before.
std::mutex g_handlerMutex;
std::vector<std::pair<Display*, ConnectionState*>> g_connections;
XErrorHandler g_previousErrorHandler = nullptr;

ConnectionState* findConnection(Display* display) {
    for (auto& [registered, state] : g_connections) {
        if (registered == display) {
            return state;
        }
    }
    return nullptr;
}

int onXError(Display* display, XErrorEvent* event) {
    XErrorHandler previous;
    {
        std::lock_guard lock(g_handlerMutex);
        if (ConnectionState* state = findConnection(display)) {
            if (state->errorCode == 0) {
                state->errorCode = event->error_code;
            }
            return 0;
        }
        previous = g_previousErrorHandler;
    }
    return previous ? previous(display, event) : 0;
}

// Returning from here leaves the display marked broken: every later call on it fails at once
// and XCloseDisplay still frees it.
void onXIOErrorExit(Display*, void* data) {
    static_cast<ConnectionState*>(data)->lost = true;
}

// Put back in place at every connection, in case someone replaced the handler since.
void installHandlers() {
    std::lock_guard lock(g_handlerMutex);
    XErrorHandler previous = XSetErrorHandler(onXError);
    if (previous != onXError) {
        g_previousErrorHandler = previous;
    }
}

}  // namespace

bool CaptureConnection::open(const std::string& name) {
    close();
    m_state = {};
    installHandlers();
    m_display = XOpenDisplay(name.c_str());
    if (!m_display) {
        return false;
    }
    {
        std::lock_guard lock(g_handlerMutex);
        g_connections.emplace_back(m_display, &m_state);
    }
    XSetIOErrorExitHandler(m_display, onXIOErrorExit, &m_state);
    quietOnConnectionLoss(m_display);
    return true;
}

void CaptureConnection::close() {
    if (!m_display) {
        return;
    }
    XCloseDisplay(m_display);
    forgetConnection(m_display);
    std::lock_guard lock(g_handlerMutex);
    std::erase_if(g_connections, [this](const auto& entry) { return entry.first == m_display; });
    m_display = nullptr;
}

std::string errorText(Display* display, int code) {
    std::array<char, 256> text{};
    XGetErrorText(display, code, text.data(), static_cast<int>(text.size()));
    return text.data();
}

// Asks with the core request first: libXtst prints a warning to stderr on a server without it.
bool hasRecord(Display* display) {
    int opcode = 0;
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    return XQueryExtension(display, "RECORD", &opcode, &event, &error) &&
           XRecordQueryVersion(display, &major, &minor);
}

}  // namespace dolvane::x11
