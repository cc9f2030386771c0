#include "ReleaseDeadline.h"

#include <X11/Xlib.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "SignalFreeThread.h"

namespace dolvane::x11 {

bool withinDeadline(Display* display, std::uint64_t deadlineNs, const std::function<void()>& step) {
    const int fd = ConnectionNumber(display);
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool cut = false;
    // steady_clock is CLOCK_MONOTONIC here, the clock of the deadline.
    const std::chrono::steady_clock::time_point deadline{std::chrono::nanoseconds(deadlineNs)};
    std::thread watcher = signalFreeThread([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_until(lock, deadline, [&] { return done; })) {
            // Not close: the descriptor number stays Xlib's until it closes the display.
            shutdown(fd, SHUT_RDWR);
            cut = true;
        }
    });
    try {
        step();
    } catch (...) {
    }
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    watcher.join();
    return !cut;
}

}  // namespace dolvane::x11
