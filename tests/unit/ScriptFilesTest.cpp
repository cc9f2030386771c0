#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include "DurableFile.h"
#include "GbkCodec.h"
#include "RecordingFile.h"
#include "ScriptFiles.h"
#include "TempDir.h"

namespace dolvane {
namespace {

using ::testing::ElementsAre;
using testing::TempDir;
namespace fs = std::filesystem;

TEST(GbkCodec, DecodesAndEncodesWithReplacements) {
    // 坐标 键盘 in GBK, plain ASCII, and the euro sign of code page 936 at 0x80.
    EXPECT_EQ(decodeGbk("\xd7\xf8\xb1\xea abc \xbc\xfc\xc5\xcc\x80"), u"坐标 abc 键盘€");
    const std::vector<std::pair<std::string, std::u16string>> invalid = {
        {"a\x81", u"a\uFFFD"},  // lead byte cut off by the end
        {"\x81\x7f"
         "a",
         u"\uFFFD\x7f"
         u"a"},  // lead byte before a byte that is no trail byte
        {"\xff\xd7\xf8", u"\uFFFD坐"},
        {"\x81\r\n", u"\uFFFD\r\n"},  // a line end is never swallowed by a bad lead byte
        // The user-defined areas, which Windows maps to private-use characters.
        {"\xaa\xa1"
         "a\xfe\xfe",
         u"\uFFFD\uFFFD"
         u"a\uFFFD\uFFFD"},
    };
    for (const auto& [bytes, text] : invalid) {
        EXPECT_EQ(decodeGbk(bytes), text);
    }
    const GbkEncoded encoded = encodeGbk(u"坐标:1 €한\U0001F600x\xD800y\uE000\U000E0041z");
    EXPECT_EQ(encoded.bytes, "\xd7\xf8\xb1\xea:1 \x80??x?y??z");
    EXPECT_EQ(encoded.unmappable, 5u);
}

TEST(ScriptFiles, LineRules) {
    const std::vector<std::pair<std::u16string, std::vector<std::u16string>>> cases = {
        {u"", {}},
        {u"a", {u"a"}},
        {u"a\r\nb\r\n", {u"a", u"b"}},
        {u"a\rb", {u"a", u"b"}},
        {u"a\r\n\r\n", {u"a", u""}},
        {u"\r\n", {u""}},
        {u"\r\r\n", {u"", u""}},
        // What editors on Linux write, and files that mix the two.
        {u"a\nb\n", {u"a", u"b"}},
        {u"a\n\nb", {u"a", u"", u"b"}},
        {u"a\n\r\nb\rc", {u"a", u"", u"b", u"c"}},
        {u"\n", {u""}},
    };
    TempDir dir;
    for (const auto& [text, lines] : cases) {
        EXPECT_EQ(splitScriptLines(text), lines);
        const auto file = dir.write("f.jb", encodeGbk(text).bytes);
        VectorLineList list;
        ASSERT_TRUE(loadScriptFile(file, list).ok());
        EXPECT_EQ(list.items(), lines);
    }
}

TEST(GbkCodec, TellsUtf8TextFromOtherBytes) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"plain", true},
        {"\xe5\x9d\x90\xe6\xa0\x87:1-2", true},  // 坐标:1-2
        {"\xf0\x9f\x98\x80", true},              // U+1F600
        {"\xd7\xf8\xb1\xea", false},             // 坐标 in GBK
        {"\xc0\x80", false},                     // an overlong NUL
        {"\xe0\x80\xaf", false},                 // an overlong '/'
        {"\xed\xa0\x80", false},                 // a surrogate
        {"\xf4\x90\x80\x80", false},             // past U+10FFFF
        {"\xe5\x9d", false},                     // cut short
        {"\x80", false},
    };
    for (const auto& [bytes, valid] : cases) {
        EXPECT_EQ(isValidUtf8(bytes), valid) << ::testing::PrintToString(bytes);
    }
}

