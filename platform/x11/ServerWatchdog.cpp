#include "ServerWatchdog.h"

#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "Monotonic.h"
#include "SignalFreeThread.h"

namespace dolvane::x11 {

namespace {

constexpr std::uint64_t kNoDeadline = std::numeric_limits<std::uint64_t>::max();
// After the deadline, sockets the program opens to the server are cut this often: a connection
// opened again (a capture re-armed) would otherwise wait for ever for the server's greeting.
constexpr int kRecutIntervalMs = 20;
// TCP ports of X displays 0 to 63.
constexpr int kFirstXPort = 6000;
constexpr int kLastXPort = 6063;

// The watchdog a signal handler reaches: its wake descriptor, -1 while none runs.
std::atomic<int> g_signalWakeFd{-1};

bool isXServerPeer(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
        return false;
    }
    if (peer.ss_family == AF_UNIX) {
        const auto* local = reinterpret_cast<const sockaddr_un*>(&peer);
        const std::size_t offset = offsetof(sockaddr_un, sun_path);
        if (length <= offset) {
            return false;
        }
        // Abstract names (Linux, what XCB tries first) start with a NUL byte.
        const std::string_view path(local->sun_path, length - offset);
        return path.find("/.X11-unix/X") != std::string_view::npos;
    }
    int port = -1;
    if (peer.ss_family == AF_INET) {
        port = ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
    } else if (peer.ss_family == AF_INET6) {
        port = ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
    }
    return port >= kFirstXPort && port <= kLastXPort;
}

}  // namespace

int cutServerConnections() {
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) {
        return 0;
    }
    int cut = 0;
    while (const dirent* entry = readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == dirfd(folder)) {
            continue;
        }
        struct stat info {};
        if (fstat(int(fd), &info) != 0 || !S_ISSOCK(info.st_mode) || !isXServerPeer(int(fd))) {
            continue;
        }
        // Unlike close(), this wakes whatever waits on the socket in another thread, and the
        // descriptor stays the connection's until its owner closes it.
        if (shutdown(int(fd), SHUT_RDWR) == 0) {
            ++cut;
        }
    }
    closedir(folder);
    return cut;
}

ServerWatchdog::ServerWatchdog(int graceMs)
    : m_graceNs(std::uint64_t(std::max(graceMs, 0)) * 1'000'000u), m_deadlineNs(kNoDeadline) {
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        return;
    }
    m_thread = signalFreeThread([this] { run(); });
    g_signalWakeFd.store(m_wakeFd);
}

ServerWatchdog::~ServerWatchdog() {
    g_signalWakeFd.store(-1);
    m_stopping.store(true);
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    if (m_wakeFd >= 0) {
        close(m_wakeFd);
    }
}

void ServerWatchdog::expireBy(std::uint64_t deadlineNs) {
    std::uint64_t current = m_deadlineNs.load();
    while (deadlineNs < current && !m_deadlineNs.compare_exchange_weak(current, deadlineNs)) {
    }
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(m_wakeFd, &one, sizeof one);
    }
}

void ServerWatchdog::expireSoon() {
    expireBy(monotonicNs() + m_graceNs);
}

void ServerWatchdog::forgetDeadline() {
    m_deadlineNs.store(kNoDeadline);
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(m_wakeFd, &one, sizeof one);
    }
}

void ServerWatchdog::expireSoonFromSignal() noexcept {
    // write() is safe in a signal handler; the thread takes the time when it wakes.
    const int fd = g_signalWakeFd.load();
    if (fd >= 0) {
        // The code the handler interrupted may be about to look at errno.
        const int saved = errno;
        const std::uint64_t signalled = std::uint64_t(1) << 32;
        [[maybe_unused]] const auto written = write(fd, &signalled, sizeof signalled);
        errno = saved;
    }
}

void ServerWatchdog::run() {
    for (;;) {
        int timeoutMs = -1;
        if (m_expired.load()) {
            timeoutMs = kRecutIntervalMs;
        } else if (const std::uint64_t deadline = m_deadlineNs.load(); deadline != kNoDeadline) {
            const std::uint64_t now = monotonicNs();
            timeoutMs =
                deadline <= now
                    ? 0
                    : int(std::min<std::uint64_t>((deadline - now + 999'999) / 1'000'000, 60'000));
        }
        pollfd wake{m_wakeFd, POLLIN, 0};
        const int ready = poll(&wake, 1, timeoutMs);
        if (m_stopping.load()) {
            return;
        }
        if (ready > 0) {
            std::uint64_t count = 0;
            if (read(m_wakeFd, &count, sizeof count) == sizeof count && count >= (1ull << 32)) {
                // A signal handler wrote: the grace runs from now.
                expireSoon();
            }
            continue;
        }
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (m_expired.load() || monotonicNs() >= m_deadlineNs.load()) {
            m_expired.store(true);
            cutServerConnections();
        }
    }
}

}  // namespace dolvane::x11
