#include "UserMessages.h"

#include <QDir>

namespace dolvane::messages {

namespace fs = std::filesystem;

QString pathText(const fs::path& path) {
    return QDir::toNativeSeparators(QString::fromStdU16String(path.u16string()));
}

QString reasonText(const std::string& reason) {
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
            reportFolderListing(dialogs, FolderResult{false, result.reason}, folder);
            break;
        case RefreshResult::Status::FileError:
            reportUnreadableScript(dialogs, folder / fs::path(result.fileName), result.reason);
            break;
    }
}

void reportUnmappable(Dialogs& dialogs, std::size_t count) {
    if (count > 0) {
        dialogs.message(QStringLiteral("有 %1 个字符无法用 GBK 编码保存，已写成“?”。").arg(count),
                        kNoticeTitle);
    }
}

void reportSave(Dialogs& dialogs, const SaveResult& result, const fs::path& file, bool strict) {
    if (!result.ok) {
        if (strict) {
            dialogs.message(QStringLiteral("无法保存脚本文件 %1：%2")
                                .arg(pathText(file), reasonText(result.reason)),
                            kErrorTitle);
        }
        return;
    }
    dialogs.message(QStringLiteral("保存成功"), QStringLiteral("O(∩_∩)O哈哈~"));
    reportUnmappable(dialogs, result.unmappable);
}

}  // namespace dolvane::messages