// The encodings a script file comes in: GBK, UTF-8 with the mark that says so, and UTF-8
// without it, told from GBK by which reading makes script lines of it.
TEST(ScriptFiles, UnmarkedUtf8IsReadByItsKeywordsAndNamed) {
    TempDir dir;
    const std::string keywordsUtf8 =
        "\xe5\x9d\x90\xe6\xa0\x87:1-2\n\xe9\x94\xae\xe7\x9b\x98:\xe4\xb8\xad\n";
    // 坐标:11-12, 鼠标:左键, 延迟:1 in UTF-8: bytes that are GBK text as well.
    const std::string plainUtf8 =
        "\xe5\x9d\x90\xe6\xa0\x87:11-12\n\xe9\xbc\xa0\xe6\xa0\x87:"
        "\xe5\xb7\xa6\xe9\x94\xae\n\xe5\xbb\xb6\xe8\xbf\x9f:1\n";
    ASSERT_EQ(decodeGbk(plainUtf8).find(u'\uFFFD'), std::u16string::npos);
    std::string manyUtf8 = "a\nb\n";
    std::vector<std::u16string> many = {u"a", u"b"};
    for (int i = 0; i < 600; ++i) {
        manyUtf8 += "\xe5\xbb\xb6\xe8\xbf\x9f:" + std::to_string(i) + "\r\n";
        many.push_back(u"延迟:" + fromUtf8(std::to_string(i)));
    }
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<std::u16string> lines;  // empty: whatever GBK makes of it
        bool utf8;
        bool unmarkedUtf8;
    };
    const std::vector<Case> cases = {
        {"gbk",
         "\xd7\xf8\xb1\xea:1-2\r\n\xbc\xfc\xc5\xcc:\xd6\xd0\r\n",
         {u"坐标:1-2", u"键盘:中"},
         false,
         false},
        {"marked", std::string(kUtf8Bom) + keywordsUtf8, {u"坐标:1-2", u"键盘:中"}, true, false},
        {"marked, nothing after the mark", std::string(kUtf8Bom), {}, true, false},
        {"unmarked", keywordsUtf8, {u"坐标:1-2", u"键盘:中"}, false, true},
        {"unmarked, GBK text too",
         plainUtf8,
         {u"坐标:11-12", u"鼠标:左键", u"延迟:1"},
         false,
         true},
        // Past the lines the vote looks at, after lines of ASCII.
        {"unmarked, long", manyUtf8, many, false, true},
        // No keyword in either reading, and no GBK text: UTF-8 reads it as written.
        {"unmarked, no keyword", "\xe4\xb8\xad\xe6\x96\x87\n", {u"中文"}, false, true},
        {"ascii", "abc\n", {u"abc"}, false, false},
        {"neither", "\xd7\xf8\xff", {u"坐\uFFFD"}, false, false},
        // 你好世界 in UTF-8 is GBK text too (浣犲ソ涓栫晫), with no keyword either way: GBK.
        {"both",
         "\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8\x96\xe7\x95\x8c",
         {u"浣犲ソ涓栫晫"},
         false,
         false},
        // A GBK script whose first line is UTF-8 by chance stays GBK: its keywords say so.
        {"gbk after a line that is both",
         "\xe4\xbd\xa0\xe5\xa5\xbd\r\n\xd7\xf8\xb1\xea:1-2\r\n",
         {u"浣犲ソ", u"坐标:1-2"},
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VectorLineList list;
        const LoadResult result = loadScriptFile(dir.write("f.jb", c.bytes), list);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.utf8, c.utf8);
        EXPECT_EQ(result.unmarkedUtf8, c.unmarkedUtf8);
        if (!c.lines.empty() || c.utf8) {
            EXPECT_EQ(list.items(), c.lines);
        }
    }
}

TEST(ScriptFiles, LoadAppendsAndReportsWhatCannotBeRead) {
    TempDir dir;
    VectorLineList list({u"kept"});
    const auto file = dir.write("s.jb", "\xd7\xf8\xb1\xea:1-2\r\n\xd1\xd3\xb3\xd9:5");
    ASSERT_TRUE(loadScriptFile(file, list).ok());
    EXPECT_THAT(list.items(), ElementsAre(u"kept", u"坐标:1-2", u"延迟:5"));

    const LoadResult missing = loadScriptFile(dir.path() / "none.jb", list);
    EXPECT_EQ(missing.status, LoadResult::Status::Unreadable);
    EXPECT_EQ(missing.reason, "No such file or directory");
    const LoadResult folder = loadScriptFile(dir.path(), list);
    EXPECT_EQ(folder.status, LoadResult::Status::Unreadable);
    EXPECT_EQ(folder.reason, "Is a directory");
    EXPECT_EQ(list.count(), 3);

    EXPECT_TRUE(fileExists(file));
    EXPECT_FALSE(fileExists(dir.path() / "none.jb"));
    EXPECT_FALSE(fileExists(dir.path()));
}

