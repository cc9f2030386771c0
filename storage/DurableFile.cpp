#include "DurableFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace dolvane {

namespace {

#ifdef _WIN32
int openFile(const std::filesystem::path& path, int flags) {
    return _wopen(path.c_str(), flags | _O_BINARY, _S_IREAD | _S_IWRITE);
}
constexpr int kAppend = _O_WRONLY | _O_APPEND;
constexpr int kCreateNew = _O_WRONLY | _O_CREAT | _O_EXCL;
std::int64_t seekEnd(int fd) {
    return _lseeki64(fd, 0, SEEK_END);
}
unsigned long long processId() {
    return static_cast<unsigned long long>(_getpid());
}
bool processRuns(unsigned long long pid) {
    if (pid > 0xffffffffULL) {
        return false;
    }
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) {
        // A process that runs but may not be looked at is refused, not unknown.
        return GetLastError() != ERROR_INVALID_PARAMETER;
    }
    DWORD code = 0;
    const bool runs = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
    CloseHandle(process);
    return runs;
}
int writeSome(int fd, const char* data, std::size_t size) {
    return _write(fd, data, static_cast<unsigned>(size > 0x40000000 ? 0x40000000 : size));
}
int syncFile(int fd) {
    return _commit(fd);
}
int truncateFile(int fd, std::int64_t length) {
    return _chsize_s(fd, length) == 0 ? 0 : -1;
}
int closeFile(int fd) {
    return _close(fd);
}
#else
int openFile(const std::filesystem::path& path, int flags) {
    return ::open(path.c_str(), flags | O_CLOEXEC, 0666);
}
constexpr int kAppend = O_WRONLY | O_APPEND;
constexpr int kCreateNew = O_WRONLY | O_CREAT | O_EXCL;
std::int64_t seekEnd(int fd) {
    return lseek(fd, 0, SEEK_END);
}
unsigned long long processId() {
    return static_cast<unsigned long long>(getpid());
}
bool processRuns(unsigned long long pid) {
    // EPERM: it runs, as another user's process.
    return pid <= 0x7fffffffULL && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}
long writeSome(int fd, const char* data, std::size_t size) {
    return ::write(fd, data, size);
}
int syncFile(int fd) {
    return fsync(fd);
}
int truncateFile(int fd, std::int64_t length) {
    return ftruncate(fd, static_cast<off_t>(length));
}
int closeFile(int fd) {
    return ::close(fd);
}
#endif

constexpr std::string_view kTemporaryMark = ".tmp-";

// The process that a temporary file's name names, or 0 when it is no such name.
unsigned long long temporaryOwner(const std::string& name) {
    const std::size_t mark = name.rfind(kTemporaryMark);
    if (mark == std::string::npos || mark == 0) {
        return 0;
    }
    const std::string rest = name.substr(mark + kTemporaryMark.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || dash > 10 || dash + 1 == rest.size() ||
        rest.find_first_not_of("0123456789-") != std::string::npos ||
        rest.find('-', dash + 1) != std::string::npos) {
        return 0;
    }
    return std::stoull(rest.substr(0, dash));
}

}  // namespace

DurableFile createTemporaryBeside(const std::filesystem::path& target) {
    std::random_device rd;
    const std::string owner = std::string(kTemporaryMark) + std::to_string(processId()) + "-";
    for (int attempt = 0;; ++attempt) {
        std::filesystem::path temp = target;
        temp += owner + std::to_string(rd() % 1000000);
        DurableFile out = DurableFile::createNew(temp);
        if (out.isOpen() || out.error() != EEXIST || attempt == 100) {
            return out;
        }
    }
}

int removeDeadTemporaries(const std::filesystem::path& folder) {
    int removed = 0;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const unsigned long long owner = temporaryOwner(it->path().filename().string());
        std::error_code ignored;
        if (owner != 0 && owner != processId() && !processRuns(owner) &&
            it->is_regular_file(ignored) && std::filesystem::remove(it->path(), ignored)) {
            ++removed;
        }
    }
    return removed;
}

