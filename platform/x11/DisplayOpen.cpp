#include "DisplayOpen.h"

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

}  // namespace dolvane::x11
