#include "PlayRegistry.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace dolvane {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// $XDG_RUNTIME_DIR is the user's own and goes with the login; without it, a folder of the
// user's in /tmp, refused when someone else made it.
std::string registryFolder(std::string& error) {
    std::string base = environment("XDG_RUNTIME_DIR");
    std::string folder =
        base.empty() ? "/tmp/dolvane-plays-" + std::to_string(getuid()) : base + "/dolvane-plays";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot make '" + folder + "': " + std::strerror(errno);
        return {};
    }
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
        error = "'" + folder + "' is not a folder of this user's";
        return {};
    }
    return folder;
}

// The desktop a play runs on: the X display and the Wayland socket of its environment. An X
// display's screen number does not make another desktop.
std::string desktopIdentity() {
    std::string display = environment("DISPLAY");
    const auto colon = display.rfind(':');
    const auto dot = display.find('.', colon == std::string::npos ? 0 : colon);
    if (dot != std::string::npos) {
        display.erase(dot);
    }
    std::string wayland = environment("WAYLAND_DISPLAY");
    if (!wayland.empty() && wayland.front() != '/') {
        wayland = environment("XDG_RUNTIME_DIR") + "/" + wayland;
    }
    return "x11=" + display + "\nwayland=" + wayland + "\n";
}

// One value of an identity's line ("x11=" or "wayland="), empty when it has none.
std::string valueOf(const std::string& identity, const std::string& key) {
    const auto start = identity.find(key + "=");
    if (start == std::string::npos) {
        return {};
    }
    const auto from = start + key.size() + 1;
    return identity.substr(from, identity.find('\n', from) - from);
}

// The same desktop: one X display or one Wayland socket in common. A play of the X11
// back-end under Xwayland and a stop bound in the compositor's configuration share both.
bool sameDesktop(const std::string& a, const std::string& b) {
    for (const char* key : {"x11", "wayland"}) {
        const std::string left = valueOf(a, key);
        if (!left.empty() && left == valueOf(b, key)) {
            return true;
        }
    }
    return false;
}

bool locked(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        flock(fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

}  // namespace

int stopSignal() {
    return SIGUSR1;
}

PlayRegistration::PlayRegistration() {
    std::string error;
    const std::string folder = registryFolder(error);
    if (folder.empty()) {
        return;
    }
    m_path = folder + "/" + std::to_string(getpid()) + ".play";
    m_fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (m_fd < 0 || flock(m_fd, LOCK_EX) != 0) {
        if (m_fd >= 0) {
            close(m_fd);
        }
        m_fd = -1;
        return;
    }
    const std::string text = desktopIdentity();
    if (write(m_fd, text.data(), text.size()) != ssize_t(text.size())) {
        unlink(m_path.c_str());
        close(m_fd);
        m_fd = -1;
    }
}

PlayRegistration::~PlayRegistration() {
    if (m_fd >= 0) {
        unlink(m_path.c_str());
        close(m_fd);
    }
}

int stopPlays(int waitMs, std::string& error) {
    const std::string folder = registryFolder(error);
    if (folder.empty()) {
        return -1;
    }
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        error = "cannot read '" + folder + "': " + std::strerror(errno);
        return -1;
    }
    const std::string here = desktopIdentity();
    struct Play {
        int fd;
        pid_t pid;
    };
    std::vector<Play> stopping;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= 5 || name.substr(name.size() - 5) != ".play") {
            continue;
        }
        const std::string path = folder + "/" + name;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        if (!locked(fd)) {
            // Its play was killed: nothing holds the lock any more.
            unlink(path.c_str());
            close(fd);
            continue;
        }
        char text[1024] = {};
        const ssize_t n = read(fd, text, sizeof text - 1);
        const pid_t pid = pid_t(std::atol(name.c_str()));
        if (n > 0 && pid > 0 && sameDesktop(here, text) && kill(pid, stopSignal()) == 0) {
            stopping.push_back({fd, pid});
        } else {
            close(fd);
        }
    }
    closedir(dir);
    // Stopped means ended, with everything released: wait for each to let go of its lock.
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (const Play& play : stopping) {
        for (;;) {
            if (!locked(play.fd)) {
                break;
            }
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long elapsedMs =
                (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000;
            if (elapsedMs >= waitMs) {
                break;
            }
            const timespec step{0, 2'000'000};
            nanosleep(&step, nullptr);
        }
        close(play.fd);
    }
    return int(stopping.size());
}

}  // namespace dolvane
