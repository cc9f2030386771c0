// Where scripts live: the decision as a table, and the first-use preparation on real folders.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DesktopSession.h"
#include "ScriptFiles.h"
#include "ScriptHome.h"
#include "TempDir.h"

namespace dolvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// One row of the choice table: a name for the trace, the facts passed to chooseScriptHome, and the
// folder and besideProgram flag it must return.
struct HomeCase {
    const char* name;
    ScriptHomeFacts facts;
    fs::path expected;
    bool besideProgram;
};

// An absolute path on this system: Windows wants a drive.
fs::path absolute(const char* path) {
#ifdef _WIN32
    // On Windows a path that starts with '/' has no root name, so it is not absolute. Joining it
    // to "C:" turns "/opt/app/bin" into "C:/opt/app/bin".
    return fs::path("C:") / path;
#else
    return fs::path(path);
#endif
}

// The rows show the order of the choice. The program folder is kept when it already holds scripts,
// or when it is writable and not installed. Otherwise an absolute $XDG_DATA_HOME plus "dolvane" is
// used, then an absolute $HOME plus ".local/share/dolvane". A relative variable counts as unset.
// When neither variable gives an absolute path, the choice falls back to the program folder.
TEST(ScriptHomeTest, ChoosesBesideTheProgramOrTheUsersDataFolder) {
    const fs::path program = absolute("/opt/app/bin");
    const fs::path xdg = absolute("/data/xdg");
    const fs::path home = absolute("/home/user");
    // This is the folder expected whenever only $HOME is usable.
    const fs::path userFolder = home / ".local/share/dolvane";
    // Fields: writable, holds scripts, installed, $XDG_DATA_HOME, $HOME.
    const HomeCase cases[] = {
        {"writable copy", {true, false, false, xdg.string(), home.string()}, program, true},
        {"read-only, holds scripts", {false, true, false, "", home.string()}, program, true},
        {"installed, holds scripts", {true, true, true, "", home.string()}, program, true},
        {"read-only, XDG set",
         {false, false, false, xdg.string(), home.string()},
         xdg / "dolvane",
         false},
        {"read-only, XDG unset", {false, false, false, "", home.string()}, userFolder, false},
        // Root can write /usr/bin: an installed tree still is not the user's.
        {"installed, writable", {true, false, true, "", home.string()}, userFolder, false},
        {"relative XDG ignored", {false, false, false, "data", home.string()}, userFolder, false},
        {"no XDG, no HOME", {false, false, false, "", ""}, program, true},
        {"relative HOME", {false, false, true, "", "user"}, program, true},
    };
    for (const auto& c : cases) {
        // The trace names the failing row, because each row runs through the same two
        // expectations.
        SCOPED_TRACE(c.name);
        const ScriptHome chosen = chooseScriptHome(program, c.facts);
        EXPECT_EQ(chosen.folder, c.expected);
        EXPECT_EQ(chosen.besideProgram, c.besideProgram);
    }
}

TEST(ScriptHomeTest, InspectsTheProgramFolder) {
    TempDir prefix;
    const fs::path bin = prefix.path() / "bin";
    fs::create_directories(bin);
    // A new, empty bin folder must read as writable, with no scripts and not installed.
    ScriptHomeFacts facts = inspectScriptHome(bin);
    EXPECT_TRUE(facts.programFolderWritable);
    EXPECT_FALSE(facts.programFolderHoldsScripts);
    EXPECT_FALSE(facts.installed);
    // Nothing is left behind by the write test.
    EXPECT_TRUE(fs::is_empty(bin));

    // Once the folder named by installedDemoFolder(bin) exists and a .jb file lies in bin, both
    // facts must read true.
    fs::create_directories(installedDemoFolder(bin));
    prefix.write("bin/sword.jb", "");
    facts = inspectScriptHome(bin);
    EXPECT_TRUE(facts.installed);
    EXPECT_TRUE(facts.programFolderHoldsScripts);

    // This runs only where removing the write bit actually stops this process from creating files.
    // The bit is added back afterwards so that the demo folder inside bin can still be removed
    // when TempDir cleans up.
    if (testing::folderPermissionsApply()) {
        fs::remove(bin / "sword.jb");
        fs::permissions(bin, fs::perms::owner_write, fs::perm_options::remove);
        EXPECT_FALSE(inspectScriptHome(bin).programFolderWritable);
        fs::permissions(bin, fs::perms::owner_write, fs::perm_options::add);
    }
}

