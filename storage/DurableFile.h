#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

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
    bool created() const { return m_created; }
    // The errno of the last failure.
    int error() const { return m_error; }
    // The length of the file when it was opened.
    std::int64_t initialLength() const { return m_initialLength; }

    // Writes all of `bytes` at the end, then forces them and the length to the disk.
    bool writeAndSync(const std::string& bytes);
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

}  // namespace dolvane