TEST(ScriptFiles, LongFilesLoadWhole) {
    TempDir dir;
    // Far past what 16-bit lists held, and over more than one read piece.
    std::string bytes;
    std::vector<std::u16string> expected;
    for (int i = 0; i < 100000; ++i) {
        const std::string n = std::to_string(i);
        bytes += "\xd7\xf8\xb1\xea:" + n + "-" + n + "\r\n";
        expected.push_back(u"坐标:" + std::u16string(n.begin(), n.end()) + u"-" +
                           std::u16string(n.begin(), n.end()));
    }
    VectorLineList list;
    ASSERT_TRUE(loadScriptFile(dir.write("long.jb", bytes), list).ok());
    EXPECT_EQ(list.items(), expected);

    // A line of the longest length allowed whose CR ends one read piece and whose LF starts
    // the next: still one line end.
    const std::string longest(kMaxScriptLineBytes, 'x');
    const std::vector<std::pair<std::string, std::vector<std::u16string>>> cases = {
        {std::string(1024 * 1024 - 1, 'x') + "\r\nb",
         {std::u16string(1024 * 1024 - 1, u'x'), u"b"}},
        {"a\r" + longest, {u"a", std::u16string(longest.begin(), longest.end())}},
    };
    for (const auto& [text, lines] : cases) {
        VectorLineList loaded;
        ASSERT_TRUE(loadScriptFile(dir.write("edge.jb", text), loaded).ok());
        EXPECT_TRUE(loaded.items() == lines);
    }
    // As many lines as a file may hold.
    VectorLineList most;
    ASSERT_TRUE(
        loadScriptFile(dir.write("most.jb", std::string(kMaxScriptLines - 1, '\r') + "x"), most)
            .ok());
    EXPECT_EQ(most.count(), kMaxScriptLines);
    EXPECT_EQ(most.item(kMaxScriptLines - 1), u"x");
}

TEST(ScriptFiles, FilesPastTheLimitsAreRefusedWhole) {
    TempDir dir;
    // Sparse files: the size is there without the disk space.
    auto sparse = [&](const char* name, const std::string& start, std::uintmax_t size) {
        const auto file = dir.write(name, start);
        fs::resize_file(file, size);
        return file;
    };
    struct Case {
        fs::path file;
        LoadResult::Status status;
        int line;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {dir.write("wide.jb", "a\r\n" + std::string(kMaxScriptLineBytes + 1, 'x') + "\r\nb"),
         LoadResult::Status::LineTooLong, 2,
         "line 2 is longer than 1048576 bytes, the most a line may hold"},
        {sparse("one-line.jb", "\xbc\xfc\xc5\xcc:", 200'000'000), LoadResult::Status::LineTooLong,
         1, "line 1 is longer than 1048576 bytes, the most a line may hold"},
        {sparse("huge.jb", "", kMaxScriptFileBytes + 1), LoadResult::Status::TooLarge, 0,
         "larger than 268435456 bytes (256 MB), the most a script file may hold"},
        {dir.write("many.jb", std::string(static_cast<std::size_t>(kMaxScriptLines) + 1, '\r')),
         LoadResult::Status::TooManyLines, 0,
         "more than 16777216 lines, the most a script file may hold"},
    };
    for (const Case& c : cases) {
        VectorLineList list({u"kept"});
        const LoadResult result = loadScriptFile(c.file, list);
        EXPECT_EQ(result.status, c.status) << c.file;
        EXPECT_EQ(result.line, c.line) << c.file;
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_THAT(list.items(), ElementsAre(u"kept"));
    }
}

#ifndef _WIN32
TEST(ScriptFiles, OnlyRegularFilesAreOpened) {
    TempDir dir;
    // Nobody ever writes to this FIFO: opening it to read would wait for ever.
    const auto fifo = dir.path() / "fifo.jb";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {fifo, "not a regular file but a FIFO"},
        {"/dev/zero", "not a regular file but a character device"},
    };
    for (const auto& [path, reason] : cases) {
        VectorLineList list;
        const LoadResult result = loadScriptFile(path, list);
        EXPECT_EQ(result.status, LoadResult::Status::NotAFile);
        EXPECT_EQ(result.reason, reason);
        EXPECT_EQ(list.count(), 0);
        // It is there, so the editor file's load says what it is rather than that it is missing.
        EXPECT_TRUE(fileExists(path));
    }
}
#endif

