#include "ButtonGuard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace dolvane::wayland {

namespace {

struct Globals {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
};

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t) {
    auto* globals = static_cast<Globals*>(data);
    const std::string_view iface(interface);
    if (iface == wl_seat_interface.name && globals->seat == nullptr) {
        globals->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (iface == zwlr_virtual_pointer_manager_v1_interface.name) {
        globals->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}
void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

void releaseButtons(const char* displayName, const std::vector<std::uint32_t>& held) {
    wl_display* display = wl_display_connect(displayName);
    if (display == nullptr) {
        return;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    wl_display_roundtrip(display);
    if (globals.seat != nullptr && globals.pointers != nullptr) {
        zwlr_virtual_pointer_v1* pointer =
            zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.pointers, globals.seat);
        for (const std::uint32_t button : held) {
            zwlr_virtual_pointer_v1_button(pointer, 0, button, WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(pointer);
        }
        wl_display_roundtrip(display);
    }
    wl_display_disconnect(display);
}

// The guard's life: reads the player's messages until the socket closes. `held`: the buttons
// down when it was forked.
[[noreturn]] void guard(int fd, const std::string& displayName, std::vector<std::uint32_t> held) {
    bool cleanEnd = false;
    char message[5];
    std::size_t have = 0;
    for (;;) {
        const ssize_t n = read(fd, message + have, sizeof message - have);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        have += std::size_t(n);
        if (have < sizeof message) {
            continue;
        }
        have = 0;
        std::uint32_t button = 0;
        std::memcpy(&button, message + 1, sizeof button);
        if (message[0] == 'P' && std::find(held.begin(), held.end(), button) == held.end()) {
            held.push_back(button);
        } else if (message[0] == 'R') {
            std::erase(held, button);
        } else if (message[0] == 'E') {
            cleanEnd = true;
        }
    }
    if (!cleanEnd && !held.empty()) {
        releaseButtons(displayName.empty() ? nullptr : displayName.c_str(), held);
    }
    _exit(0);
}

void reap(pid_t pid) {
    while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
    }
}

}  // namespace

bool ButtonGuard::start(const char* displayName, HeldInput::Owner owner) {
    m_displayName = displayName != nullptr ? displayName : "";
    m_owner = owner;
    // A guard that died must not end the player with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    return fork();
}

bool ButtonGuard::fork() {
    std::vector<std::uint32_t> held;
    for (const HeldInput::Entry& entry : HeldInput::process().heldBy(m_owner)) {
        if (entry.device == HeldInput::Device::Button) {
            held.push_back(entry.code);
        }
    }
    int fds[2];
    // Close-on-exec: a program the player starts must not keep the socket open, or the guard
    // would never see it close.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[1]);
        // Ctrl+C in a terminal reaches the whole process group: the player then releases its
        // buttons itself, and the guard waits for the socket to close like any other time.
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        guard(fds[0], m_displayName, std::move(held));
    }
    close(fds[0]);
    if (m_socket < 0) {
        m_socket = fds[1];
    } else {
        // In place of the dead guard's socket, under the number whoever waits watches.
        dup3(fds[1], m_socket, O_CLOEXEC);
        close(fds[1]);
    }
    m_pid = pid;
    return true;
}

ButtonGuard::~ButtonGuard() {
    if (m_pid > 0) {
        send('E', 0);
    }
    if (m_socket >= 0) {
        close(m_socket);
    }
    if (m_pid > 0) {
        reap(m_pid);
    }
}

void ButtonGuard::keepAlive() {
    if (m_pid <= 0) {
        return;
    }
    // The guard never sends anything: its end readable or hung up means it has closed.
    pollfd end{m_socket, POLLIN, 0};
    if (poll(&end, 1, 0) <= 0) {
        return;
    }
    reap(m_pid);
    m_pid = -1;
    if (!fork()) {
        // Unguarded from here on; a descriptor that never becomes readable, so that nothing
        // that watches it wakes for ever.
        const int quiet = eventfd(0, EFD_CLOEXEC);
        if (quiet >= 0) {
            dup3(quiet, m_socket, O_CLOEXEC);
            close(quiet);
        }
    }
}

void ButtonGuard::send(char what, std::uint32_t button) {
    if (m_pid <= 0) {
        return;
    }
    char message[5] = {what};
    std::memcpy(message + 1, &button, sizeof button);
    // Five bytes go through a socket whole. Not a write: to a guard that is gone it would raise
    // SIGPIPE.
    if (::send(m_socket, message, sizeof message, MSG_NOSIGNAL) != ssize_t(sizeof message) &&
        what != 'E') {
        // The guard is gone: a new one starts out knowing what is held, this button included.
        keepAlive();
    }
}

void ButtonGuard::pressing(HeldInput::Device device, unsigned code) {
    if (device == HeldInput::Device::Button) {
        send('P', code);
    }
}

void ButtonGuard::released(HeldInput::Device device, unsigned code) {
    if (device == HeldInput::Device::Button) {
        send('R', code);
    }
}

}  // namespace dolvane::wayland
