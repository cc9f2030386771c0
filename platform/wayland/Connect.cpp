#include "Connect.h"

#include <wayland-client.h>

#include <cstdlib>

namespace dolvane::wayland {

wl_display* connectCompositor(const char* displayName, std::string& error) {
    const char* name = (displayName != nullptr && *displayName != '\0') ? displayName : nullptr;
    const char* shown = name != nullptr ? name : std::getenv("WAYLAND_DISPLAY");
    const std::string socket = shown != nullptr ? shown : "wayland-0";
    // libwayland prints its own complaint on stderr when a relative socket has no runtime
    // folder to be found in: the user hears one message, this one.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    wl_display* display = socket.front() != '/' && (runtime == nullptr || *runtime == '\0')
                              ? nullptr
                              : wl_display_connect(name);
    if (display == nullptr) {
        error = "cannot connect to the Wayland compositor \"" + socket + "\"";
    }
    return display;
}

}  // namespace dolvane::wayland
