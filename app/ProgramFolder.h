#pragma once

#include <filesystem>
#include <string>

#include "ScriptHome.h"

namespace dolvane {

// The folder of the running executable.
std::filesystem::path executableFolder();

// Where this program's scripts live (beside it, or in the user's data folder), made ready:
// on first use the user's folder is created and the installed demo scripts are copied in.
// `problem` says what failed when it could not be made ready; the folder is returned anyway,
// and the file operations report their own failures.
ScriptHome locateScriptHome(std::string& problem);

}  // namespace dolvane
