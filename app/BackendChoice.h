#pragma once

#include <memory>
#include <string>

#include "Desktop.h"
#include "ScreenCapture.h"

namespace dolvane {

// Which desktop back-end a Linux program plays on: Wayland where the compositor offers the
// wlroots virtual pointer and keyboard, X11 (Xwayland included) everywhere else, unless the
// user names one.
enum class BackendRequest { Automatic, X11, Wayland };

// Reads "x11", "wayland" or "auto"; false for anything else.
bool parseBackendRequest(const std::string& text, BackendRequest& request);

struct ChosenDesktop {
    std::unique_ptr<Desktop> desktop;  // null when none can be used; `error` says why
    bool wayland = false;
    // What the user should know about this session, once (empty: nothing).
    std::string notice;
    std::string error;
};

ChosenDesktop chooseDesktop(BackendRequest request);

// The screen of the desktop a play of `request` goes to, for the colour and picture waits,
// pick and snap: the compositor's screen copy where the Wayland desktop is chosen, X11
// otherwise. nullptr with `error` set when it cannot be read.
std::unique_ptr<ScreenCapture> openScreen(BackendRequest request, std::string& error);
// The screen of a desktop chooseDesktop() gave.
std::unique_ptr<ScreenCapture> openScreen(const ChosenDesktop& chosen, std::string& error);

// Why recording cannot start on the desktop `request` leads to, or empty when it can (X11).
std::string recordingUnavailable(BackendRequest request);

// The texts, for standard error.
inline constexpr const char* kNoVirtualDevicesNotice =
    "this Wayland desktop (GNOME, KDE and others) lets no program move the pointer or type into "
    "its own windows; only X11 (Xwayland) windows receive the moves and keys, and only they are "
    "seen by the recorder";
inline constexpr const char* kNoDesktopInWaylandSession =
    "this is a Wayland session, but neither $WAYLAND_DISPLAY nor $DISPLAY names a desktop to "
    "play on";
inline constexpr const char* kWaylandRecordingError =
    "cannot record on Wayland: a Wayland compositor shows no program the input meant for other "
    "programs' windows. Record in an X11 session, or in Xwayland windows with --backend x11";

}  // namespace dolvane