bool isLockedByOthers(const std::filesystem::path& file) {
#ifndef _WIN32
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // A lock of this process's own on another descriptor of the file conflicts too: flock()
    // locks belong to the open file, not to the process.
    const bool locked = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
#else
    (void)file;
    return false;
#endif
}

void DurableFile::lock() {
#ifndef _WIN32
    if (m_fd >= 0) {
        flock(m_fd, LOCK_EX | LOCK_NB);
    }
#endif
}

DurableFile::DurableFile(const std::filesystem::path& path, int fd, bool created, int error)
    : m_path(path), m_fd(fd), m_created(created), m_error(error) {
    if (m_fd >= 0) {
        m_initialLength = seekEnd(m_fd);
        if (m_initialLength < 0) {
            m_error = errno;
            closeFile(m_fd);
            m_fd = -1;
        }
    }
}

DurableFile DurableFile::openForAppend(const std::filesystem::path& path) {
    int fd = openFile(path, kAppend);
    if (fd >= 0 || errno != ENOENT) {
        return DurableFile(path, fd, false, fd >= 0 ? 0 : errno);
    }
    fd = openFile(path, kCreateNew);
    return DurableFile(path, fd, fd >= 0, fd >= 0 ? 0 : errno);
}

DurableFile DurableFile::createNew(const std::filesystem::path& path) {
    const int fd = openFile(path, kCreateNew);
    return DurableFile(path, fd, fd >= 0, fd >= 0 ? 0 : errno);
}

DurableFile::DurableFile(DurableFile&& other) noexcept
    : m_path(std::move(other.m_path)),
      m_fd(other.m_fd),
      m_created(other.m_created),
      m_error(other.m_error),
      m_initialLength(other.m_initialLength) {
    other.m_fd = -1;
}

DurableFile::~DurableFile() {
    if (m_fd >= 0) {
        closeFile(m_fd);
    }
}

bool DurableFile::write(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = writeSome(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write of 0 bytes is a full disk that did not say so.
            m_error = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool DurableFile::sync() {
    // Space on some file systems (and quotas over NFS) is only refused when the data goes to
    // the disk: the append is whole only once this succeeds.
    if (syncFile(m_fd) != 0) {
        m_error = errno;
        return false;
    }
    return true;
}

void DurableFile::undo() {
    if (m_created) {
        if (m_fd >= 0) {
            closeFile(m_fd);
            m_fd = -1;
        }
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
        return;
    }
    if (m_fd < 0) {
        return;
    }
    // Shrinking needs no new space, so it works on the full disk that made the write fail.
    if (truncateFile(m_fd, m_initialLength) == 0) {
        syncFile(m_fd);
    }
}

void DurableFile::takeModeOf(const std::filesystem::path& model) {
#ifndef _WIN32
    struct stat info {};
    if (m_fd < 0 || ::stat(model.c_str(), &info) != 0) {
        return;
    }
    // The owner first: changing it clears the set-id bits that fchmod then puts back.
    [[maybe_unused]] const int owned = fchown(m_fd, info.st_uid, info.st_gid);
    fchmod(m_fd, info.st_mode & 07777);
#else
    (void)model;
#endif
}

bool DurableFile::close() {
    if (m_fd < 0) {
        return true;
    }
    const int result = closeFile(m_fd);
    m_fd = -1;
    if (result != 0) {
        m_error = errno;
        return false;
    }
    return true;
}

std::error_code replaceDurably(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec) {
        return ec;
    }
#ifndef _WIN32
    // The rename lives in the folder: until the folder is on the disk, a power cut can undo it.
    const std::filesystem::path folder = to.has_parent_path() ? to.parent_path() : ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        ::close(fd);
    }
#endif
    return ec;
}

}  // namespace dolvane
