#include <windows.h>

#include <atomic>

#include "PlayRegistryWin32.h"
#include "Win32MessageWindow.h"
#include "WindowPlayStop.h"

namespace dolvane {

namespace {

constexpr UINT kStopAskedMessage = WM_APP + 1;
constexpr wchar_t kWindowClass[] = L"DolvanePlayStop";

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* stop = messageWindowOwner<WindowPlayStop>(hwnd);
    if (message == kStopAskedMessage && stop != nullptr) {
        stop->poll();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

// The request comes on a thread of the system's pool: it is noted and posted to a message-only
// window of the window's thread, which any of its message loops dispatches.
struct WindowPlayStop::Receiver {
    explicit Receiver(WindowPlayStop* stop)
        : window(createMessageWindow(kWindowClass, &windowProc, stop)) {}
    ~Receiver() { destroyMessageWindow(window); }

    HWND window = nullptr;
    std::atomic<bool> asked{false};
};

struct WindowPlayStop::Registration {
    explicit Registration(Receiver& receiver)
        : registration([&receiver] {
              receiver.asked = true;
              PostMessageW(receiver.window, kStopAskedMessage, 0, 0);
          }) {}
    Win32PlayRegistration registration;
};

// Windows asks a play to stop through a named event, which ends no program that is not yet
// waiting on it.
void WindowPlayStop::catchStopRequests() {}

WindowPlayStop::WindowPlayStop() : m_receiver(std::make_unique<Receiver>(this)) {}

// The registration goes first: no request comes once it is gone.
WindowPlayStop::~WindowPlayStop() = default;

void WindowPlayStop::setPlaying(bool playing) {
    if (playing && !m_registration) {
        // A request that came for an earlier play is not this one's.
        m_receiver->asked = false;
        m_registration = std::make_unique<Registration>(*m_receiver);
    } else if (!playing) {
        m_registration.reset();
    }
}

void WindowPlayStop::poll() {
    // Only a play under way is stopped: a request that comes late finds none.
    if (m_receiver->asked.exchange(false) && m_registration && onStop) {
        onStop();
    }
}

}  // namespace dolvane
