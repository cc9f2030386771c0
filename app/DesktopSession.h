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
// After the reason why the X display cannot be opened, from the windowed program.
inline constexpr const char* kNoDisplayAdvice =
    "No display: Dolvane needs an X11 desktop. To try it on a virtual one:\n"
    "  Xvfb :7 -screen 0 1280x1024x24 & DISPLAY=:7 openbox & DISPLAY=:7 dolvane\n";
inline constexpr const char* kWaylandOnlyError =
    "a Wayland-only desktop (no X display) is not supported yet; start Xwayland or an X11 "
    "session";

}  // namespace dolvane
