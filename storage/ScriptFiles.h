#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "LineList.h"

namespace dolvane {

// The editor file and the script folder live in the program's folder.
std::filesystem::path editorScriptFile(const std::filesystem::path& programFolder);
std::filesystem::path scriptFolder(const std::filesystem::path& programFolder);

// True when `path` names a file that can be opened for reading. Never fails.
bool fileExists(const std::filesystem::path& path);

// Splits decoded file text into lines: CR LF or a lone CR ends a line, a lone LF belongs to
// its line, a last line without an end counts, and a final line end adds no empty line.
std::vector<std::u16string> splitScriptLines(std::u16string_view text);

// What a script file may hold. Past these a file is refused whole, never cut short: they keep a
// mistaken or hostile file (a huge dump, a one-line binary) from taking the memory of the
// machine, and leave room for hours of recording (two lines per mouse move).
inline constexpr std::uint64_t kMaxScriptFileBytes = 256ull * 1024 * 1024;
inline constexpr int kMaxScriptLines = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxScriptLineBytes = 1024 * 1024;

struct LoadResult {
    enum class Status {
        Loaded,
        Missing,
        Unreadable,
        NotAFile,
        TooLarge,
        TooManyLines,
        LineTooLong
    };
    Status status = Status::Loaded;
    // Why it failed, in English: the system's message, or which limit was passed.
    std::string reason;
    int line = 0;  // LineTooLong: the 1-based number of the line
    bool ok() const { return status == Status::Loaded; }
};

// Appends the lines of a GBK file to `list`, reading it in pieces. Only a regular file is
// read (a FIFO or a device is refused without waiting on it), and a file past one of the limits
// above is refused: `list` is then left as it was.
LoadResult loadScriptFile(const std::filesystem::path& path, LineList& list);

// Clears `list`, then loads the editor file into it; Missing when there is none to read (the
// caller warns "未发现脚本文件，请编辑").
LoadResult loadEditorScript(const std::filesystem::path& programFolder, LineList& list);

struct SaveResult {
    bool ok = true;
    std::string reason;          // why it failed
    std::size_t unmappable = 0;  // characters GBK cannot hold, written as '?'
};

// Writes every item followed by CR LF, in GBK. The text goes to a temporary file in the same
// folder that is then renamed over the target, so a failure leaves the old file whole.
SaveResult writeScriptFile(const std::filesystem::path& path,
                           const std::vector<std::u16string>& items);
SaveResult saveEditorScript(const std::filesystem::path& programFolder, const LineList& list);

struct FolderResult {
    bool ok = true;
    std::string reason;
};

// Appends the names of the files directly in `folder` to `list`, sorted; subfolders are left
// out. A missing folder is created and lists as empty.
FolderResult listScriptFolder(const std::filesystem::path& folder, LineList& list);

struct RefreshResult {
    enum class Status { Loaded, Empty, FolderError, FileError };
    Status status = Status::Loaded;
    std::u16string fileName;  // FileError: the file of the folder that did not load
    std::string reason;
    LoadResult::Status loadStatus = LoadResult::Status::Loaded;
};

// Clears both lists, lists the script folder into `names` and loads its first file into
// `lines`. Empty when the folder holds no file (the caller warns).
RefreshResult refreshScriptFolder(const std::filesystem::path& programFolder, LineList& names,
                                  LineList& lines);

// Appends `text` (already holding its line ends) and then CR LF to `path`, creating it.
SaveResult appendScriptText(const std::filesystem::path& path, std::u16string_view text);

// Whether `path` can be opened for appending (created when missing), so a recording learns
// before it starts that its file cannot take it. Changes nothing: a file it had to create is
// removed again.
SaveResult checkAppendable(const std::filesystem::path& path);

// The message text of an errno value, in UTF-8.
std::string systemMessage(int error);

}  // namespace dolvane