TEST(ScriptFiles, EditorFileSavesAndReadsBack) {
    TempDir dir;
    VectorLineList script({u"坐标：100-200", u"键盘：可以输入文字\r\n", u"鼠标：左键", u"€한"});
    const SaveResult saved = saveEditorScript(dir.path(), script);
    ASSERT_TRUE(saved.ok) << saved.reason;
    EXPECT_EQ(saved.unmappable, 1u);
    EXPECT_EQ(TempDir::read(dir.path() / "sword.jb"),
              "\xd7\xf8\xb1\xea\xa3\xba"
              "100-200\r\n"
              "\xbc\xfc\xc5\xcc\xa3\xba\xbf\xc9\xd2\xd4\xca\xe4\xc8\xeb\xce\xc4\xd7\xd6\r\n\r\n"
              "\xca\xf3\xb1\xea\xa3\xba\xd7\xf3\xbc\xfc\r\n"
              "\x80?\r\n");
    VectorLineList back({u"old"});
    ASSERT_TRUE(loadEditorScript(dir.path(), back).ok());
    EXPECT_THAT(back.items(),
                ElementsAre(u"坐标：100-200", u"键盘：可以输入文字", u"", u"鼠标：左键", u"€?"));

    ASSERT_TRUE(saveEditorScript(dir.path(), VectorLineList()).ok);
    EXPECT_EQ(fs::file_size(dir.path() / "sword.jb"), 0u);
    // Nothing but the editor file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ScriptFiles, MissingEditorFileEmptiesTheListAndSaysSo) {
    TempDir dir;
    VectorLineList list({u"a"});
    EXPECT_EQ(loadEditorScript(dir.path(), list).status, LoadResult::Status::Missing);
    EXPECT_EQ(list.count(), 0);
}

TEST(ScriptFiles, FailedSaveKeepsTheOldFileWhole) {
    if (!testing::folderPermissionsApply()) {
        GTEST_SKIP() << "a read-only folder does not stop this process from writing into it";
    }
    TempDir dir;
    dir.write("sword.jb", "old\r\n");
    fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::remove);
    const SaveResult saved = saveEditorScript(dir.path(), VectorLineList({u"new"}));
    fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.reason, "Permission denied");
    EXPECT_EQ(TempDir::read(dir.path() / "sword.jb"), "old\r\n");
}

#ifndef _WIN32
TEST(ScriptFiles, AWriteThatFailsPartWayKeepsTheOldFileWhole) {
    TempDir dir;
    dir.write("sword.jb", "old\r\n");
    // A file size limit stops the write part-way, as a full disk would, for root too.
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit before = limit;
    limit.rlim_cur = 8;
    const auto handler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    const SaveResult saved =
        saveEditorScript(dir.path(), VectorLineList({u"a longer new line", u"and another"}));
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, handler);
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.reason, "File too large");
    EXPECT_EQ(TempDir::read(dir.path() / "sword.jb"), "old\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A small file system of its own, filled to the last block: every write that needs space
// fails part-way, as on a full disk.
class FullDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "mounting a tmpfs needs root";
        }
        if (mount("tmpfs", m_dir.path().c_str(), "tmpfs", 0, "size=64k") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here: " << systemMessage(errno);
        }
        m_mounted = true;
        m_dir.write("old.jb", std::string(49, 'a'));
        std::ofstream filler(m_dir.path() / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size())) {
        }
    }
    void TearDown() override {
        if (m_mounted) {
            umount(m_dir.path().c_str());
        }
    }
    const fs::path& path() const { return m_dir.path(); }

  private:
    TempDir m_dir;
    bool m_mounted = false;
};

TEST_F(FullDisk, AppendsAndSavesAreAllOrNothing) {
    const std::u16string recording(20000, u'x');
    const auto old = path() / "old.jb";
    const auto fresh = path() / "new.jb";
    const SaveResult appended = appendScriptText(old, recording);
    EXPECT_FALSE(appended.ok);
    EXPECT_EQ(appended.reason, "No space left on device");
    EXPECT_EQ(TempDir::read(old), std::string(49, 'a'));

    EXPECT_FALSE(appendScriptText(fresh, recording).ok);
    EXPECT_FALSE(fs::exists(fresh));

    EXPECT_FALSE(writeScriptFile(old, {recording}).ok);
    EXPECT_EQ(TempDir::read(old), std::string(49, 'a'));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("old.jb", "filler"));
}

