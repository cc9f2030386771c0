#include "RecordingFile.h"

#include <cerrno>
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

fs::path RecordingFile::nameFor(std::time_t when, int attempt) {
    char stamp[32] = "";
    // Only ever called on the program's one thread.
    if (const std::tm* local = std::localtime(&when)) {
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", local);
    }
    std::u8string name = u8"录制-";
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
    const std::time_t now = std::time(nullptr);
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const fs::path file = folder / nameFor(now, attempt);
        auto made = std::make_unique<DurableFile>(DurableFile::createNew(file));
        if (made->isOpen()) {
            m_path = file;
            m_file = std::move(made);
            return true;
        }
        if (made->error() != EEXIST) {
            m_error = systemMessage(made->error());
            return false;
        }
    }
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
    fs::path temp = m_path;
    temp += ".tmp";
    std::error_code ec;
    fs::remove(temp, ec);
    DurableFile out = DurableFile::createNew(temp);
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
    if (ec) {
        m_error = ec.message();
        fs::remove(temp, ec);
    }
    // Later lines go to whichever file holds the recording now.
    m_file = std::make_unique<DurableFile>(DurableFile::openForAppend(m_path));
    return !ec;
}

void RecordingFile::remove() {
    m_file.reset();
    if (!m_path.empty()) {
        std::error_code ignored;
        fs::remove(m_path, ignored);
        m_path.clear();
    }
}

void RecordingFile::release() {
    m_file.reset();
    m_path.clear();
}

}  // namespace dolvane
