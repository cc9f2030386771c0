#include "DisplayOpen.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace dolvane::x11 {

std::string cannotOpenDisplay(const char* displayName) {
    const char* shown =
        (displayName != nullptr && *displayName != '\0') ? displayName : std::getenv("DISPLAY");
    if (shown == nullptr || *shown == '\0') {
        return "cannot open the X display: DISPLAY is not set";
    }
    return std::string("cannot open the X display \"") + shown + "\"";
}

std::string checkDisplay(const char* displayName) {
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr) {
        return cannotOpenDisplay(displayName);
    }
    XCloseDisplay(display);
    return {};
}

}  // namespace dolvane::x11
