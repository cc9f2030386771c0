#include "ScriptFiles.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <random>
#include <system_error>

#include "GbkCodec.h"

namespace fs = std::filesystem;

namespace dolvane {

namespace {

std::string lastError(const char* fallback) {
    return errno != 0 ? systemMessage(errno) : std::string(fallback);
}

bool readAll(const fs::path& path, std::string& bytes, std::string& reason) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        reason = systemMessage(EISDIR);
        return false;
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = lastError("cannot open the file");
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) {
        reason = lastError("cannot read the file");
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0, std::ios::beg);
    if (size > 0 && !in.read(bytes.data(), size)) {
        reason = lastError("cannot read the file");
        return false;
    }
    return true;
}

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

std::string systemMessage(int error) { return std::generic_category().message(error); }

fs::path editorScriptFile(const fs::path& programFolder) { return programFolder / "sword.jb"; }

fs::path scriptFolder(const fs::path& programFolder) { return programFolder / u"脚本"; }

bool fileExists(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    return static_cast<bool>(in);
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
    std::string bytes;
    if (!readAll(path, bytes, result.reason)) {
        result.status = LoadResult::Status::Unreadable;
        return result;
    }
    forEachLine(decodeGbk(bytes), [&](std::u16string_view line) {
        if (!list.add(std::u16string(line))) {
            result.status = LoadResult::Status::TooManyLines;
            result.reason = "more than 32767 lines; the first 32767 were loaded";
            return false;
        }
        return true;
    });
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
        errno = 0;
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            result.ok = false;
            result.reason = lastError("cannot create the file");
            return result;
        }
        out.write(encoded.bytes.data(), static_cast<std::streamsize>(encoded.bytes.size()));
        out.flush();
        if (!out) {
            result.ok = false;
            result.reason = lastError("cannot write the file");
            out.close();
            std::error_code ignored;
            fs::remove(temp, ignored);
            return result;
        }
        out.close();
        if (!out) {
            result.ok = false;
            result.reason = lastError("cannot write the file");
            std::error_code ignored;
            fs::remove(temp, ignored);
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
        if (!list.add(name)) {
            break;
        }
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
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out) {
        result.ok = false;
        result.reason = lastError("cannot open the file for appending");
        return result;
    }
    out.write(encoded.bytes.data(), static_cast<std::streamsize>(encoded.bytes.size()));
    out.close();
    if (!out) {
        result.ok = false;
        result.reason = lastError("cannot write the file");
    }
    return result;
}

}  // namespace dolvane
