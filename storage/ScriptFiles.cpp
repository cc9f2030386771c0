#include "ScriptFiles.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <random>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "DurableFile.h"
#include "GbkCodec.h"

namespace fs = std::filesystem;

namespace dolvane {

namespace {

// Only the Windows reading path needs it now.
[[maybe_unused]] std::string lastError(const char* fallback) {
    return errno != 0 ? systemMessage(errno) : std::string(fallback);
}

// Bytes read per call while loading a script file.
constexpr std::size_t kReadPieceBytes = 1024 * 1024;

// What a path names when it is no file to read: a folder keeps the system's own message.
bool refuseNonFile(const fs::path& path, LoadResult& result) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec) {
        result.status = LoadResult::Status::Unreadable;
        result.reason = ec.message();
        return true;
    }
    if (fs::is_regular_file(status)) {
        return false;
    }
    if (fs::is_directory(status)) {
        result.status = LoadResult::Status::Unreadable;
        result.reason = systemMessage(EISDIR);
        return true;
    }
    result.status = LoadResult::Status::NotAFile;
    const char* kind = fs::is_fifo(status)             ? "a FIFO"
                       : fs::is_character_file(status) ? "a character device"
                       : fs::is_block_file(status)     ? "a block device"
                       : fs::is_socket(status)         ? "a socket"
                                                       : "something";
    result.reason = std::string("not a regular file but ") + kind;
    return true;
}

#ifndef _WIN32
// A regular file opened for reading. Non-regular paths are turned away before open(), and the
// open cannot block in any case: O_NONBLOCK, since a FIFO with no writer would wait for one for
// ever, and what was opened is checked again, in case the path changed in between.
class InputFile {
  public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    bool open(const fs::path& path, LoadResult& result) {
        if (refuseNonFile(path, result)) {
            return false;
        }
        m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0) {
            result.status = LoadResult::Status::Unreadable;
            result.reason = systemMessage(errno);
            return false;
        }
        struct stat info {};
        if (::fstat(m_fd, &info) != 0) {
            result.status = LoadResult::Status::Unreadable;
            result.reason = systemMessage(errno);
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            result.status = LoadResult::Status::NotAFile;
            result.reason = "not a regular file";
            return false;
        }
        m_size = static_cast<std::uint64_t>(info.st_size);
        return true;
    }
    std::uint64_t size() const { return m_size; }
    // Bytes read, 0 at the end, -1 on an error (see error()).
    long read(char* buffer, std::size_t count) {
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, count);
            if (got >= 0) {
                return static_cast<long>(got);
            }
            if (errno != EINTR) {
                m_error = systemMessage(errno);
                return -1;
            }
        }
    }
    const std::string& error() const { return m_error; }

  private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::string m_error;
};
#else
// Windows has no FIFOs among files; devices ("NUL", "CON") are no regular files and are refused
// by their status before anything opens them.
class InputFile {
  public:
    bool open(const fs::path& path, LoadResult& result) {
        if (refuseNonFile(path, result)) {
            return false;
        }
        errno = 0;
        m_in.open(path, std::ios::binary);
        if (!m_in) {
            result.status = LoadResult::Status::Unreadable;
            result.reason = lastError("cannot open the file");
            return false;
        }
        std::error_code ec;
        m_size = fs::file_size(path, ec);
        return true;
    }
    std::uint64_t size() const { return m_size; }
    long read(char* buffer, std::size_t count) {
        m_in.read(buffer, static_cast<std::streamsize>(count));
        const std::streamsize got = m_in.gcount();
        if (got == 0 && m_in.bad()) {
            m_error = lastError("cannot read the file");
            return -1;
        }
        return static_cast<long>(got);
    }
    const std::string& error() const { return m_error; }

  private:
    std::ifstream m_in;
    std::uint64_t m_size = 0;
    std::string m_error;
};
#endif

// ASCII case folding first, as the Windows listing orders names; then code units.
bool nameLess(const std::u16string& a, const std::u16string& b) {
    auto fold = [](char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (fold(a[i]) != fold(b[i])) {
            return fold(a[i]) < fold(b[i]);
        }
    }
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    return a < b;
}

}  // namespace

std::string systemMessage(int error) {
    return std::generic_category().message(error);
}

fs::path editorScriptFile(const fs::path& programFolder) {
    return programFolder / "sword.jb";
}

fs::path scriptFolder(const fs::path& programFolder) {
    return programFolder / u"脚本";
}

