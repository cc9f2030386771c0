#pragma once

#include <filesystem>
#include <string>

namespace dolvane {

// The one line for standard error, in UTF-8, that says the desktop is gone and where the
// recording went (`file`, when `ok`), or why it could not go there (`reason`).
std::string rescueMessage(bool ok, const std::filesystem::path& file, const std::string& reason);

}  // namespace dolvane