// Demo files are copied byte for byte, CR LF and non-ASCII names included, into
// scriptFolder(home.folder).
TEST(ScriptHomeTest, FirstUseCopiesTheDemosOnceAndKeepsTheUsersChoices) {
    TempDir dir;
    const fs::path demos = dir.path() / "share" / "dolvane";
    dir.write(fs::path(u"share/dolvane/01 演示.jb"), "a\r\n");
    dir.write("share/dolvane/02.jb", "b\r\n");
    const ScriptHome home{dir.path() / "data" / "dolvane", false};

    // This is an assertion rather than an expectation, because the reads that follow need the
    // copies to exist.
    ASSERT_TRUE(prepareScriptHome(home, demos).ok);
    const fs::path scripts = scriptFolder(home.folder);
    EXPECT_EQ(TempDir::read(scripts / u"01 演示.jb"), "a\r\n");
    EXPECT_EQ(TempDir::read(scripts / "02.jb"), "b\r\n");

    // The user deletes one demo and edits the other: a later start changes neither.
    fs::remove(scripts / "02.jb");
    // This spelled-out path must name the same file as scripts / "01 演示.jb", because the read
    // below expects the edit to be there.
    dir.write(fs::path("data/dolvane") / u"脚本" / u"01 演示.jb", "mine\r\n");
    // A second preparation must neither bring back the deleted demo nor overwrite the edited one.
    ASSERT_TRUE(prepareScriptHome(home, demos).ok);
    EXPECT_FALSE(fs::exists(scripts / "02.jb"));
    EXPECT_EQ(TempDir::read(scripts / u"01 演示.jb"), "mine\r\n");

    // Without installed demos the folder is made, empty.
    const ScriptHome other{dir.path() / "other", false};
    // A demo source that does not exist is not a failure. The script folder is still created, and
    // it stays empty.
    ASSERT_TRUE(prepareScriptHome(other, dir.path() / "missing").ok);
    EXPECT_TRUE(fs::is_directory(scriptFolder(other.folder)));
    EXPECT_TRUE(fs::is_empty(scriptFolder(other.folder)));
}

TEST(ScriptHomeTest, APlaceBesideTheProgramIsLeftAlone) {
    TempDir dir;
    dir.write("share/dolvane/01.jb", "a\r\n");
    // When besideProgram is set, nothing is created, not even the folder itself.
    ASSERT_TRUE(prepareScriptHome({dir.path() / "bin", true}, dir.path() / "share/dolvane").ok);
    EXPECT_FALSE(fs::exists(dir.path() / "bin"));
}

TEST(ScriptHomeTest, AFolderThatCannotBeMadeIsReportedWithItsPath) {
    TempDir dir;
    // A regular file called "file" sits where a parent folder is needed, so creating the folder
    // has to fail.
    dir.write("file", "");
    const PrepareResult result =
        prepareScriptHome({dir.path() / "file" / "dolvane", false}, dir.path());
    EXPECT_FALSE(result.ok);
    // The reason must hold the folder's path in the form utf8PathText gives.
    EXPECT_NE(result.reason.find(utf8PathText(dir.path() / "file" / "dolvane")), std::string::npos)
        << result.reason;
}

// The rows mean the following: a session type of "wayland" or a non-empty Wayland socket means
// Wayland. Wayland with an X display is WaylandWithXwayland, and Wayland without one is
// WaylandOnly. Every other case is X11, including "tty" with nothing set.
TEST(DesktopSessionTest, TellsX11XwaylandAndWaylandOnlyApart) {
    struct Case {
        SessionEnvironment environment;  // session type, Wayland socket, X display
        SessionKind expected;
    };
    const Case cases[] = {
        {{"x11", "", ":0"}, SessionKind::X11},
        {{"", "", ":1"}, SessionKind::X11},
        {{"tty", "", ""}, SessionKind::X11},
        {{"wayland", "wayland-0", ":0"}, SessionKind::WaylandWithXwayland},
        {{"wayland", "", ":0"}, SessionKind::WaylandWithXwayland},
        {{"", "wayland-1", ":0"}, SessionKind::WaylandWithXwayland},
        {{"wayland", "wayland-0", ""}, SessionKind::WaylandOnly},
        {{"", "wayland-0", ""}, SessionKind::WaylandOnly},
    };
    for (const auto& c : cases) {
        // The three fields are joined with '|', so an empty field still shows in the trace as a
        // gap.
        SCOPED_TRACE(c.environment.sessionType + "|" + c.environment.waylandDisplay + "|" +
                     c.environment.display);
        EXPECT_EQ(classifySession(c.environment), c.expected);
    }
}

}  // namespace
}  // namespace dolvane
