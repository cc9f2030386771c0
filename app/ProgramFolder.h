#pragma once

#include <filesystem>

namespace dolvane {

// The folder of the running executable, where sword.jb and the script folder live.
std::filesystem::path executableFolder();

}  // namespace dolvane
