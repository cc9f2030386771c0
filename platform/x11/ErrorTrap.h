#pragma once

#include <X11/Xlib.h>

namespace dolvane::x11 {

// Catches the X errors of one display for a while. Xlib's default handler ends the process,
// and a failed keymap change or a shared segment the server refuses must not. The handler is
// process-wide, so errors of other
// displays go on to the handler that was installed before.
class ErrorTrap {
  public:
    explicit ErrorTrap(Display* display) : m_display(display) {
        XSync(m_display, False);
        s_display = m_display;
        s_errors = 0;
        m_previous = XSetErrorHandler(&ErrorTrap::handle);
        s_previous = m_previous;
    }
    ~ErrorTrap() {
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
        s_display = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Errors of the requests sent so far; waits for the server to answer them.
    int errors() {
        XSync(m_display, False);
        return s_errors;
    }

  private:
    static int handle(Display* display, XErrorEvent* event) {
        if (display == s_display) {
            ++s_errors;
            return 0;
        }
        return s_previous ? s_previous(display, event) : 0;
    }

    Display* m_display;
    XErrorHandler m_previous = nullptr;
    static inline Display* s_display = nullptr;
    static inline int s_errors = 0;
    static inline XErrorHandler s_previous = nullptr;
};

}  // namespace dolvane::x11
