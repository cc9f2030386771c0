/*
 * Keeps a recording in its own time-named file from the first line on, so that a killed recorder
 * leaves it behind as a script. create() tries numbered names until one is new, locks that file
 * and keeps its path and handle. add() appends, and replace() swaps in a full copy through a
 * temporary file before reopening for append. moveInto() builds a fresh RecordingFile in each
 * spare folder and takes over its path and handle once one succeeds. Any call that fails leaves
 * its reason in m_error.
 */
#include "RecordingFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "DurableFile.h"
#include "ScriptFiles.h"

namespace dolvane {

namespace fs = std::filesystem;

namespace {
// Names tried per second before giving up; more recordings than this in one second do not
// start.
constexpr int kMaxAttempts = 100;
}  // namespace

RecordingFile::RecordingFile() = default;
RecordingFile::~RecordingFile() = default;

// If localtime fails, the stamp stays empty. Attempt 1 adds no suffix, and attempt 3 adds "-3"
// before ".jb".
fs::path RecordingFile::nameFor(std::time_t when, int attempt) {
    char stamp[32] = "";
    // Only ever called on the program's one thread.
    if (const std::tm* local = std::localtime(&when)) {
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", local);
    }
    std::u8string name = u8"录制-";
    // strftime writes only digits and '-' with this format, so each byte is widened unchanged.
    for (const char* c = stamp; *c; ++c) {
        name += static_cast<char8_t>(*c);
    }
    if (attempt > 1) {
        const std::string number = "-" + std::to_string(attempt);
        name.append(number.begin(), number.end());
    }
    name += u8".jb";
    return fs::path(name);
}

bool RecordingFile::create(const fs::path& folder) {
    removeDeadTemporaries(folder);
    // One timestamp is used for every attempt, so the suffixes count names within the same second.
    const std::time_t now = std::time(nullptr);
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const fs::path file = folder / nameFor(now, attempt);
        auto made = std::make_unique<DurableFile>(DurableFile::createNew(file));
        if (made->isOpen()) {
            made->lock();
            m_path = file;
            m_file = std::move(made);
            return true;
        }
        // EEXIST only means that name is taken, so the loop goes on to the next number. Any other
        // error ends the search at once.
        if (made->error() != EEXIST) {
            m_error = systemMessage(made->error());
            return false;
        }
    }
    // Reached only when all 100 names were taken.
    m_error = systemMessage(EEXIST);
    return false;
}

bool RecordingFile::isOpen() const {
    return m_file && m_file->isOpen();
}

bool RecordingFile::add(std::string_view bytes) {
    if (!isOpen()) {
        return false;
    }
    if (!m_file->write(bytes)) {
        m_error = systemMessage(m_file->error());
        return false;
    }
    return true;
}

bool RecordingFile::replace(std::string_view bytes) {
    if (m_path.empty()) {
        return false;
    }
    // If writing or closing fails, the temporary file is undone and the open file is not touched.
    DurableFile out = createTemporaryBeside(m_path);
    const fs::path temp = out.path();
    std::error_code ec;
    if (!out.isOpen()) {
        m_error = systemMessage(out.error());
        return false;
    }
    if (!out.writeAndSync(bytes) || !out.close()) {
        m_error = systemMessage(out.error());
        out.undo();
        return false;
    }
    // Windows renames nothing over a file that is open.
    m_file.reset();
    ec = replaceDurably(temp, m_path);
    // If the rename fails, the temporary file is deleted and m_path still holds its old bytes.
    if (ec) {
        m_error = ec.message();
        fs::remove(temp, ec);
    }
    // Later lines go to whichever file holds the recording now.
    m_file = std::make_unique<DurableFile>(DurableFile::openForAppend(m_path));
    // The file is reopened for append whether or not the rename worked, so add() keeps working
    // after a failure.
    m_file->lock();
    return !ec;
}

std::vector<fs::path> RecordingFile::spareFolders() {
    std::vector<fs::path> folders;
    std::error_code ignored;
    auto variable = [](const char* name) -> fs::path {
        const char* value = std::getenv(name);
        // Relative values are to be ignored, as the XDG folders have it.
        return value && *value && fs::u8path(value).is_absolute() ? fs::u8path(value) : fs::path();
    };
#ifdef _WIN32
    // The order pushed here is the order moveInto() tries the folders.
    if (const fs::path local = variable("LOCALAPPDATA"); !local.empty()) {
        folders.push_back(local / "Dolvane");
        fs::create_directories(folders.back(), ignored);
    }
    if (const fs::path temp = variable("TEMP"); !temp.empty()) {
        folders.push_back(temp);
    }
#else
    // XDG_CACHE_HOME wins over HOME/.cache. Only the cache folder is created; the runtime folder
    // is used as it is.
    if (const fs::path cache = variable("XDG_CACHE_HOME"); !cache.empty()) {
        folders.push_back(cache / "dolvane");
    } else if (const fs::path home = variable("HOME"); !home.empty()) {
        folders.push_back(home / ".cache" / "dolvane");
    }
    if (!folders.empty()) {
        fs::create_directories(folders.back(), ignored);
    }
    if (const fs::path runtime = variable("XDG_RUNTIME_DIR"); !runtime.empty()) {
        folders.push_back(runtime);
    }
#endif
    return folders;
}

bool RecordingFile::moveInto(const std::vector<fs::path>& folders, std::string_view bytes) {
    std::string firstError;
    for (const fs::path& folder : folders) {
        RecordingFile moved;
        // A failed create() or replace() leaves a file in `moved`, which the remove() below
        // deletes.
        if (moved.create(folder) && moved.replace(bytes)) {
            // The old file is deleted only after the new one holds every byte.
            remove();
            m_path = std::move(moved.m_path);
            m_file = std::move(moved.m_file);
            return true;
        }
        moved.remove();
        if (firstError.empty()) {
            firstError = moved.error();
        }
    }
    // If no folder gave a message, or `folders` was empty, the earlier error stays.
    m_error = firstError.empty() ? m_error : firstError;
    return false;
}

std::vector<fs::path> RecordingFile::unsavedIn(const fs::path& folder, const fs::path& own) {
    std::vector<fs::path> found;
    std::error_code ec;
    // An empty folder means the current directory. An iteration error ends the scan quietly, with
    // what was found so far.
    fs::directory_iterator it(folder.empty() ? "." : folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& file = it->path();
        const std::u8string name = file.filename().u8string();
        std::error_code ignored;
        if (name.starts_with(u8"录制-") && name.ends_with(u8".jb") &&
            it->is_regular_file(ignored) && it->file_size(ignored) > 0 &&
            !fs::equivalent(file, own, ignored) && !isLockedByOthers(file)) {
            found.push_back(file);
        }
    }
    // Sorting the paths orders them by stamp. Within one second, "-2" sorts before the name
    // without a suffix, since '-' comes before '.'.
    std::sort(found.begin(), found.end());
    return found;
}

void RecordingFile::remove() {
    // The handle is closed before the delete, which a system that cannot delete open files needs.
    m_file.reset();
    if (!m_path.empty()) {
        std::error_code ignored;
        fs::remove(m_path, ignored);
        m_path.clear();
    }
}

void RecordingFile::release() {
    // Unlike remove(), this leaves the file on the disk.
    m_file.reset();
    m_path.clear();
}

}  // namespace dolvane
