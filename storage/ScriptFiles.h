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

// Splits decoded file text into lines: CR LF, a lone CR or a lone LF (what editors on Linux
// write) ends a line, a last line without an end counts, and a final line end adds no empty
// line.
std::vector<std::u16string> splitScriptLines(std::u16string_view text);

// The bytes that start a file of UTF-8 text whose writer marked it so (the byte-order mark).
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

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
    // Loaded: the file starts with a UTF-8 byte-order mark and was read as UTF-8.
    bool utf8 = false;
    // Loaded: read as UTF-8 though no mark says so, as an editor that saves UTF-8 without a
    // mark writes it: the caller says so, naming the file.
    bool unmarkedUtf8 = false;
    bool ok() const { return status == Status::Loaded; }
};

// Appends the lines of a script file to `list`, reading it in pieces: UTF-8 when it starts with
// a UTF-8 byte-order mark (which is no part of the first line); without one, UTF-8 when its
// first lines that hold other than ASCII are UTF-8 text and more of them start with a keyword
// read as UTF-8 than read as GBK (as many: when they are no GBK text), and GBK otherwise. Only a
// regular file is read (a FIFO or a device is refused without waiting on it), and a file past one
// of the limits above is refused: `list` is then left as it was.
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
// folder that is then renamed over the target, so a failure leaves the old file whole. A
// symbolic link is followed, and the new file takes the permissions of the old one.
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
    std::u16string fileName;  // the first file of the folder, the one loaded
    std::string reason;
    LoadResult::Status loadStatus = LoadResult::Status::Loaded;
    bool unmarkedUtf8 = false;  // Loaded: as LoadResult says of the first file
};

// Clears both lists, lists the script folder into `names` and loads its first file into
// `lines`. Empty when the folder holds no file (the caller warns).
RefreshResult refreshScriptFolder(const std::filesystem::path& programFolder, LineList& names,
                                  LineList& lines);

// Appends `text` (already holding its line ends) and then CR LF to `path`, creating it. The
// text starts on a line of its own even when the file's last line has no line end, and is
// written in the file's encoding as loadScriptFile() reads it: UTF-8 after a UTF-8 byte-order
// mark or in a file that reads as UTF-8 without one, GBK otherwise.
//
// All or nothing, whatever happens (a kill, a crash, a full disk): the old bytes and the new
// ones go to a temporary file beside the target, which is forced to the disk and then renamed
// over the target, so the target holds either exactly its old bytes or its old bytes and the
// whole text. The price is a copy of the old bytes per append (a script file holds at most
// 256 MB), and the target becomes a new file: a hard link to the old one keeps the old bytes.
SaveResult appendScriptText(const std::filesystem::path& path, std::u16string_view text);
// The same with the text encoded already (GBK): its bytes go as they are, unless the file takes
// UTF-8.
SaveResult appendScriptBytes(const std::filesystem::path& path, std::string_view gbk);

// Whether an append to `path` can be made: the file can be written (or created), and its folder
// takes the temporary file of the append. So a recording learns before it starts that its file
// cannot take it. Changes nothing: what it had to create is removed again.
SaveResult checkAppendable(const std::filesystem::path& path);

// The message text of an errno value, in UTF-8.
std::string systemMessage(int error);

}  // namespace dolvane
