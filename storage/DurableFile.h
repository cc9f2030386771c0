#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace dolvane {

// A file opened for writing through the system's own calls, so that a write can be forced to
// the disk and undone: streams can do neither. Closes on destruction, never throws.
class DurableFile {
  public:
    // Opens an existing file for appending, or creates it; `created` tells which.
    static DurableFile openForAppend(const std::filesystem::path& path);
    // Creates a file that must not exist yet.
    static DurableFile createNew(const std::filesystem::path& path);

    DurableFile(DurableFile&& other) noexcept;
    DurableFile& operator=(DurableFile&&) = delete;
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;
    ~DurableFile();

    bool isOpen() const { return m_fd >= 0; }
    const std::filesystem::path& path() const { return m_path; }
    bool created() const { return m_created; }
    // The errno of the last failure.
    int error() const { return m_error; }
    // The length of the file when it was opened.
    std::int64_t initialLength() const { return m_initialLength; }

    // Writes all of `bytes` at the end.
    bool write(std::string_view bytes);
    // Forces what was written, and the length, to the disk.
    bool sync();
    // Both: the bytes are on the disk once this returns true.
    bool writeAndSync(std::string_view bytes) { return write(bytes) && sync(); }
    // Gives the file the permissions of `model`, and its owner and group where this process
    // may (root appending to another user's file), so a replacement looks like what it
    // replaces. Nothing on Windows, where a file created here inherits its folder's access.
    void takeModeOf(const std::filesystem::path& model);
    // Holds a lock on the file while it is open, so that another process can tell that a live
    // one writes it (isLockedByOthers()). Nothing on Windows.
    void lock();
    // Cuts the file back to the length it had when opened (or removes it when this opened
    // created it), as if nothing had been written.
    void undo();
    bool close();

  private:
    DurableFile(const std::filesystem::path& path, int fd, bool created, int error);

    std::filesystem::path m_path;
    int m_fd = -1;
    bool m_created = false;
    int m_error = 0;
    std::int64_t m_initialLength = 0;
};

// A new file of its own beside `target`, for bytes that then replace it: TARGET.tmp-PID-NNNNNN,
// its name carrying the process that writes it, so that one a killed process left behind can
// be told from one that a live process is still writing.
DurableFile createTemporaryBeside(const std::filesystem::path& target);

// Removes from `folder` the temporary files of createTemporaryBeside() whose process no longer
// runs: what appends and saves that were killed left behind. Never fails; the number removed.
int removeDeadTemporaries(const std::filesystem::path& folder);

// Renames `from` over `to`, which must be in the same folder, then forces the folder's entry to
// the disk: once this succeeds, a crash or a power cut leaves `to` holding what `from` held.
// Readers see either the old file or the new one, never a part of either.
// Whether a live process other than this one holds the lock() of `file`; false on Windows,
// where nothing tells.
bool isLockedByOthers(const std::filesystem::path& file);

std::error_code replaceDurably(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace dolvane
