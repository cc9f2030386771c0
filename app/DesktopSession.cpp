#include "DesktopSession.h"

#include <cstdlib>

namespace dolvane {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

SessionKind classifySession(const SessionEnvironment& environment) {
    // Either says Wayland: a login manager sets the session type, a compositor started by hand
    // only its socket.
    const bool wayland =
        environment.sessionType == "wayland" || !environment.waylandDisplay.empty();
    if (!wayland) {
        return SessionKind::X11;
    }
    return environment.display.empty() ? SessionKind::WaylandOnly
                                       : SessionKind::WaylandWithXwayland;
}

SessionEnvironment readSessionEnvironment() {
    return {environment("XDG_SESSION_TYPE"), environment("WAYLAND_DISPLAY"),
            environment("DISPLAY")};
}

}  // namespace dolvane
