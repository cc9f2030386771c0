#pragma once

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dolvane {

class DurableFile;

// The file a recording lives in from its first line until a save has appended it, whole and on
// the disk, to the file it goes to: 录制-20261213-150212.jb (录制-20261213-150212-2.jb when that
// name is taken), named by the time it was made, in the folder of that file (dolvane-cli
// record) or in the script folder (the window), so the user finds it among the scripts. A
// recorder killed at any moment (kill -9, a crash, the X server's end) leaves the recording
// there, a script of its own: every line up to the last one the recorder wrote, which it does
// as it goes.
//
// Only plain file calls: it is also written while the process is ending, when neither the
// desktop nor the text codec may be used any more.
class RecordingFile {
  public:
    RecordingFile();
    ~RecordingFile();
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // The name for the `attempt`-th try (1 first) at the local time `when`.
    static std::filesystem::path nameFor(std::time_t when, int attempt);

    // Makes a new, empty file in `folder`, named as above. False, with error(), when the folder
    // takes none.
    bool create(const std::filesystem::path& folder);
    bool isOpen() const;
    // The file made by create(); empty before.
    const std::filesystem::path& path() const { return m_path; }
    // Why the last call failed: the system's message.
    const std::string& error() const { return m_error; }

    // Adds `bytes` (whole lines) at the end. Not forced to the disk: what a killed process
    // wrote stays in the system's cache.
    bool add(std::string_view bytes);
    // Makes the file hold exactly `bytes`, on the disk: they go to a temporary file beside it
    // that replaces it, so whatever happens it holds either what it held or all of `bytes`.
    bool replace(std::string_view bytes);
    // The files in `folder` that hold a recording nobody saved: named as above, not empty, not
    // `own` and not the file of a recorder that still runs (where the system can tell).
    static std::vector<std::filesystem::path> unsavedIn(const std::filesystem::path& folder,
                                                        const std::filesystem::path& own = {});

    // Where a recording goes when the folder it belongs in takes nothing (a full disk): the
    // user's cache folder ($XDG_CACHE_HOME/dolvane or ~/.cache/dolvane; on Windows
    // %LOCALAPPDATA%\Dolvane), then the runtime folder ($XDG_RUNTIME_DIR; %TEMP%). The cache
    // folder is made when missing.
    static std::vector<std::filesystem::path> spareFolders();
    // Puts exactly `bytes`, on the disk, in a new file in the first of `folders` that takes
    // them, which then is the file, and removes the old one. False, with error() from the
    // first folder, when none does: the file is then as it was.
    bool moveInto(const std::vector<std::filesystem::path>& folders, std::string_view bytes);

    // Removes the file: the recording it held is where it belongs.
    void remove();
    // Lets go of the file and leaves it as it is: it has become where the recording belongs.
    void release();

  private:
    std::filesystem::path m_path;
    std::unique_ptr<DurableFile> m_file;
    std::string m_error;
};

}  // namespace dolvane
