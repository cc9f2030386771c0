#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "LineList.h"

namespace dolvane {

class ScriptPlayer;

// Reports a file of the folder that could not be loaded: its name and why. The folder play
// passes over it and plays the rest.
using FolderErrorHandler = std::function<void(const std::u16string& name, const std::string& why)>;

// Loads each file named in `names` into `list` and plays it, then pauses for pauseTenths() ×
// 100 ms (the player's pause, which a stop ends). `names` is counted anew before each file.
// `onLoaded` hears the index in `names` of each file that loaded, before it plays.
void playScriptFolder(ScriptPlayer& player, LineList& names, LineList& list,
                      const std::filesystem::path& folder, const std::function<int()>& pauseTenths,
                      const FolderErrorHandler& onError,
                      const std::function<void(int index)>& onLoaded = {});

}  // namespace dolvane
