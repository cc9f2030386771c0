/*
 * Turns a back-end request into an opened desktop, a screen reader or a recording verdict, each
 * time by reading the session environment and classifying it anew. chooseDesktop() tries Wayland
 * when asked or when a Wayland display is named, and otherwise, or after an automatic Wayland try
 * fails, opens X11 with a notice for the user. The request-taking openScreen() repeats that order
 * for screen reading, while the ChosenDesktop overload follows whatever chooseDesktop() actually
 * opened, so input and screen land on the same desktop.
 */
#include "BackendChoice.h"

#include "DesktopSession.h"
#include "WaylandDesktop.h"
#include "WaylandScreenCapture.h"
#include "X11Desktop.h"
#include "X11ScreenCapture.h"

namespace dolvane {

// On a false return `request` is left as it was; only the three exact lowercase words are
// accepted.
bool parseBackendRequest(const std::string& text, BackendRequest& request) {
    if (text == "auto") {
        request = BackendRequest::Automatic;
    } else if (text == "x11") {
        request = BackendRequest::X11;
    } else if (text == "wayland") {
        request = BackendRequest::Wayland;
    } else {
        return false;
    }
    return true;
}

namespace {

// The notice is kept only when the X11 desktop opened, so a failed open carries just the error
// that X11Desktop::open wrote.
ChosenDesktop openX11(const SessionEnvironment& environment, std::string notice) {
    ChosenDesktop chosen;
    chosen.desktop = X11Desktop::open(nullptr, chosen.error);
    if (chosen.desktop) {
        chosen.notice = std::move(notice);
    }
    return chosen;
}

}  // namespace

ChosenDesktop chooseDesktop(BackendRequest request) {
    const SessionEnvironment environment = readSessionEnvironment();
    const SessionKind session = classifySession(environment);
    const bool xwayland = session == SessionKind::WaylandWithXwayland;
    if (request == BackendRequest::X11) {
        if (session == SessionKind::WaylandOnly) {
            // An explicit X11 request in a session without $DISPLAY fails here without trying to
            // connect.
            return {nullptr, false, {}, "--backend x11: there is no X display ($DISPLAY)"};
        }
        return openX11(environment, xwayland ? kXwaylandNotice : "");
    }
    if (request == BackendRequest::Wayland || !environment.waylandDisplay.empty()) {
        ChosenDesktop chosen;
        chosen.desktop = WaylandDesktop::open(nullptr, chosen.error);
        // An explicit Wayland request returns even a failed open, with its error; `wayland` is
        // true only when a desktop really opened.
        if (chosen.desktop || request == BackendRequest::Wayland) {
            chosen.wayland = chosen.desktop != nullptr;
            return chosen;
        }
        // Automatic with no X display has nowhere to fall back, so the Wayland error is extended
        // to say so.
        if (session == SessionKind::WaylandOnly) {
            chosen.error += ", and there is no X display ($DISPLAY)";
            return chosen;
        }
        // A compositor that answered but lacks the protocols is GNOME's or KDE's kind; one
        // that could not be reached tells nothing, so the plain notice stands.
        const bool reached = chosen.error.find("cannot connect") == std::string::npos;
        // For example, an error containing "cannot connect" picks kXwaylandNotice; any other
        // Wayland failure picks kNoVirtualDevicesNotice.
        return openX11(environment, reached ? kNoVirtualDevicesNotice : kXwaylandNotice);
    }
    // Reached with no Wayland display named; a Wayland-only session then has nothing to open.
    if (session == SessionKind::WaylandOnly) {
        return {nullptr, false, {}, kNoDesktopInWaylandSession};
    }
    return openX11(environment, xwayland ? kXwaylandNotice : "");
}

// Unlike chooseDesktop(), a failed Wayland screen in a Wayland-only session returns with its own
// error instead of trying X11.
std::unique_ptr<ScreenCapture> openScreen(BackendRequest request, std::string& error) {
    const SessionEnvironment environment = readSessionEnvironment();
    const SessionKind session = classifySession(environment);
    if (request == BackendRequest::X11) {
        if (session == SessionKind::WaylandOnly) {
            error = "--backend x11: there is no X display ($DISPLAY)";
            return nullptr;
        }
        return X11ScreenCapture::open(nullptr, error);
    }
    if (request == BackendRequest::Wayland || !environment.waylandDisplay.empty()) {
        // A compositor with the screen copy is a wlroots one, where chooseDesktop() plays too.
        auto screen = WaylandScreenCapture::open(nullptr, error);
        if (screen || request == BackendRequest::Wayland || session == SessionKind::WaylandOnly) {
            return screen;
        }
    }
    if (session == SessionKind::WaylandOnly) {
        error = kNoDesktopInWaylandSession;
        return nullptr;
    }
    return X11ScreenCapture::open(nullptr, error);
}

// A ChosenDesktop whose desktop is null has `wayland` false, so it leads to X11 here.
std::unique_ptr<ScreenCapture> openScreen(const ChosenDesktop& chosen, std::string& error) {
    if (chosen.wayland) {
        return WaylandScreenCapture::open(nullptr, error);
    }
    return X11ScreenCapture::open(nullptr, error);
}

// Empty for Automatic in an X11 or Xwayland session; an explicit X11 request is never refused
// here.
std::string recordingUnavailable(BackendRequest request) {
    const SessionEnvironment environment = readSessionEnvironment();
    const SessionKind session = classifySession(environment);
    if (request == BackendRequest::Wayland || session == SessionKind::WaylandOnly) {
        return kWaylandRecordingError;
    }
    return {};
}

}  // namespace dolvane
