#include "PlayRegistry.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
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

// The process that holds a traditional POSIX lock on the file: 0 when none does, -1 when the
// lock is of another kind (an open file description's lock names no process) or cannot be
// looked at. A flock() lock is not seen at all: it is none of a play's.
pid_t lockHolder(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_GETLK, &lock) != 0) {
        return -1;
    }
    if (lock.l_type == F_UNLCK) {
        return 0;
    }
    // 0 too for a holder in a process namespace this one does not see.
    return lock.l_pid > 0 ? lock.l_pid : -1;
}

constexpr std::string_view kEnding = ".play";

// The process id an entry's name gives ("1234.play"), 0 for a name of another form.
pid_t namedPid(std::string_view name) {
    if (!name.ends_with(kEnding)) {
        return 0;
    }
    const std::string_view digits = name.substr(0, name.size() - kEnding.size());
    if (digits.empty() || digits.size() > 9 || digits.front() == '0') {
        return 0;
    }
    pid_t pid = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return 0;
        }
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

// What an entry says a play plays, one line.
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

// Sends the stop signal to `pid` only while it is still the holder of the entry's lock: a
// process id can be taken by a new process once its own has ended, a pidfd cannot.
bool signalHolder(int fd, pid_t pid) {
    const int pidFd = int(syscall(SYS_pidfd_open, pid, 0));
    if (pidFd < 0) {
        // A kernel before 5.3: the check and the signal a moment apart.
        return errno == ENOSYS && lockHolder(fd) == pid && kill(pid, stopSignal()) == 0;
    }
    const bool sent = lockHolder(fd) == pid &&
                      syscall(SYS_pidfd_send_signal, pidFd, stopSignal(), nullptr, 0) == 0;
    close(pidFd);
    return sent;
}

}  // namespace

int stopSignal() {
    return SIGUSR1;
}

PlayRegistration::PlayRegistration(const std::string& what) {
    std::string error;
    const std::string folder = registryFolder(error);
    if (folder.empty()) {
        return;
    }
    // Made and locked under another name, then renamed: a stop never sees an entry whose lock
    // is not taken yet, which it would take for one left by a killed play and remove.
    const std::string pid = std::to_string(getpid());
    const std::string making = folder + "/" + pid + ".new";
    m_path = folder + "/" + pid + std::string(kEnding);
    m_fd = open(making.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        return;
    }
    // Not inherited by a child (the injection guard is forked later), and let go when the
    // process ends, however it ends.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const std::string text = desktopIdentity() + "plays=" + oneLine(what) + "\n";
    if (fcntl(m_fd, F_SETLK, &lock) != 0 ||
        write(m_fd, text.data(), text.size()) != ssize_t(text.size()) ||
        rename(making.c_str(), m_path.c_str()) != 0) {
        unlink(making.c_str());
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

int stopPlays(int waitMs, std::vector<std::string>& notEnded, std::string& error) {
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
        std::string what;
    };
    std::vector<Play> stopping;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const pid_t pid = namedPid(name);
        if (pid <= 0) {
            continue;
        }
        // Only what a play made: no link followed, a plain file of this user's. Non-blocking:
        // opening a FIFO would wait for a writer.
        const int fd =
            openat(dirfd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat info {};
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) {
            close(fd);
            continue;
        }
        const pid_t holder = lockHolder(fd);
        if (holder == 0) {
            // Its play was killed: nothing holds the lock any more.
            unlinkat(dirfd(dir), name.c_str(), 0);
            close(fd);
            continue;
        }
        char text[4096] = {};
        const ssize_t n = read(fd, text, sizeof text - 1);
        if (holder == pid && n > 0 && sameDesktop(here, text) && signalHolder(fd, pid)) {
            stopping.push_back({fd, pid, valueOf(text, "plays")});
        } else {
            close(fd);
        }
    }
    closedir(dir);
    // Stopped means ended, with everything released: wait for each to let go of its lock,
    // which it does last, or at its end.
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    int ended = 0;
    for (const Play& play : stopping) {
        for (;;) {
            if (lockHolder(play.fd) != play.pid) {
                ++ended;
                break;
            }
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long elapsedMs =
                (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000;
            if (elapsedMs >= waitMs) {
                notEnded.push_back("play " + std::to_string(play.pid) + " (" + play.what + ")");
                break;
            }
            const timespec step{0, 2'000'000};
            nanosleep(&step, nullptr);
        }
        close(play.fd);
    }
    return ended;
}

}  // namespace dolvane
