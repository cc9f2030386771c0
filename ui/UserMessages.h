#pragma once

// The texts and titles of the messages the windows show, and the reports of file operations,
// in one place: every report names the operation, the file and the system's reason.

#include <QString>
#include <filesystem>
#include <string>

#include "Dialogs.h"
#include "ScriptFiles.h"

namespace dolvane::messages {

inline const QString kAppTitle = QStringLiteral("Dolvane");
inline const QString kWarningTitle = QStringLiteral("警告");
inline const QString kErrorTitle = QStringLiteral("错误");
inline const QString kNoticeTitle = QStringLiteral("提示");
inline const QString kNoScriptWarning = QStringLiteral("未发现脚本文件，请编辑");

QString pathText(const std::filesystem::path& path);
QString reasonText(const std::string& reason);

// A failed load; nothing for a success.
void reportLoad(Dialogs& dialogs, const LoadResult& result, const std::filesystem::path& file);
// The outcome of listing the script folder and loading its first file.
void reportRefresh(Dialogs& dialogs, const RefreshResult& result,
                   const std::filesystem::path& folder);
// A save of the editor file. `strict` saves report a failure; quiet ones only confirm success.
void reportSave(Dialogs& dialogs, const SaveResult& result, const std::filesystem::path& file,
                bool strict);
// Characters that GBK could not hold and were written as '?'.
void reportUnmappable(Dialogs& dialogs, std::size_t count);
void reportFolderListing(Dialogs& dialogs, const FolderResult& result,
                         const std::filesystem::path& folder);
void reportUnreadableScript(Dialogs& dialogs, const std::filesystem::path& file,
                            const std::string& reason);

}  // namespace dolvane::messages
