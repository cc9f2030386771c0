#include "RecordingRescue.h"

#include <cerrno>
#include <system_error>

#include "DurableFile.h"
#include "ScriptFiles.h"
#include "ScriptHome.h"

namespace dolvane {

namespace fs = std::filesystem;

namespace {
// Names tried per second before giving up; more losses than this in one second do not happen.
constexpr int kMaxAttempts = 100;
}  // namespace

fs::path rescueFileName(std::time_t when, int attempt) {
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

RescueResult writeRescueFile(const fs::path& folder, const std::string& bytes) {
    const std::time_t now = std::time(nullptr);
    RescueResult result;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        result.file = folder / rescueFileName(now, attempt);
        DurableFile out = DurableFile::createNew(result.file);
        if (!out.isOpen()) {
            if (out.error() == EEXIST) {
                continue;
            }
            result.reason = systemMessage(out.error());
            return result;
        }
        if (!out.writeAndSync(bytes) || !out.close()) {
            result.reason = systemMessage(out.error());
            out.undo();
            return result;
        }
        result.ok = true;
        return result;
    }
    result.reason = systemMessage(EEXIST);
    return result;
}

std::string rescueMessage(const RescueResult& result) {
    if (result.ok) {
        return "dolvane: X 服务器已断开，录制已保存到 " + utf8PathText(result.file);
    }
    return "dolvane: X 服务器已断开，录制无法保存到 " + utf8PathText(result.file) + "：" +
           result.reason;
}

}  // namespace dolvane