bool fileExists(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status) || fs::is_directory(status)) {
        return false;
    }
    if (!fs::is_regular_file(status)) {
        // A FIFO or a device is there, but is never opened just to see: a FIFO with no writer
        // would block. Loading it reports that it is no script file.
        return true;
    }
    InputFile file;
    LoadResult ignored;
    return file.open(path, ignored);
}

namespace {

// Calls `take` with each line of `text` until it returns false; the line rules of script files.
template <typename Take>
void forEachLine(std::u16string_view text, Take take) {
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == u'\r') {
            if (!take(text.substr(start, i - start))) {
                return;
            }
            ++i;
            if (i < text.size() && text[i] == u'\n') {
                ++i;
            }
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) {
        take(text.substr(start));
    }
}

}  // namespace

std::vector<std::u16string> splitScriptLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    forEachLine(text, [&](std::u16string_view line) {
        lines.emplace_back(line);
        return true;
    });
    return lines;
}

LoadResult loadScriptFile(const fs::path& path, LineList& list) {
    LoadResult result;
    InputFile file;
    if (!file.open(path, result)) {
        return result;
    }
    auto tooLarge = [&] {
        result.status = LoadResult::Status::TooLarge;
        result.reason = "larger than " + std::to_string(kMaxScriptFileBytes) +
                        " bytes (256 MB), the most a script file may hold";
        return result;
    };
    if (file.size() > kMaxScriptFileBytes) {
        return tooLarge();
    }

    // The file is read a piece at a time and each line decoded as it ends, so memory holds the
    // lines themselves and never a second copy of the whole file. The lines go into the list
    // only once the whole file has passed the limits.
    LineStore lines;
    std::u16string decoded;
    std::string pending;  // the start of a line that goes on in the next piece
    std::vector<char> piece(kReadPieceBytes);
    std::uint64_t total = 0;
    bool endedOnCr = false;  // the last piece ended in CR, so a LF starting this one is its end
    auto lineTooLong = [&] {
        result.status = LoadResult::Status::LineTooLong;
        result.line = static_cast<int>(lines.size()) + 1;
        result.reason = "line " + std::to_string(result.line) + " is longer than " +
                        std::to_string(kMaxScriptLineBytes) + " bytes, the most a line may hold";
        return result;
    };
    auto endLine = [&](std::string_view bytes) {
        if (lines.size() >= static_cast<std::size_t>(kMaxScriptLines)) {
            result.status = LoadResult::Status::TooManyLines;
            result.reason = "more than " + std::to_string(kMaxScriptLines) +
                            " lines, the most a script file may hold";
            return false;
        }
        decoded.clear();
        appendGbkDecoded(bytes, decoded);
        lines.add(decoded);
        return true;
    };
    for (;;) {
        const long got = file.read(piece.data(), piece.size());
        if (got < 0) {
            result.status = LoadResult::Status::Unreadable;
            result.reason = file.error();
            return result;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<std::uint64_t>(got);
        if (total > kMaxScriptFileBytes) {
            return tooLarge();  // it grew while being read
        }
        const std::string_view data(piece.data(), static_cast<std::size_t>(got));
        std::size_t pos = endedOnCr && data.front() == '\n' ? 1 : 0;
        endedOnCr = false;
        // GBK trail bytes never take the values CR or LF, so lines split on the bytes.
        while (pos < data.size()) {
            const std::size_t cr = data.find('\r', pos);
            const std::string_view part =
                data.substr(pos, cr == std::string_view::npos ? std::string_view::npos : cr - pos);
            if (pending.size() + part.size() > kMaxScriptLineBytes) {
                return lineTooLong();
            }
            if (cr == std::string_view::npos) {
                pending.append(part);
                break;
            }
            bool kept = false;
            if (pending.empty()) {
                kept = endLine(part);
            } else {
                pending.append(part);
                kept = endLine(pending);
                pending.clear();
            }
            if (!kept) {
                return result;
            }
            pos = cr + 1;
            if (pos == data.size()) {
                endedOnCr = true;
            } else if (data[pos] == '\n') {
                ++pos;
            }
        }
    }
    if (!pending.empty() && !endLine(pending)) {
        return result;
    }
    list.addAll(std::move(lines));
    return result;
}

LoadResult loadEditorScript(const fs::path& programFolder, LineList& list) {
    list.clear();
    const fs::path file = editorScriptFile(programFolder);
    if (!fileExists(file)) {
        LoadResult missing;
        missing.status = LoadResult::Status::Missing;
        return missing;
    }
    return loadScriptFile(file, list);
}

SaveResult writeScriptFile(const fs::path& path, const std::vector<std::u16string>& items) {
    SaveResult result;
    std::u16string text;
    for (const auto& item : items) {
        text += item;
        text += u"\r\n";
    }
    GbkEncoded encoded = encodeGbk(text);
    result.unmappable = encoded.unmappable;

    // A temporary name beside the target, so the rename stays on one file system.
    std::random_device rd;
    fs::path temp = path;
    temp += ".tmp" + std::to_string(rd() % 1000000);
    {
        DurableFile out = DurableFile::createNew(temp);
        if (!out.isOpen()) {
            result.ok = false;
            result.reason = systemMessage(out.error());
            return result;
        }
        // On the disk before the rename: otherwise a crash just after it can leave an empty
        // file where the old one was.
        if (!out.writeAndSync(encoded.bytes) || !out.close()) {
            result.ok = false;
            result.reason = systemMessage(out.error());
            out.undo();
            return result;
        }
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        result.ok = false;
        result.reason = ec.message();
        std::error_code ignored;
        fs::remove(temp, ignored);
    }
    return result;
}

SaveResult saveEditorScript(const fs::path& programFolder, const LineList& list) {
    std::vector<std::u16string> items;
    items.reserve(static_cast<std::size_t>(list.count()));
    for (int i = 0; i < list.count(); ++i) {
        items.push_back(list.item(i));
    }
    return writeScriptFile(editorScriptFile(programFolder), items);
}

FolderResult listScriptFolder(const fs::path& folder, LineList& list) {
    FolderResult result;
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) {
            result.ok = false;
            result.reason = ec.message();
        }
        return result;
    }
    std::vector<std::u16string> names;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        result.ok = false;
        result.reason = ec.message();
        return result;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            result.ok = false;
            result.reason = ec.message();
            break;
        }
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) {
            continue;
        }
        // A name that is not valid text on this system still lists, with U+FFFD in it.
        const std::string native = it->path().filename().string();
        names.push_back(fromUtf8(native));
    }
    std::sort(names.begin(), names.end(), nameLess);
    for (const auto& name : names) {
        list.add(name);
    }
    return result;
}

