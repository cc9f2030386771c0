#include "ScriptFiles.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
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
    ~InputFile() { close(); }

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
    bool isOpen() const { return m_fd >= 0; }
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
    void close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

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
    bool isOpen() const { return m_in.is_open(); }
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
    void close() { m_in.close(); }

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
        if (text[i] == u'\r' || text[i] == u'\n') {
            if (!take(text.substr(start, i - start))) {
                return;
            }
            ++i;
            if (text[i - 1] == u'\r' && i < text.size() && text[i] == u'\n') {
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

bool hasNonAscii(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The keywords a script line starts with, as the player reads them: the reading of a file that
// makes script lines of its lines is the file's encoding.
constexpr std::u16string_view kKeywords[] = {u"坐标", u"鼠标", u"键盘", u"延迟", u"按下",
                                             u"松开", u"滚轮", u"横滚", u"按住", u"放开",
                                             u"等色", u"等图", u"找图"};

bool startsWithKeyword(std::u16string_view line) {
    return std::any_of(std::begin(kKeywords), std::end(kKeywords),
                       [&](std::u16string_view keyword) { return line.starts_with(keyword); });
}

// Which encoding a file without a byte-order mark is in, from its first lines that hold
// anything but ASCII (the others read the same either way). UTF-8 when those lines are all
// UTF-8 text and more of them start with a keyword read as UTF-8 than read as GBK, or as many
// but they are no GBK text; GBK otherwise, as Dolvane writes and as a tie goes. Many bytes are
// both (坐标 in UTF-8 is also four GBK characters), so validity alone cannot tell: the keywords
// do.
class EncodingVote {
  public:
    // Lines that hold other than ASCII, and their bytes, looked at before the vote is final.
    static constexpr int kLines = 256;
    static constexpr std::size_t kBytes = 4 * 1024 * 1024;

    // Counts a line that holds other than ASCII; true once the vote is final.
    bool add(std::string_view bytes) {
        ++m_lines;
        m_bytes += bytes.size();
        m_scratch.clear();
        appendGbkDecoded(bytes, m_scratch);
        // GBK decodes nothing to U+FFFD: one there stands for bytes that are no GBK.
        m_validGbk = m_validGbk && m_scratch.find(u'\uFFFD') == std::u16string::npos;
        m_gbkKeywords += startsWithKeyword(m_scratch) ? 1 : 0;
        if (m_validUtf8 && isValidUtf8(bytes)) {
            m_utf8Keywords += startsWithKeyword(fromUtf8(bytes)) ? 1 : 0;
        } else {
            m_validUtf8 = false;
        }
        return final();
    }
    bool final() const { return !m_validUtf8 || m_lines >= kLines || m_bytes >= kBytes; }
    bool utf8() const {
        return m_validUtf8 && m_lines > 0 &&
               (m_utf8Keywords > m_gbkKeywords || (m_utf8Keywords == m_gbkKeywords && !m_validGbk));
    }

  private:
    int m_lines = 0;
    std::size_t m_bytes = 0;
    int m_gbkKeywords = 0;
    int m_utf8Keywords = 0;
    bool m_validGbk = true;
    bool m_validUtf8 = true;
    std::u16string m_scratch;
};

// Whether the file that `in` reads from its start, which has no byte-order mark, is UTF-8 by
// the vote above. Reads only as far as the vote needs.
template <typename Input>
bool unmarkedUtf8(Input& in) {
    EncodingVote vote;
    std::string line;
    std::vector<char> piece(kReadPieceBytes);
    for (;;) {
        const long got = in.read(piece.data(), piece.size());
        if (got <= 0) {
            break;
        }
        for (const char c : std::string_view(piece.data(), static_cast<std::size_t>(got))) {
            if (c != '\r' && c != '\n') {
                // A line past the limit is no script line in either reading: its start decides.
                if (line.size() < kMaxScriptLineBytes) {
                    line += c;
                }
                continue;
            }
            if (hasNonAscii(line) && vote.add(line)) {
                return vote.utf8();
            }
            line.clear();
        }
    }
    if (hasNonAscii(line)) {
        vote.add(line);
    }
    return vote.utf8();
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
    // No larger than the file needs: zeroing a whole piece cost a short script more than the
    // rest of its reading. One byte more sees the end at once; a file that grew meanwhile takes
    // more pieces.
    constexpr std::uint64_t kSmallestPiece = 4096;
    std::vector<char> piece(static_cast<std::size_t>(
        std::clamp<std::uint64_t>(file.size() + 1, kSmallestPiece, kReadPieceBytes)));
    std::uint64_t total = 0;
    bool endedOnCr = false;  // the last piece ended in CR, so a LF starting this one is its end
    // Without a byte-order mark the encoding is a vote of the first lines that hold other than
    // ASCII: from the first of them on, lines wait as bytes until it is final.
    enum class Encoding { Undecided, Gbk, Utf8 };
    Encoding encoding = Encoding::Undecided;
    EncodingVote vote;
    std::vector<std::string> held;
    auto addLine = [&](std::string_view bytes) {
        if (encoding == Encoding::Utf8) {
            decoded = fromUtf8(bytes);
        } else {
            decoded.clear();
            appendGbkDecoded(bytes, decoded);
        }
        lines.add(decoded);
    };
    auto decide = [&](Encoding chosen) {
        encoding = chosen;
        for (const std::string& bytes : held) {
            addLine(bytes);
        }
        held = std::vector<std::string>();
    };
    auto lineTooLong = [&] {
        result.status = LoadResult::Status::LineTooLong;
        result.line = static_cast<int>(lines.size() + held.size()) + 1;
        result.reason = "line " + std::to_string(result.line) + " is longer than " +
                        std::to_string(kMaxScriptLineBytes) + " bytes, the most a line may hold";
        return result;
    };
    auto endLine = [&](std::string_view bytes) {
        if (lines.size() + held.size() >= static_cast<std::size_t>(kMaxScriptLines)) {
            result.status = LoadResult::Status::TooManyLines;
            result.reason = "more than " + std::to_string(kMaxScriptLines) +
                            " lines, the most a script file may hold";
            return false;
        }
        if (encoding != Encoding::Undecided || (held.empty() && !hasNonAscii(bytes))) {
            addLine(bytes);
            return true;
        }
        held.emplace_back(bytes);
        if (hasNonAscii(bytes) && vote.add(bytes)) {
            decide(vote.utf8() ? Encoding::Utf8 : Encoding::Gbk);
        }
        return true;
    };
    for (bool first = true;; first = false) {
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
        if (first && data.starts_with(kUtf8Bom)) {
            result.utf8 = true;
            encoding = Encoding::Utf8;
            pos = kUtf8Bom.size();
        }
        endedOnCr = false;
        // Neither GBK nor UTF-8 has the values of CR or LF inside a character, so lines split
        // on the bytes. Where the next CR and the next LF are, each looked for again only once
        // passed: a CR LF file costs two searches a line.
        std::size_t nextCr = data.find('\r', pos);
        std::size_t nextLf = data.find('\n', pos);
        while (pos < data.size()) {
            if (nextCr < pos) {
                nextCr = data.find('\r', pos);
            }
            if (nextLf < pos) {
                nextLf = data.find('\n', pos);
            }
            const std::size_t end = std::min(nextCr, nextLf);
            const std::string_view part = data.substr(
                pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
            if (pending.size() + part.size() > kMaxScriptLineBytes) {
                return lineTooLong();
            }
            if (end == std::string_view::npos) {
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
            pos = end + 1;
            if (data[end] == '\r') {
                if (pos == data.size()) {
                    endedOnCr = true;
                } else if (data[pos] == '\n') {
                    ++pos;
                }
            }
        }
    }
    if (!pending.empty() && !endLine(pending)) {
        return result;
    }
    if (encoding == Encoding::Undecided) {
        decide(vote.utf8() ? Encoding::Utf8 : Encoding::Gbk);
    }
    result.unmarkedUtf8 = !result.utf8 && encoding == Encoding::Utf8;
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

namespace {

// The file a symbolic link names, links followed to the end: a replacement goes where the link
// points, and the link stays.
fs::path linkTarget(const fs::path& path) {
    fs::path target = path;
    // As many links as the system itself follows.
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(target, ec)) {
            break;
        }
        const fs::path next = fs::read_symlink(target, ec);
        if (ec) {
            break;
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

// Replaces `target` whole: `fill` writes the new bytes (or sets `reason` and returns false) to
// a temporary file in the same folder, so the rename stays on one file system; the file goes to
// the disk before the rename, or a crash just after it could leave an empty file where the old
// one was.
SaveResult replaceWhole(const fs::path& target,
                        const std::function<bool(DurableFile&, std::string& reason)>& fill) {
    SaveResult result;
    removeDeadTemporaries(target.parent_path());
    DurableFile out = createTemporaryBeside(target);
    if (!out.isOpen()) {
        result.ok = false;
        result.reason = systemMessage(out.error());
        return result;
    }
    std::error_code ec;
    if (fs::exists(target, ec)) {
        out.takeModeOf(target);
    }
    if (!fill(out, result.reason) || !out.sync() || !out.close()) {
        result.ok = false;
        if (result.reason.empty()) {
            result.reason = systemMessage(out.error());
        }
        out.undo();
        return result;
    }
    ec = replaceDurably(out.path(), target);
    if (ec) {
        result.ok = false;
        result.reason = ec.message();
        out.undo();
    }
    return result;
}

}  // namespace

SaveResult writeScriptFile(const fs::path& path, const std::vector<std::u16string>& items) {
    std::u16string text;
    for (const auto& item : items) {
        text += item;
        text += u"\r\n";
    }
    const GbkEncoded encoded = encodeGbk(text);
    SaveResult result = replaceWhole(
        linkTarget(path), [&](DurableFile& out, std::string&) { return out.write(encoded.bytes); });
    result.unmappable = encoded.unmappable;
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
    removeDeadTemporaries(folder);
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
    result.fileName = first;
    result.unmarkedUtf8 = loaded.unmarkedUtf8;
    if (!loaded.ok()) {
        result.status = RefreshResult::Status::FileError;
        result.reason = loaded.reason;
        result.loadStatus = loaded.status;
    }
    return result;
}

SaveResult checkAppendable(const fs::path& path) {
    SaveResult result;
    auto fail = [&](int error) {
        result.ok = false;
        result.reason = systemMessage(error);
        return result;
    };
    const fs::path target = linkTarget(path);
    std::error_code ec;
    if (fs::is_directory(target, ec)) {
        return fail(EISDIR);
    }
    const bool existed = fs::exists(target, ec);
    if (existed) {
        LoadResult readable;
        if (refuseNonFile(target, readable)) {
            result.ok = false;
            result.reason = readable.reason;
            return result;
        }
    }
    // A file this process may not write is not appended to, though its folder would take the
    // replacement.
    DurableFile out = DurableFile::openForAppend(target);
    if (!out.isOpen()) {
        return fail(out.error());
    }
    if (out.created()) {
        out.undo();
    }
    if (existed) {
        DurableFile temp = createTemporaryBeside(target);
        if (!temp.isOpen()) {
            return fail(temp.error());
        }
        temp.undo();
    }
    return result;
}

SaveResult appendScriptText(const fs::path& path, std::u16string_view text) {
    SaveResult checked = checkAppendable(path);
    if (!checked.ok) {
        return checked;
    }
    const fs::path target = linkTarget(path);
    std::error_code ec;
    InputFile old;
    if (fs::exists(target, ec)) {
        LoadResult opened;
        if (!old.open(target, opened)) {
            checked.ok = false;
            checked.reason = opened.reason;
            return checked;
        }
    }
    std::size_t unmappable = 0;
    SaveResult result = replaceWhole(target, [&](DurableFile& out, std::string& reason) {
        // The old bytes first, as they are.
        bool utf8 = false;
        char last = '\n';
        std::uint64_t copied = 0;
        std::vector<char> piece(kReadPieceBytes);
        for (bool first = true;; first = false) {
            const long got = old.isOpen() ? old.read(piece.data(), piece.size()) : 0;
            if (got < 0) {
                reason = old.error();
                return false;
            }
            if (got == 0) {
                break;
            }
            const std::string_view bytes(piece.data(), static_cast<std::size_t>(got));
            const bool mark = first && bytes.starts_with(kUtf8Bom);
            utf8 = utf8 || mark;
            // A mark alone is no line.
            if (bytes.size() > (mark ? kUtf8Bom.size() : 0)) {
                last = bytes.back();
            }
            if (!out.write(bytes)) {
                return false;
            }
            copied += bytes.size();
        }
        // Windows renames nothing over a file that is open.
        old.close();
        // A file that reads as UTF-8 without a mark takes the new lines in UTF-8 too: GBK ones
        // would be garbled in it, or garble it.
        if (!utf8 && copied > 0) {
            InputFile again;
            LoadResult opened;
            utf8 = again.open(target, opened) && unmarkedUtf8(again);
        }
        std::u16string all;
        // A last line without a line end would otherwise take the first new line into it.
        if (last != '\n' && last != '\r') {
            all += u"\r\n";
        }
        all += text;
        all += u"\r\n";
        if (utf8) {
            return out.write(toUtf8(all));
        }
        const GbkEncoded encoded = encodeGbk(all);
        unmappable = encoded.unmappable;
        return out.write(encoded.bytes);
    });
    result.unmappable = unmappable;
    return result;
}

}  // namespace dolvane
