/*
 * Drives an input capture's event loop until a condition holds, and reads a saved recording back
 * as its event lines with the wait lines dropped.
 */
#include "Recordings.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "GbkCodec.h"
#include "InputCapture.h"
#include "ProbeHarness.h"
#include "ScriptFiles.h"

namespace dolvane::probe {

bool pumpUntil(InputCapture& capture, const std::function<bool()>& done, int timeoutMs) {
    using std::chrono::steady_clock;
    const auto giveUp = steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // done() is checked before the deadline, so a condition that holds right at the deadline still
    // returns true.
    while (!done()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - steady_clock::now());
        if (left.count() < 0) {
            return false;
        }
        const int interval = capture.dispatchIntervalMs();
        const int wait = static_cast<int>(left.count()) + 1;
        pollfd socket{capture.pollFd(), POLLIN, 0};
        // Waits for the socket, the dispatch interval or the time left plus one millisecond,
        // whichever comes first; dispatch() runs after every wake, readable or not.
        poll(&socket, socket.fd >= 0 ? 1 : 0, interval < 0 ? wait : std::min(interval, wait));
        capture.dispatch();
    }
    return true;
}

std::vector<std::u16string> recordedEvents(const std::filesystem::path& file) {
    std::vector<std::u16string> events;
    for (std::u16string& line : splitScriptLines(decodeGbk(readFile(file)))) {
        if (!line.starts_with(u"延迟:")) {
            events.push_back(std::move(line));
        }
    }
    return events;
}

}  // namespace dolvane::probe
