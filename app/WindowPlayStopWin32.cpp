#include <QMetaObject>

#include "PlayRegistryWin32.h"
#include "WindowPlayStop.h"

namespace dolvane {

struct WindowPlayStop::Registration {
    explicit Registration(WindowPlayStop& owner)
        : registration([&owner] {
              // From a thread of the system's pool into the window's.
              QMetaObject::invokeMethod(
                  &owner.m_context,
                  [&owner] {
                      if (owner.m_registration && owner.onStop) {
                          owner.onStop();
                      }
                  },
                  Qt::QueuedConnection);
          }) {}
    Win32PlayRegistration registration;
};

WindowPlayStop::WindowPlayStop() = default;
WindowPlayStop::~WindowPlayStop() = default;

void WindowPlayStop::poll() {
    // The request comes as a queued call, which the play's next wait runs (its waits are
    // sliced).
}

void WindowPlayStop::setPlaying(bool playing) {
    if (playing && !m_registration) {
        m_registration = std::make_unique<Registration>(*this);
    } else if (!playing) {
        m_registration.reset();
    }
}

}  // namespace dolvane
