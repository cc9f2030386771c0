#pragma once

#include <string>

namespace dolvane {

// What kind of graphical session the programs run in. Their desktop back-end on Linux speaks
// X11: under Wayland only the windows of Xwayland take its moves and keys and show up in a
// recording, and without any X display it has nothing to talk to.
enum class SessionKind { X11, WaylandWithXwayland, WaylandOnly };

struct SessionEnvironment {
    std::string sessionType;     // $XDG_SESSION_TYPE
    std::string waylandDisplay;  // $WAYLAND_DISPLAY
    std::string display;         // $DISPLAY
};

SessionKind classifySession(const SessionEnvironment& environment);
SessionEnvironment readSessionEnvironment();

// The command line's texts, for standard error.
inline constexpr const char* kXwaylandNotice =
    "this is a Wayland session: only X11 (Xwayland) windows receive the moves and keys, and "
    "only they are seen by the recorder";
inline constexpr const char* kWaylandOnlyError =
    "a Wayland-only desktop (no X display) is not supported yet; start Xwayland or an X11 "
    "session";

}  // namespace dolvane
