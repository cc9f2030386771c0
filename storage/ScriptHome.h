#pragma once

#include <filesystem>
#include <string>

namespace dolvane {

// Where the editor file, the script folder and the settings live. A copy of the program in a
// folder of its own (a build, an unpacked archive) keeps them beside itself; an installed
// program, whose folder the user cannot or should not write, keeps them in the user's data
// folder.

// What decides the place, gathered from the file system and the environment.
struct ScriptHomeFacts {
    // A file can be created in the program's folder.
    bool programFolderWritable = false;
    // The program's folder already holds the script folder or the editor file: a portable
    // copy, whatever else is true.
    bool programFolderHoldsScripts = false;
    // The program's folder is the bin folder of an installed tree (<prefix>/share/dolvane
    // exists): such a folder is not the user's, even when root could write it.
    bool installed = false;
    std::string xdgDataHome;  // $XDG_DATA_HOME, empty when unset
    std::string home;         // $HOME, empty when unset
    // The name of the program's folder in the user's data folder: "dolvane" in the XDG one,
    // "Dolvane" in Windows' %LOCALAPPDATA%, named as its programs name theirs.
    std::string dataFolderName = "dolvane";
};

struct ScriptHome {
    std::filesystem::path folder;
    bool besideProgram = true;
};

// The decision alone: no file system, no environment.
ScriptHome chooseScriptHome(const std::filesystem::path& programFolder,
                            const ScriptHomeFacts& facts);

// The installed demo scripts of a program in `programFolder`: <prefix>/share/dolvane.
std::filesystem::path installedDemoFolder(const std::filesystem::path& programFolder);

// Reads the facts for `programFolder` from the file system and the environment.
ScriptHomeFacts inspectScriptHome(const std::filesystem::path& programFolder);

struct PrepareResult {
    bool ok = true;
    std::string reason;  // what failed, with the path and the system's message
};

// Makes sure a home away from the program exists: creates the folder and, when its script
// folder is new, creates that and copies the demo scripts of `demoFolder` into it. A script
// folder that already exists is left alone, so demos the user deleted stay deleted. A home
// beside the program is left as it is.
PrepareResult prepareScriptHome(const ScriptHome& home, const std::filesystem::path& demoFolder);

// A path as UTF-8 text, for messages.
std::string utf8PathText(const std::filesystem::path& path);

}  // namespace dolvane
