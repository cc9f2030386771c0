/*
 * Turns the outcomes of script-file operations into Chinese message boxes shown through Dialogs.
 * Each report builds its text from the native path given by pathText and the reason translated by
 * reasonText. Reports stay silent where nothing failed, except that a successful save is
 * confirmed. reportRefresh and reportLoad pass their failures on to reportFolderListing and
 * reportUnreadableScript, and reportSave follows a success with reportUnmappable's count.
 */
#include "UserMessages.h"

#include <QDir>
#include <QRegularExpression>

namespace dolvane::messages {

namespace fs = std::filesystem;

// Going through the UTF-16 form keeps non-ASCII names intact; the separators are then shown the
// platform's way, backslashes on Windows.
QString pathText(const fs::path& path) {
    return QDir::toNativeSeparators(QString::fromStdU16String(path.u16string()));
}

QString reasonText(const std::string& reason) {
    // The core names its reasons in English (the system's own messages among them); the
    // window speaks Chinese. A reason not in the table is shown as it came.
    struct Known {
        const char* english;  // the whole reason, or its beginning when it ends in a blank
        const char16_t* chinese;
    };
    static const Known kKnown[] = {
        {"No such file or directory", u"文件或文件夹不存在"},
        {"Permission denied", u"没有权限"},
        {"Operation not permitted", u"不允许的操作"},
        {"Is a directory", u"这是一个文件夹"},
        {"Not a directory", u"路径中有一项不是文件夹"},
        {"No space left on device", u"磁盘空间不足"},
        {"Read-only file system", u"文件系统只读"},
        {"File name too long", u"文件名太长"},
        {"Disk quota exceeded", u"超出磁盘配额"},
        {"Input/output error", u"输入输出错误"},
        {"Too many open files", u"打开的文件太多"},
        {"File exists", u"文件已存在"},
        {"cannot open the file for appending", u"无法打开文件以追加内容"},
        {"cannot open the file", u"无法打开文件"},
        {"cannot read the file", u"无法读取文件"},
        {"cannot create the file", u"无法创建文件"},
        {"cannot write the file", u"无法写入文件"},
        {"more than 32767 lines; the first 32767 were loaded",
         u"超过 32767 行，只读入了前 32767 行"},
        {"a recording is being saved", u"正在保存录制的脚本"},
        {"no desktop input source is available", u"没有可用的桌面输入来源"},
        {"the desktop's input cannot be captured", u"无法捕获桌面输入"},
        {"the X server has no RECORD extension", u"X 服务器没有 RECORD 扩展"},
        {"cannot open X display ", u"无法打开 X 显示 "},
        {"cannot open the X display ", u"无法打开 X 显示 "},
        {"cannot create a RECORD context on ", u"无法在此显示上创建 RECORD 上下文："},
        {"cannot enable the RECORD context on ", u"无法在此显示上启用 RECORD 上下文："},
        {"lost the X display ", u"与 X 显示的连接断开："},
    };
    // Reasons that carry numbers.
    struct Pattern {
        const char* english;
        const char16_t* chinese;
    };
    // Each capture group fills the placeholders of the Chinese text in order, so capture 1 fills
    // %1 and capture 2 fills %2.
    static const Pattern kPatterns[] = {
        {R"(larger than (\d+) bytes \((\d+) MB\), the most a script file may hold)",
         u"大于 %1 字节（%2 MB），脚本文件最多只能这么大"},
        {R"(line (\d+) is longer than (\d+) bytes, the most a line may hold)",
         u"第 %1 行长于 %2 字节，一行最多只能这么长"},
        {R"(more than (\d+) lines, the most a script file may hold)",
         u"多于 %1 行，脚本文件最多只能有这么多行"},
        {R"(not a regular file but (.+))", u"不是普通文件（%1）"},
    };
    const QString text = QString::fromStdString(reason);
    for (const Pattern& pattern : kPatterns) {
        // Anchored with ^ and $: a pattern must cover the whole reason, not just part of it. The
        // expression is rebuilt for each pattern on every call. Patterns are tried before the
        // fixed table.
        const QRegularExpression expression(QStringLiteral("^%1$").arg(QLatin1String(pattern.english)));
        const QRegularExpressionMatch match = expression.match(text);
        if (match.hasMatch()) {
            QString out = QString::fromUtf16(pattern.chinese);
            for (int i = 1; i <= match.lastCapturedIndex(); ++i) {
                out = out.arg(match.captured(i));
            }
            return out;
        }
    }
    for (const Known& known : kKnown) {
        const std::string english = known.english;
        // An exact match is checked before the prefix form, for the same entry.
        if (reason == english) {
            return QString::fromUtf16(known.chinese);
        }
        // An entry ending in a blank is a prefix; the rest of the reason, such as a display name,
        // is appended untranslated. For example, "lost the X display :0" becomes 与 X 显示的连接断开：:0.
        if (english.back() == ' ' && reason.rfind(english, 0) == 0) {
            return QString::fromUtf16(known.chinese) +
                   QString::fromStdString(reason.substr(english.size()));
        }
    }
    // Anything the patterns and table do not cover is shown unchanged, in English.
    return QString::fromStdString(reason);
}

void reportUnreadableScript(Dialogs& dialogs, const fs::path& file, const std::string& reason) {
    dialogs.message(
        QStringLiteral("无法读取脚本文件 %1：%2").arg(pathText(file), reasonText(reason)),
        kErrorTitle);
}

void reportFolderListing(Dialogs& dialogs, const FolderResult& result, const fs::path& folder) {
    if (result.ok) {
        return;
    }
    dialogs.message(QStringLiteral("无法列出脚本文件夹 %1：%2")
                        .arg(pathText(folder), reasonText(result.reason)),
                    kErrorTitle);
}

void reportLoad(Dialogs& dialogs, const LoadResult& result, const fs::path& file) {
    if (!result.ok()) {
        reportUnreadableScript(dialogs, file, result.reason);
    }
}

void reportRefresh(Dialogs& dialogs, const RefreshResult& result, const fs::path& folder) {
    switch (result.status) {
        case RefreshResult::Status::Loaded:
            break;
        case RefreshResult::Status::Empty:
            dialogs.message(kNoScriptWarning, kWarningTitle);
            break;
        case RefreshResult::Status::FolderError:
            // Wraps the refresh reason as a failed FolderResult, so that a folder failure reads
            // the same whichever path reports it.
            reportFolderListing(dialogs, FolderResult{false, result.reason}, folder);
            break;
        case RefreshResult::Status::FileError:
            // Only the file's name comes back from the refresh, so the full path is rebuilt under
            // the folder.
            reportUnreadableScript(dialogs, folder / fs::path(result.fileName), result.reason);
            break;
    }
}

void reportUnmappable(Dialogs& dialogs, std::size_t count) {
    // A count of zero shows nothing.
    if (count > 0) {
        dialogs.message(QStringLiteral("有 %1 个字符无法用 GBK 编码保存，已写成“?”。").arg(count),
                        kNoticeTitle);
    }
}

void reportSave(Dialogs& dialogs, const SaveResult& result, const fs::path& file, bool strict) {
    // A failed quiet save (strict false) shows nothing at all. A failed strict save shows the path
    // and the reason.
    if (!result.ok) {
        if (strict) {
            dialogs.message(QStringLiteral("无法保存脚本文件 %1：%2")
                                .arg(pathText(file), reasonText(result.reason)),
                            kErrorTitle);
        }
        return;
    }
    // Success is confirmed whether or not the save was strict; the count of characters written as
    // '?' follows as a second message.
    dialogs.message(QStringLiteral("保存成功"), QStringLiteral("O(∩_∩)O哈哈~"));
    reportUnmappable(dialogs, result.unmappable);
}

}  // namespace dolvane::messages
