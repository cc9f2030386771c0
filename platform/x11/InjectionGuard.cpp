#include "InjectionGuard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "DisplayOpen.h"
#include "Keymap.h"
#include "Monotonic.h"

namespace dolvane {

namespace {

// Keysym columns kept per bound keycode. Spare keycodes have none before they are bound, and
// no keymap seen so far has more than 7 columns.
constexpr int kMaxColumns = 16;
constexpr char kGoodbye = 'B';

int ignoreErrors(Display*, XErrorEvent*) {
    // A button the XTEST device lacks, or a keymap another client changed meanwhile: the rest
    // of the cleanup still runs.
    return 0;
}

void sleepMs(int ms) {
    timespec ts{ms / 1000, long(ms % 1000) * 1'000'000L};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

bool isUnicodeKeysym(KeySym keysym) {
    return keysym >= 0x1000100 && keysym <= 0x110FFFF;
}

}  // namespace

struct InjectionGuard::Page {
    struct Binding {
        std::atomic<std::uint8_t> active;
        std::uint8_t columns;
        std::uint32_t keysym;  // what this process bound last
        std::uint32_t original[kMaxColumns];
    };
    std::atomic<std::uint8_t> keys[256];
    std::atomic<std::uint8_t> buttons[256];
    Binding bindings[256];
};

InjectionGuard::InjectionGuard(std::string displayName, int holdMs)
    : m_displayName(std::move(displayName)), m_holdMs(std::max(0, holdMs)) {}

namespace {

void reap(pid_t pid) {
    while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
    }
}

}  // namespace

InjectionGuard::~InjectionGuard() {
    if (m_pid > 0) {
        const char bye = kGoodbye;
        // Not a write: to a child that is gone it would raise SIGPIPE and end this process.
        (void)!send(m_socket, &bye, 1, MSG_NOSIGNAL);
    }
    if (m_socket >= 0) {
        close(m_socket);
    }
    if (m_pid > 0) {
        reap(m_pid);
    }
    if (m_page != nullptr) {
        munmap(m_page, sizeof(Page));
    }
}

void InjectionGuard::keyPressed(unsigned keycode) {
    if (keycode < 256 && start()) {
        m_page->keys[keycode].store(1, std::memory_order_relaxed);
    }
}

void InjectionGuard::buttonPressed(unsigned button) {
    if (button < 256 && start()) {
        m_page->buttons[button].store(1, std::memory_order_relaxed);
    }
}

void InjectionGuard::bound(unsigned keycode, const unsigned long* originalRow, int columns,
                           unsigned long keysym) {
    if (keycode >= 256 || !start()) {
        return;
    }
    Page::Binding& binding = m_page->bindings[keycode];
    if (binding.active.load(std::memory_order_relaxed) == 0) {
        const int kept = std::clamp(columns, 0, kMaxColumns);
        for (int c = 0; c < kept; ++c) {
            binding.original[c] = static_cast<std::uint32_t>(originalRow[c]);
        }
        binding.columns = static_cast<std::uint8_t>(kept);
    }
    binding.keysym = static_cast<std::uint32_t>(keysym);
    // The row first, the flag last: a kill in between leaves nothing half-marked.
    binding.active.store(1, std::memory_order_release);
}

void InjectionGuard::restored(unsigned keycode) {
    if (m_page != nullptr && keycode < 256) {
        m_page->bindings[keycode].active.store(0, std::memory_order_release);
    }
}

namespace {

// The child: waits for the parent's goodbye or its end, cleans up after the latter. `readFd`
// is its end of the socket.
[[noreturn]] void guard(int readFd, const InjectionGuard::Page* page, const char* displayName,
                        int holdMs);

}  // namespace

bool InjectionGuard::childGone(bool throttled) {
    const std::uint64_t now = x11::monotonicNs();
    if (throttled && now - m_lookedAtNs < kLookIntervalNs) {
        return false;
    }
    m_lookedAtNs = now;
    // The child never sends anything: its end readable or hung up means it has closed.
    pollfd end{m_socket, POLLIN, 0};
    if (poll(&end, 1, 0) <= 0) {
        return false;
    }
    // The socket stays open, hung up, until the next child's takes its number.
    reap(m_pid);
    m_pid = -1;
    return true;
}

void InjectionGuard::handOver() {
    if (m_pid > 0) {
        close(m_socket);
        m_socket = -1;
        m_pid = -1;
    }
    // A desktop whose connection is gone presses nothing more worth a new child.
    m_startFailed = true;
}

void InjectionGuard::keepAlive() {
    if (m_pid > 0 && childGone(false)) {
        start();
    }
}

void InjectionGuard::quietWatchFd() {
    if (m_socket < 0) {
        return;
    }
    const int quiet = eventfd(0, EFD_CLOEXEC);
    if (quiet >= 0) {
        dup3(quiet, m_socket, O_CLOEXEC);
        close(quiet);
    }
}

bool InjectionGuard::start() {
    if (m_pid > 0 && !childGone()) {
        return true;
    }
    if (m_startFailed) {
        return false;
    }
    m_startFailed = true;
    if (m_page == nullptr) {
        void* memory =
            mmap(nullptr, sizeof(Page), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            return false;
        }
        // Anonymous pages start zeroed: nothing pressed, nothing bound. A child started after
        // one died shares the same page, and with it every mark made so far.
        m_page = static_cast<Page*>(memory);
    }
    int fds[2];
    // Close-on-exec: a program this process starts must not keep the socket open, or the child
    // would never see it close.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        quietWatchFd();
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        quietWatchFd();
        return false;
    }
    if (pid == 0) {
        close(fds[1]);
        guard(fds[0], m_page, m_displayName.c_str(), m_holdMs);
    }
    close(fds[0]);
    if (m_socket < 0) {
        m_socket = fds[1];
    } else {
        // In place of the dead child's socket, under the number whoever waits watches.
        dup3(fds[1], m_socket, O_CLOEXEC);
        close(fds[1]);
    }
    m_pid = pid;
    m_lookedAtNs = x11::monotonicNs();
    m_startFailed = false;
    return true;
}

