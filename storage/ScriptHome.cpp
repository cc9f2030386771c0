#include "ScriptHome.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>

#include "ScriptFiles.h"

namespace fs = std::filesystem;

namespace dolvane {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Permission bits do not tell: root may write anywhere that is not mounted read-only, and on
// Windows a folder's attributes say nothing about its access list. Creating a file does.
bool canCreateFileIn(const fs::path& folder) {
    std::random_device random;
    const fs::path probe = folder / (".dolvane-write-test-" + std::to_string(random()));
    std::error_code ec;
    if (fs::exists(probe, ec)) {
        return false;
    }
    bool created = false;
    {
        std::ofstream out(probe, std::ios::binary);
        created = static_cast<bool>(out);
    }
    if (created) {
        fs::remove(probe, ec);
    }
    return created;
}

std::string describe(const char* what, const fs::path& path, const std::error_code& ec) {
    return std::string(what) + " '" + utf8PathText(path) + "': " + ec.message();
}

}  // namespace

std::string utf8PathText(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

ScriptHome chooseScriptHome(const fs::path& programFolder, const ScriptHomeFacts& facts) {
    if (facts.programFolderHoldsScripts || (facts.programFolderWritable && !facts.installed)) {
        return {programFolder, true};
    }
    // The XDG base directory rules say a relative $XDG_DATA_HOME is invalid and is to be
    // ignored.
    const fs::path xdg = fs::u8path(facts.xdgDataHome);
    if (!facts.xdgDataHome.empty() && xdg.is_absolute()) {
        return {xdg / fs::u8path(facts.dataFolderName), false};
    }
    const fs::path home = fs::u8path(facts.home);
    if (!facts.home.empty() && home.is_absolute()) {
        return {home / ".local" / "share" / fs::u8path(facts.dataFolderName), false};
    }
    // Nowhere else to go: stay beside the program, where a save then reports why it fails.
    return {programFolder, true};
}

fs::path installedDemoFolder(const fs::path& programFolder) {
    return programFolder.parent_path() / "share" / "dolvane";
}

ScriptHomeFacts inspectScriptHome(const fs::path& programFolder) {
    ScriptHomeFacts facts;
    std::error_code ec;
    facts.programFolderHoldsScripts = fs::exists(scriptFolder(programFolder), ec) ||
                                      fs::exists(editorScriptFile(programFolder), ec);
    facts.programFolderWritable = canCreateFileIn(programFolder);
    facts.installed = fs::is_directory(installedDemoFolder(programFolder), ec);
    facts.xdgDataHome = environment("XDG_DATA_HOME");
    facts.home = environment("HOME");
#ifdef _WIN32
    // Windows has no XDG folders; its per-user data folder takes their place.
    if (facts.xdgDataHome.empty()) {
        facts.xdgDataHome = environment("LOCALAPPDATA");
        facts.dataFolderName = "Dolvane";
    }
#endif
    return facts;
}

PrepareResult prepareScriptHome(const ScriptHome& home, const fs::path& demoFolder) {
    if (home.besideProgram) {
        return {};
    }
    std::error_code ec;
    fs::create_directories(home.folder, ec);
    if (ec) {
        return {false, describe("cannot create", home.folder, ec)};
    }
    const fs::path scripts = scriptFolder(home.folder);
    if (fs::exists(scripts, ec)) {
        return {};
    }
    fs::create_directory(scripts, ec);
    if (ec) {
        return {false, describe("cannot create", scripts, ec)};
    }
    // No demos (a build run from elsewhere, a package without them) is not an error: the
    // folder is simply empty.
    if (!fs::is_directory(demoFolder, ec)) {
        return {};
    }
    fs::directory_iterator demos(demoFolder, ec);
    if (ec) {
        return {false, describe("cannot list", demoFolder, ec)};
    }
    for (; demos != fs::directory_iterator(); demos.increment(ec)) {
        const fs::directory_entry& entry = *demos;
        std::error_code fileEc;
        if (!entry.is_regular_file(fileEc)) {
            continue;
        }
        const fs::path target = scripts / entry.path().filename();
        fs::copy_file(entry.path(), target, fs::copy_options::skip_existing, fileEc);
        if (fileEc) {
            return {false, describe("cannot copy a demo script to", target, fileEc)};
        }
    }
    if (ec) {
        return {false, describe("cannot list", demoFolder, ec)};
    }
    return {};
}

}  // namespace dolvane