RefreshResult refreshScriptFolder(const fs::path& programFolder, LineList& names, LineList& lines) {
    RefreshResult result;
    names.clear();
    lines.clear();
    const FolderResult listed = listScriptFolder(scriptFolder(programFolder), names);
    if (!listed.ok) {
        result.status = RefreshResult::Status::FolderError;
        result.reason = listed.reason;
        if (names.count() == 0) {
            return result;
        }
    }
    const std::u16string first = names.item(0);
    if (first.empty()) {
        if (listed.ok) {
            result.status = RefreshResult::Status::Empty;
        }
        return result;
    }
    const LoadResult loaded = loadScriptFile(scriptFolder(programFolder) / fs::path(first), lines);
    if (!loaded.ok()) {
        result.status = RefreshResult::Status::FileError;
        result.fileName = first;
        result.reason = loaded.reason;
        result.loadStatus = loaded.status;
    }
    return result;
}

SaveResult checkAppendable(const fs::path& path) {
    SaveResult result;
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        result.ok = false;
        result.reason = systemMessage(EISDIR);
        return result;
    }
    DurableFile out = DurableFile::openForAppend(path);
    if (!out.isOpen()) {
        result.ok = false;
        result.reason = systemMessage(out.error());
    }
    if (out.created()) {
        out.undo();
    }
    return result;
}

SaveResult appendScriptText(const fs::path& path, std::u16string_view text) {
    SaveResult result;
    std::u16string all(text);
    all += u"\r\n";
    const GbkEncoded encoded = encodeGbk(all);
    result.unmappable = encoded.unmappable;
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        result.ok = false;
        result.reason = systemMessage(EISDIR);
        return result;
    }
    // All or nothing: a write cut short (a full disk) is taken back, so the file holds either
    // the whole recording after its old lines or exactly its old bytes.
    DurableFile out = DurableFile::openForAppend(path);
    if (!out.isOpen()) {
        result.ok = false;
        result.reason = systemMessage(out.error());
        return result;
    }
    if (!out.writeAndSync(encoded.bytes)) {
        result.ok = false;
        result.reason = systemMessage(out.error());
        out.undo();
        return result;
    }
    out.close();
    return result;
}

}  // namespace dolvane