namespace {

void cleanUp(const InjectionGuard::Page* page, const char* displayName, int holdMs);

void guard(int readFd, const InjectionGuard::Page* page, const char* displayName, int holdMs) {
    // Ctrl+C in a terminal reaches the whole process group; the parent handles it and says
    // goodbye. A hangup or SIGTERM to the group must not end the guard before its parent.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGPIPE}) {
        sigaction(s, &ignore, nullptr);
    }
    // Every other descriptor is the parent's: its X connections, the pipes of whoever reads
    // its output (who would wait for the guard's end too), other guards' sockets.
    const int kept = fcntl(readFd, F_DUPFD, 3);
    if (kept < 0) {
        _exit(1);
    }
    const int devNull = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) {
        if (devNull >= 0 && devNull != fd) {
            dup2(devNull, fd);
        }
    }
    if (kept > 3) {
        close_range(3, unsigned(kept) - 1, 0);
    }
    close_range(unsigned(kept) + 1, ~0U, 0);
    readFd = kept;
    char c = 0;
    for (;;) {
        const ssize_t n = read(readFd, &c, 1);
        if (n == 1 && c == kGoodbye) {
            _exit(0);
        }
        if (n == 0 || (n < 0 && errno != EINTR)) {
            break;
        }
    }
    // No time limit: a server that does not answer takes the releases once it answers again
    // (a guard that gave up would leave the keys down then), and one that went away ends every
    // wait on it at once.
    cleanUp(page, displayName, holdMs);
    _exit(0);
}

void cleanUp(const InjectionGuard::Page* page, const char* displayName, int holdMs) {
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr) {
        // The server went first: nothing is held any more.
        return;
    }
    XSetErrorHandler(ignoreErrors);
    for (unsigned code = 8; code < 256; ++code) {
        if (page->keys[code].load(std::memory_order_relaxed)) {
            XTestFakeKeyEvent(display, code, False, CurrentTime);
        }
    }
    for (unsigned button = 1; button < 256; ++button) {
        if (page->buttons[button].load(std::memory_order_relaxed)) {
            XTestFakeButtonEvent(display, button, False, CurrentTime);
        }
    }
    XSync(display, False);
    bool anyBinding = false;
    for (const auto& binding : page->bindings) {
        anyBinding = anyBinding || binding.active.load(std::memory_order_acquire) != 0;
    }
    if (anyBinding) {
        // A receiver may still be looking up the last keys against the bindings.
        sleepMs(holdMs);
        const x11::CoreKeymap map = x11::CoreKeymap::read(display);
        for (int code = map.minKeycode(); code <= map.maxKeycode() && code < 256; ++code) {
            const auto& binding = page->bindings[code];
            if (!binding.active.load(std::memory_order_acquire)) {
                continue;
            }
            // Only where the binding is still ours: another client may have taken the key.
            if (map.at(code, 0) != binding.keysym) {
                continue;
            }
            const int columns = map.columns();
            std::vector<KeySym> row(std::size_t(columns), NoSymbol);
            for (int c = 0; c < std::min<int>(columns, binding.columns); ++c) {
                row[std::size_t(c)] = binding.original[c];
            }
            XChangeKeyboardMapping(display, code, columns, row.data(), 1);
        }
    }
    XSync(display, False);
    XCloseDisplay(display);
}

}  // namespace

namespace x11 {

int releaseStuckInput(const char* displayName, std::string& error) {
    const char* name = (displayName != nullptr && *displayName != '\0') ? displayName : nullptr;
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        error = cannotOpenDisplay(name);
        return -1;
    }
    XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    for (unsigned code = 8; code < 256; ++code) {
        XTestFakeKeyEvent(display, code, False, CurrentTime);
    }
    // The XTEST pointer has as many buttons as the core pointer; a release past them is an
    // error the handler above drops.
    const int buttons = std::max(5, XGetPointerMapping(display, nullptr, 0));
    for (int button = 1; button <= std::min(buttons, 255); ++button) {
        XTestFakeButtonEvent(display, unsigned(button), False, CurrentTime);
    }
    XSync(display, False);

    int unbound = 0;
    const CoreKeymap map = CoreKeymap::read(display);
    for (int code = map.minKeycode(); code <= map.maxKeycode(); ++code) {
        Keysym only = NoSymbol;
        bool ours = true;
        for (const Keysym keysym : map.row(code)) {
            if (!ours) {
                break;
            }
            if (keysym == NoSymbol) {
                continue;
            }
            ours = isUnicodeKeysym(keysym) && (only == NoSymbol || only == keysym);
            only = keysym;
        }
        // Layouts name their characters by legacy keysyms or give a key several of them; a key
        // whose every keysym is one and the same Unicode keysym is a typing binding left over.
        if (ours && only != NoSymbol) {
            std::vector<KeySym> empty(std::size_t(map.columns()), NoSymbol);
            XChangeKeyboardMapping(display, code, map.columns(), empty.data(), 1);
            ++unbound;
        }
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return unbound;
}

}  // namespace x11

}  // namespace dolvane
