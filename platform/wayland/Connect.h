#pragma once

#include <string>

struct wl_display;

namespace dolvane::wayland {

// Connects to the compositor `displayName` (null or empty: $WAYLAND_DISPLAY, else
// "wayland-0"); nullptr with `error` set when it cannot be reached.
wl_display* connectCompositor(const char* displayName, std::string& error);

}  // namespace dolvane::wayland
