#pragma once

// The texts and titles of everything the window tells or asks the user, in one place, for every
// front end: every report of a file operation names the operation, the file and the reason.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Player.h"
#include "ScreenSearch.h"
#include "ScreenWait.h"
#include "ScriptFiles.h"

namespace dolvane::messages {

// The window speaks Chinese; the command line speaks English.
enum class Language { Chinese, English };

// A modal message with one OK button.
struct Message {
    std::u16string text;
    std::u16string title;
    bool operator==(const Message&) const = default;
};

inline constexpr std::u16string_view kAppTitle = u"Dolvane";
inline constexpr std::u16string_view kWarningTitle = u"警告";
inline constexpr std::u16string_view kErrorTitle = u"错误";
inline constexpr std::u16string_view kNoticeTitle = u"提示";
inline constexpr std::u16string_view kNoScriptWarning = u"未发现脚本文件，请编辑";
// The window title while a play runs, and while a stopped recording waits to be saved.
inline constexpr std::u16string_view kRunningTitle = u"Dolvane - 正在运行 (Esc 停止)";
inline constexpr std::u16string_view kUnsavedTitle = u"Dolvane - 录制未保存";
inline constexpr std::u16string_view kSaveRecordingQuestion = u"录制的脚本还没有保存。要保存吗？";
inline constexpr std::u16string_view kEnterKeys = u"请输入按键";
inline constexpr std::u16string_view kEmptyEditorQuestion =
    u"编辑器是空的。要用空的内容覆盖 sword.jb 吗？原有的内容会丢失。";
inline constexpr std::u16string_view kBadCoordinate = u"坐标错误，请重新输入";
// The cursor readout where the system tells no program where the pointer is (Wayland).
inline constexpr std::u16string_view kPointerUnreadable = u"Wayland 下无法读取光标位置";
inline constexpr std::u16string_view kDesktopLost = u"X 服务器已断开";
// A recording stopped without a single line: the capture saw no input.
inline constexpr std::u16string_view kNothingRecorded =
    u"本次录制没有录到任何鼠标或键盘操作，没有可保存的内容。";

// A path as the user's system writes it.
std::u16string pathText(const std::filesystem::path& path);
// The core names its reasons in English (the system's own messages among them); the window
// speaks Chinese. A reason not in the table is shown as it came.
std::u16string reasonText(const std::string& reason);

Message unreadableScript(const std::filesystem::path& file, const std::string& reason);
// The script folder went away while its scripts played: the folder play ends.
Message scriptFolderGone(const std::filesystem::path& folder);
// A script without a byte-order mark that was read as UTF-8 (LoadResult::unmarkedUtf8).
Message utf8Script(const std::filesystem::path& file);
// A failed load, or a script read as UTF-8 without a mark; nothing for a load as it should be.
std::optional<Message> loadReport(const LoadResult& result, const std::filesystem::path& file);
std::optional<Message> folderListingReport(const FolderResult& result,
                                           const std::filesystem::path& folder);
// The outcome of listing the script folder and loading its first file.
std::optional<Message> refreshReport(const RefreshResult& result,
                                     const std::filesystem::path& folder);
// Characters that GBK could not hold and were written as '?'.
std::optional<Message> unmappableReport(std::size_t count);
// A save of the editor file: the confirmation, or the failure of a `strict` save (a quiet save
// only confirms success).
std::optional<Message> saveReport(const SaveResult& result, const std::filesystem::path& file,
                                  bool strict);
Message recordingNotStarted(const std::string& reason, Language language = Language::Chinese);
Message recordingNotSaved(const std::filesystem::path& file, const std::string& reason);
// Recordings that an earlier recorder kept in the script folder and nobody saved; nothing for
// none.
std::optional<Message> unsavedRecordings(const std::vector<std::filesystem::path>& files);

// The lines of a play that did not play as written: where the line is ("第 3 行",
// "a.jb 第 3 行"; "a.jb:3" in English), and what went wrong, to follow it ("：按键超过 … 次，
// 未输入"; ": the key text expands to …; not typed"). One table for both languages.
std::u16string lineWhere(const std::u16string& fileName, int index,
                         Language language = Language::Chinese);
std::u16string lineProblem(const ScriptPlayer::LineProblem& problem, Language language);

// The English words of the command line for what a colour or picture wait looks for, which its
// `check` shares with the line problems.
namespace english {
// `"a.png"`, with quotes, backslashes, line ends and tabs escaped.
std::string quoted(std::u16string_view text);
// `colour FF8800 at (100, 200)`, `picture "a.png"`.
std::string waitTarget(const ScreenWait& wait);
// Milliseconds as seconds: "2", "0.25".
std::string seconds(std::int64_t ms);
// Why the wait can never see what it waits for on a screen of `screen`.
std::string unshowable(const ScreenWait& wait, Unshowable why, const Rect& screen,
                       std::int32_t pictureWidth, std::int32_t pictureHeight);
}  // namespace english
// The editor's 加入等色 and 加入等图…: the size question and what can go wrong.
inline constexpr std::u16string_view kPictureSizeTitle = u"加入等图";
inline constexpr std::u16string_view kPictureSizeQuestion = u"图片的大小（宽x高，像素）：";
inline constexpr std::u16string_view kDefaultPictureSize = u"32x32";
inline constexpr std::u16string_view kBadPictureSize = u"大小错误，请输入如 32x32 的宽和高";
inline constexpr std::u16string_view kScreenUnreadable = u"无法读取屏幕";
inline constexpr std::u16string_view kPointOffScreen = u"该处不在屏幕上，请重新输入坐标";
Message pictureNotSaved(const std::filesystem::path& file, const std::string& reason);
// The editor's 另存为… and 取点.
inline constexpr std::u16string_view kSaveAsTitle = u"另存为";
inline constexpr std::u16string_view kSaveAsQuestion =
    u"保存到脚本文件夹的文件名（不写扩展名时加 .jb）：";
// Why a name cannot be a script's in the script folder; nothing for a name that can.
std::optional<std::u16string> badScriptName(std::u16string_view name);
std::u16string overwriteScriptQuestion(std::u16string_view name);
// 取点: the seconds left before the pointer's point is taken.
std::u16string pickCountdownText(int seconds);
// A wait ran out of time and stopped the play: where, and what was not found.
Message playStopped(std::u16string_view where);
// Told once a play is over: how many lines did not play as written, and the first of them
// (where it is and what went wrong).
Message linesNotPlayed(std::size_t count, std::u16string_view first);

// What the form says while a play runs: the round while it repeats, and how to stop it.
std::u16string runningText(int round, int times);

// The window title while a play repeats: the round, and of how many (0: until stopped).
std::u16string roundTitle(std::u16string_view title, int round, int times);

}  // namespace dolvane::messages
