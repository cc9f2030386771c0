/*
 * Builds the standard-error line shown when the X server is lost: where the recording was saved,
 * or that path followed by the reason it failed.
 */
#include "RecordingRescue.h"

#include "ScriptHome.h"

namespace dolvane {

std::string rescueMessage(bool ok, const std::filesystem::path& file, const std::string& reason) {
    if (ok) {
        return "dolvane: X 服务器已断开，录制已保存到 " + utf8PathText(file);
    }
    return "dolvane: X 服务器已断开，录制无法保存到 " + utf8PathText(file) + "：" + reason;
}

}  // namespace dolvane
