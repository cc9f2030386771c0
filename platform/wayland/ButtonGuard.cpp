#include "ButtonGuard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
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

// The guard's life: reads the player's messages until the pipe closes.
[[noreturn]] void guard(int fd, const std::string& displayName) {
    std::vector<std::uint32_t> held;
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

}  // namespace

bool ButtonGuard::start(const char* displayName) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    const std::string name = displayName != nullptr ? displayName : "";
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[1]);
        // Ctrl+C in a terminal reaches the whole process group: the player then releases its
        // buttons itself, and the guard waits for the pipe to close like any other time.
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        guard(fds[0], name);
    }
    close(fds[0]);
    m_pipe = fds[1];
    // A guard that died must not end the player with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

ButtonGuard::~ButtonGuard() {
    if (m_pipe >= 0) {
        send('E', 0);
        close(m_pipe);
    }
}

void ButtonGuard::send(char what, std::uint32_t button) {
    if (m_pipe < 0) {
        return;
    }
    char message[5] = {what};
    std::memcpy(message + 1, &button, sizeof button);
    // Five bytes go through a pipe whole.
    if (write(m_pipe, message, sizeof message) != ssize_t(sizeof message)) {
        close(m_pipe);
        m_pipe = -1;
    }
}

void ButtonGuard::pressed(std::uint32_t button) {
    send('P', button);
}

void ButtonGuard::released(std::uint32_t button) {
    send('R', button);
}

}  // namespace dolvane::wayland