TEST(ScriptFiles, AnAppendCutShortTakesItsBytesBack) {
    TempDir dir;
    const auto file = dir.write("rec.jb", "old\r\n");
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit before = limit;
    limit.rlim_cur = 12;
    const auto handler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    const SaveResult appended = appendScriptText(file, u"a recording longer than the limit");
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, handler);
    EXPECT_FALSE(appended.ok);
    EXPECT_EQ(appended.reason, "File too large");
    EXPECT_EQ(TempDir::read(file), "old\r\n");
}
#endif

TEST(ScriptFiles, SaveOverAFolderFailsAndReportsIt) {
    TempDir dir;
    fs::create_directories(dir.path() / "sword.jb" / "inside");
    const SaveResult saved = saveEditorScript(dir.path(), VectorLineList({u"new"}));
    EXPECT_FALSE(saved.ok);
    EXPECT_FALSE(saved.reason.empty());
    EXPECT_TRUE(fs::is_directory(dir.path() / "sword.jb" / "inside"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ScriptFiles, RefreshListsSortedFilesAndLoadsTheFirst) {
    TempDir dir;
    dir.write(u8"脚本/b.txt", "\xd7\xf8\xb1\xea:2-2\r\n");
    dir.write(u8"脚本/A.jb", "\xd7\xf8\xb1\xea:1-1\r\n");
    fs::create_directories(dir.path() / u8"脚本" / "sub");
    VectorLineList names({u"stale"});
    VectorLineList lines({u"stale"});
    const RefreshResult result = refreshScriptFolder(dir.path(), names, lines);
    EXPECT_EQ(result.status, RefreshResult::Status::Loaded);
    EXPECT_THAT(names.items(), ElementsAre(u"A.jb", u"b.txt"));
    EXPECT_THAT(lines.items(), ElementsAre(u"坐标:1-1"));
}

TEST(ScriptFiles, RefreshCreatesAMissingFolderAndReportsItEmpty) {
    TempDir dir;
    VectorLineList names({u"stale"});
    VectorLineList lines({u"stale"});
    EXPECT_EQ(refreshScriptFolder(dir.path(), names, lines).status, RefreshResult::Status::Empty);
    EXPECT_TRUE(fs::is_directory(dir.path() / u8"脚本"));
    EXPECT_EQ(names.count(), 0);
    EXPECT_EQ(lines.count(), 0);
    EXPECT_EQ(refreshScriptFolder(dir.path(), names, lines).status, RefreshResult::Status::Empty);
}

TEST(ScriptFiles, RefreshLeavesOutWhatIsNoRegularFile) {
    TempDir dir;
    fs::create_directories(dir.path() / u8"脚本");
    std::error_code ec;
    fs::create_symlink(dir.path() / "nowhere", dir.path() / u8"脚本" / "a.jb", ec);
    if (ec) {
        GTEST_SKIP() << "no symbolic links here: " << ec.message();
    }
    dir.write(u8"脚本/b.jb", "x\r\n");
    VectorLineList names;
    VectorLineList lines;
    const RefreshResult result = refreshScriptFolder(dir.path(), names, lines);
    // A dangling link is no regular file and is not listed; b.jb loads.
    EXPECT_EQ(result.status, RefreshResult::Status::Loaded);
    EXPECT_THAT(names.items(), ElementsAre(u"b.jb"));
}

TEST(ScriptFiles, AnAppendStartsOnALineOfItsOwnInTheFilesEncoding) {
    TempDir dir;
    const std::string recording = "\xbc\xfc\xc5\xcc:a\r\n\r\n";  // 键盘:a, in GBK
    const std::string recordingUtf8 = "\xe9\x94\xae\xe7\x9b\x98:a\r\n\r\n";
    const std::string bom(kUtf8Bom);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", recording},
        {"old\r\n", "old\r\n" + recording},
        {"old\n", "old\n" + recording},
        {"old\r", "old\r" + recording},
        // The last line has no line end: the recording does not go into it.
        {"\xbc\xfc\xc5\xcc:abc", "\xbc\xfc\xc5\xcc:abc\r\n" + recording},
        {bom + "x\n", bom + "x\n" + recordingUtf8},
        {bom, bom + recordingUtf8},
        {bom + "x", bom + "x\r\n" + recordingUtf8},
        // UTF-8 without a mark, as the reading finds it, takes UTF-8 too.
        {"\xe5\xbb\xb6\xe8\xbf\x9f:1\n", "\xe5\xbb\xb6\xe8\xbf\x9f:1\n" + recordingUtf8},
    };
    for (const auto& [old, appended] : cases) {
        SCOPED_TRACE(::testing::PrintToString(old));
        const auto file = dir.write("rec.jb", old);
        ASSERT_TRUE(appendScriptText(file, u"键盘:a\r\n").ok);
        EXPECT_EQ(TempDir::read(file), appended);
    }
    // Nothing but the target is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

#ifndef _WIN32
// What killed appends and recorders leave behind: the temporary files of processes that are gone
// go when the program next writes or lists that folder; a live process's stay. A kept recording
// that nobody saved is found, unless its recorder still runs.
TEST(ScriptFiles, LeftoversOfGoneProcessesAreRemovedAndUnsavedRecordingsFound) {
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string dead = ".tmp-" + std::to_string(child) + "-123456";
    // The first process of the system runs as long as the system does.
    const std::string live = ".tmp-1-654321";
    for (const char* touch : {"append", "list", "record"}) {
        SCOPED_TRACE(touch);
        TempDir dir;
        const fs::path script = dir.write("s.jb", "old\r\n");
        for (const std::string& name : {"s.jb" + dead, "s.jb" + live, std::string("s.jb.tmp123456"),
                                        std::string("x.tmp-ab-1")}) {
            dir.write(name, std::string(1000, 'x'));
        }
        if (touch == std::string("append")) {
            ASSERT_TRUE(appendScriptText(script, u"a").ok);
        } else if (touch == std::string("list")) {
            VectorLineList names;
            ASSERT_TRUE(listScriptFolder(dir.path(), names).ok);
        } else {
            RecordingFile recording;
            ASSERT_TRUE(recording.create(dir.path()));
            recording.remove();
        }
        EXPECT_FALSE(fs::exists(dir.path() / ("s.jb" + dead)));
        EXPECT_TRUE(fs::exists(dir.path() / ("s.jb" + live)));
        EXPECT_TRUE(fs::exists(dir.path() / "s.jb.tmp123456"));
        EXPECT_TRUE(fs::exists(dir.path() / "x.tmp-ab-1"));
    }

    TempDir dir;
    const fs::path unsaved = dir.write(u8"录制-20260101-120000.jb", "\xd1\xd3\xb3\xd9:1\r\n");
    dir.write(u8"录制-20260101-120001.jb", "");
    RecordingFile running;
    ASSERT_TRUE(running.create(dir.path()));
    ASSERT_TRUE(running.add("\xd1\xd3\xb3\xd9:2\r\n"));
    EXPECT_THAT(RecordingFile::unsavedIn(dir.path()), ElementsAre(unsaved));
    running.remove();
}

TEST(ScriptFiles, AnAppendGoesWhereALinkPointsAndKeepsThePermissions) {
    TempDir dir;
    const auto real = dir.write("real/rec.jb", "old\r\n");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const auto link = dir.path() / "link.jb";
    fs::create_symlink("real/rec.jb", link);
    ASSERT_TRUE(appendScriptText(link, u"new\r\n").ok);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(TempDir::read(real), "old\r\nnew\r\n\r\n");
    EXPECT_EQ(fs::status(real).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The editor's save replaces its file the same way.
    ASSERT_TRUE(writeScriptFile(link, {u"saved"}).ok);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(TempDir::read(real), "saved\r\n");
    EXPECT_EQ(fs::status(real).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}
#endif

TEST(ScriptFiles, AppendAddsTheTextAndALineEnd) {
    TempDir dir;
    const auto file = dir.write("rec.jb", "old\r\n");
    ASSERT_TRUE(appendScriptText(file, u"键盘:a\r\n").ok);
    ASSERT_TRUE(appendScriptText(file, u"").ok);
    EXPECT_EQ(TempDir::read(file), "old\r\n\xbc\xfc\xc5\xcc:a\r\n\r\n\r\n");
    EXPECT_FALSE(appendScriptText(dir.path() / "no" / "such.jb", u"x").ok);
}

}  // namespace
}  // namespace dolvane
