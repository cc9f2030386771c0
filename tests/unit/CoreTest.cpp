// The window's behaviour without a window: the application core against a fake desktop, a
// fake event loop and a fake view.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AppCore.h"
#include "CoreFakes.h"
#include "FakeInputCapture.h"
#include "KeyWatch.h"
#include "Messages.h"
#include "PlaySession.h"
#include "PlaySettings.h"
#include "Player.h"
#include "PointerWatch.h"
#include "RecordingSession.h"
#include "TempDir.h"
#include "UnavailableCapture.h"
#include "VirtualKeys.h"

namespace dolvane {
namespace {

using messages::Message;
using ::testing::ElementsAre;

// Key watch driven by the test: key codes pushed onto pending are handed to the core when it next
// asks, and pollFd returns -1, so the presses reach the core on a Timer1 tick rather than through
// a watched descriptor.
class FakeKeyWatch final : public KeyWatch {
  public:
    std::vector<int> pending;
    // std::exchange returns the queued codes and leaves the list empty, so each queued press is
    // reported by exactly one call.
    std::vector<int> takePresses() override { return std::exchange(pending, {}); }
    int pollFd() const override { return -1; }
};

// Pointer watch driven by the test: a move is reported once per setting of moved, and kFd is the
// descriptor the test later looks up in loop.watches to signal readability by hand.
class FakePointerWatch final : public PointerWatch {
  public:
    static constexpr int kFd = 7;
    bool moved = false;
    // Returns the flag and clears it in one step, so a second call without a new move reports
    // nothing.
    bool takeMoves() override { return std::exchange(moved, false); }
    int pollFd() const override { return kFd; }
};

// GBK bytes of the ASCII-and-keyword scripts these tests write.
std::string gbk(const std::string& ascii) {
    std::string out;
    for (std::size_t i = 0; i < ascii.size(); ++i) {
        if (ascii.compare(i, 2, "MV") == 0) {
            out += "\xd7\xf8\xb1\xea";  // 坐标
            // Skips the second letter of the code; the loop's own ++i then moves past it.
            ++i;
        } else if (ascii.compare(i, 2, "DL") == 0) {
            out += "\xd1\xd3\xb3\xd9";  // 延迟
            ++i;
        } else if (ascii.compare(i, 2, "KB") == 0) {
            out += "\xbc\xfc\xc5\xcc";  // 键盘
            ++i;
        } else if (ascii.compare(i, 2, "WH") == 0) {
            out += "\xb9\xf6\xc2\xd6";  // 滚轮
            ++i;
        } else {
            out += ascii[i];
        }
    }
    return out;
}

// Each test gets its own temporary folder, desktop, event loop, view and in-memory settings store.
// Capture is always unavailable, with the reason "no capture here", which the recording test
// expects to see quoted. The pointer watch stays null unless a test sets it before open().
class CoreTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    testing::FakeDesktop desktop;
    // Members are built in declaration order, so desktop already exists when the loop is
    // constructed from it.
    testing::FakeEventLoop loop{desktop};
    testing::FakeView view;
    testing::MemorySettings settings;
    FakeKeyWatch keys;
    PointerWatch* pointer = nullptr;
    UnavailableCapture capture{"no capture here"};
    // The three lists handed to attach(); tests read them to see what the core shows in the
    // reader, the file list and the editor.
    VectorLineList reader, files, editor;
    // Read through the lambda given to attach() each time the core asks for it, so a value set
    // after open() still takes effect: 5 tenths shows up as "sleep 500".
    int pauseTenths = 0;
    std::unique_ptr<AppCore> core;

    // Writes into the 脚本 subfolder, the folder that load() lists, converting the keyword codes to
    // GBK first.
    void script(const std::string& name, const std::string& lines) {
        dir.write(std::filesystem::path(u"脚本") / name, gbk(lines));
    }
    // Loads the core; what start-up said is kept only when asked for.
    AppCore& open(bool keepMessages = false) {
        std::filesystem::create_directories(dir.path() / u"脚本");
        // As the program's main does: the core on the desktop, then its front end attached.
        core = std::make_unique<AppCore>(
            AppCore::Parts{desktop, capture, &keys, loop, &settings, pointer}, dir.path());
        // The core is attached before load(), so that what load() lists and selects already has
        // lists and a view to land in.
        core->attach(view, AppCore::Lists{reader, files, editor}, [this] { return pauseTenths; });
        core->load();
        if (!keepMessages) {
            view.messages.clear();
        }
        return *core;
    }
    // Queues the keys, then ticks Timer1; the core picks them up at that tick.
    void press(std::initializer_list<int> pressed) {
        keys.pending.insert(keys.pending.end(), pressed);
        loop.tick("Timer1");
    }
};

// The files are listed in name order even though b.jb was written first, and the first of them,
// a.jb, is read into the reader in its GBK-decoded form.
TEST_F(CoreTest, LoadListsTheFolderAndReadsItsFirstScript) {
    script("b.jb", "MV:2-2\r\n");
    script("a.jb", "MV:1-1\r\nDL:1\r\n");
    open();
    EXPECT_THAT(files.items(), ElementsAre(u"a.jb", u"b.jb"));
    EXPECT_THAT(reader.items(), ElementsAre(u"坐标:1-1", u"延迟:1"));
    EXPECT_THAT(view.selectedFileRows, ElementsAre(0));
    EXPECT_TRUE(view.messages.empty());
    // After a load, Timer1 keeps running; press() depends on that timer.
    EXPECT_TRUE(loop.running("Timer1"));
}

// The selected-row history traced: 0 from open, 2 from loadScript(2), -1 from the failed
// loadScript(1), 0 from loadScript(0); rows 7 and -1 add nothing. Then 2 again, 0 from
// refreshScripts, and -1 once the editor's file is in the reader.
TEST_F(CoreTest, TheFileChosenInTheListIsTheOneF9Plays) {
    script("a.jb", "MV:1-1\r\n");
    script("b.jb", "MV:2-2\r\n");
    script("c.jb", "MV:3-3\r\n");
    open();
    core->loadScript(2);
    EXPECT_THAT(reader.items(), ElementsAre(u"坐标:3-3"));
    press({vk::kF9});
    // The F9 play is posted, so only runPosted makes it move the pointer.
    loop.runPosted();
    EXPECT_THAT(desktop.calls, ElementsAre("move 3,3"));

    // A file that went away since the folder was listed: the reader holds nothing of it.
    std::filesystem::remove(dir.path() / u"脚本" / "b.jb");
    core->loadScript(1);
    EXPECT_TRUE(reader.items().empty());
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].title, u"错误");
    EXPECT_EQ(view.messages[0].text.rfind(u"无法读取脚本文件 ", 0), 0u);

    // No file at that row: nothing changes.
    core->loadScript(0);
    core->loadScript(7);
    core->loadScript(-1);
    EXPECT_THAT(reader.items(), ElementsAre(u"坐标:1-1"));

    // 刷新 and the editor's file: the first file again, and none of the folder's.
    core->loadScript(2);
    core->refreshScripts();
    core->loadEditorFileIntoReader();
    EXPECT_THAT(view.selectedFileRows, ElementsAre(0, 2, -1, 0, 2, 0, -1));
}

// gone.jb is listed but absent from disk, so the folder play meets two readable files and one
// unreadable one.
TEST_F(CoreTest, TheFolderPlaySelectsEachFileAsItPlays) {
    script("a.jb", "MV:1-1\r\n");
    script("c.jb", "MV:3-3\r\n");
    open();
    files.add(u"gone.jb");
    // Cleared so that only the rows chosen by the folder play are compared.
    view.selectedFileRows.clear();
    core->playFolder();
    loop.runPosted();
    EXPECT_THAT(view.selectedFileRows, ElementsAre(0, 1, -1));
}

TEST_F(CoreTest, AnEmptyFolderWarns) {
    // Start-up messages are kept here, because the warning about an empty folder comes from
    // load().
    open(true);
    EXPECT_THAT(view.messages, ElementsAre(Message{u"未发现脚本文件，请编辑", u"警告"}));
}

// DL:1 shows as "pump 20", and DL:50 in a later test as "pump 1000": twenty per unit at the
// default speed. The marked rows follow each line in turn, then -1 once the play is over.
TEST_F(CoreTest, F9PlaysTheReaderOnceTheHotkeyHasReturnedAndTheTitleSaysSo) {
    script("a.jb", "MV:1-1\r\nDL:1\r\nMV:2-2\r\n");
    open();
    press({vk::kF9});
    EXPECT_TRUE(desktop.calls.empty()) << "the play starts after the hotkey returned";
    loop.runPosted();
    EXPECT_THAT(desktop.calls, ElementsAre("move 1,1", "pump 20", "move 2,2"));
    EXPECT_THAT(view.titles, ElementsAre(u"Dolvane - 正在运行 (Esc 停止)", u"Dolvane"));
    EXPECT_THAT(view.runningTexts, ElementsAre(u"正在运行 — Esc 停止", u""));
    EXPECT_THAT(view.markedRows, ElementsAre(0, 1, 2, -1));
}

// The core outlives its front end (main owns it): once the window has gone, nothing of the
// window is touched any more, whatever is still under way.
TEST_F(CoreTest, AFrontEndThatWentIsToldAndAskedNothingMore) {
    script("a.jb", "MV:1-1\r\nDL:1\r\nMV:2-2\r\n");
    open();
    press({vk::kF9});
    const std::size_t titles = view.titles.size();
    const std::size_t marked = view.markedRows.size();
    core->detach();
    loop.runPosted();
    // The play ran, on lists that are gone: it read nothing of them.
    EXPECT_TRUE(desktop.calls.empty());
    EXPECT_EQ(view.titles.size(), titles);
    EXPECT_EQ(view.markedRows.size(), marked);
    const int readerLines = reader.count();
    // Calls made while detached change neither the reader nor the editor, and they raise no
    // message.
    core->refreshScripts();
    core->addLeftClickLine();
    EXPECT_EQ(reader.count(), readerLines);
    EXPECT_EQ(editor.count(), 0);
    EXPECT_TRUE(view.messages.empty());
}

// The posted Esc runs while the first play waits inside its 1000 pump, so the move to 2,2 never
// happens and releaseAll follows instead. The second run shows that stopping does not carry over
// to the next play.
TEST_F(CoreTest, EscStopsEveryPlayAndReleasesWhatTheyHold) {
    script("a.jb", "MV:1-1\r\nDL:50\r\nMV:2-2\r\n");
    open();
    press({vk::kF9});
    // The user's Esc arrives while the play waits.
    loop.post([this] { press({vk::kEscape}); });
    loop.runPosted();
    EXPECT_THAT(desktop.calls, ElementsAre("move 1,1", "pump 1000", "releaseAll"));
    // The next play runs as usual.
    desktop.calls.clear();
    press({vk::kF9});
    loop.runPosted();
    EXPECT_THAT(desktop.calls, ElementsAre("move 1,1", "pump 1000", "move 2,2"));
}

// onLine fires for each line played. On the first line it asks for ten more plays, so those plays
// begin inside the first one's wait and depth() rises. Both the deepest depth and the number of
// completed plays equal kMaxNestedPlays, so requests past the cap play nothing.
TEST_F(CoreTest, NoMoreThanEightPlaysRunOrWaitWhateverStartsThem) {
    script("a.jb", "DL:1\r\nMV:7-7\r\n");
    open();
    int deepest = 0;
    bool asked = false;
    core->player().onLine = [&](LineList&, int) {
        deepest = std::max(deepest, core->player().depth());
        // The flag keeps the ten requests to the first line, so the nested plays do not ask again.
        if (!asked) {
            // Ten more plays asked for while the first runs, by the menu and by F9.
            asked = true;
            for (int i = 0; i < 5; ++i) {
                core->playReader();
                press({vk::kF9});
            }
        }
    };
    press({vk::kF9});
    loop.runPosted();
    EXPECT_EQ(deepest, PlaySession::kMaxNestedPlays);
    EXPECT_EQ(std::count(desktop.calls.begin(), desktop.calls.end(), "move 7,7"),
              PlaySession::kMaxNestedPlays);
}

TEST_F(CoreTest, FolderPlayPausesAfterEachFileAndReportsUnreadableOnes) {
    script("a.jb", "MV:1-1\r\n");
    script("c.jb", "MV:3-3\r\n");
    open();
    files.add(u"gone.jb");
    pauseTenths = 5;
    core->playFolder();
    loop.runPosted();
    // The file that could not be read still has its pause after it.
    EXPECT_THAT(testing::joinSleeps(desktop.calls),
                ElementsAre("move 1,1", "sleep 500", "move 3,3", "sleep 1000"));
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].title, u"错误");
    EXPECT_EQ(view.messages[0].text.rfind(u"无法读取脚本文件 ", 0), 0u);
}

// Repeat 2 adds a round counter with a total to the title and the running text, and the plain
// running text returns before the final reset.
TEST_F(CoreTest, RepeatedPlaysShowTheRoundInTheTitle) {
    script("a.jb", "MV:1-1\r\n");
    open();
    core->settings().setRepeat(2);
    press({vk::kF9});
    loop.runPosted();
    EXPECT_THAT(view.titles, ElementsAre(u"Dolvane - 正在运行 (Esc 停止)",
                                         u"Dolvane - 正在运行 (Esc 停止) - 第 1/2 遍",
                                         u"Dolvane - 正在运行 (Esc 停止) - 第 2/2 遍",
                                         u"Dolvane - 正在运行 (Esc 停止)", u"Dolvane"));
    EXPECT_THAT(view.runningTexts,
                ElementsAre(u"正在运行 — Esc 停止", u"正在运行 第 1/2 遍 — Esc 停止",
                            u"正在运行 第 2/2 遍 — Esc 停止", u"正在运行 — Esc 停止", u""));
    view.runningTexts.clear();
    // Repeat 0 plays until stopped, so the counter shows no total. The script has one line, so the
    // third onLine is round 3; Esc there ends the play after that round.
    core->settings().setRepeat(0);
    int rounds = 0;
    core->player().onLine = [&](LineList&, int) {
        if (++rounds == 3) {
            press({vk::kEscape});
        }
    };
    press({vk::kF9});
    loop.runPosted();
    EXPECT_THAT(view.runningTexts,
                ElementsAre(u"正在运行 — Esc 停止", u"正在运行 第 1 遍 — Esc 停止",
                            u"正在运行 第 2 遍 — Esc 停止", u"正在运行 第 3 遍 — Esc 停止",
                            u"正在运行 — Esc 停止", u""));
}

// typeKeysResult set to false makes both KB lines fail, while MV still plays; the two failures are
// reported together once the play ends.
TEST_F(CoreTest, LinesThatDidNotPlayAreToldOnceThePlayIsOver) {
    script("a.jb", "KB:ab\r\nMV:1-1\r\nKB:c\r\n");
    open();
    desktop.typeKeysResult = false;
    // While the box is open, the title and the running text no longer say a play runs.
    std::u16string titleWhileTold, runningWhileTold = u"not set";
    view.onMessage = [&](const Message&) {
        titleWhileTold = view.currentTitle;
        runningWhileTold = view.runningTexts.empty() ? u"none" : view.runningTexts.back();
    };
    press({vk::kF9});
    loop.runPosted();
    EXPECT_THAT(
        view.messages,
        ElementsAre(Message{u"有 2 行未能运行。第一行：第 1 行：部分按键未能输入", u"警告"}));
    EXPECT_EQ(titleWhileTold, u"Dolvane");
    EXPECT_EQ(runningWhileTold, u"");
}

// A picture that cannot be read leaves its wait blind: the play stops there, as when its time
// runs out, and the user is told the line, the picture and why, in Chinese throughout.
TEST_F(CoreTest, AWaitWhosePictureCannotBeReadStopsThePlay) {
    // A screen of 100 by 100 whose capture is a single zero pixel, so a wait has an area to look
    // at but never finds its picture.
    class BlackScreen final : public ScreenCapture {
      public:
        std::optional<Rect> screenArea() override { return Rect{0, 0, 100, 100}; }
        std::optional<PixelView> capture(Rect) override { return PixelView{&m_pixel, 1, 1, 1}; }

      private:
        std::uint32_t m_pixel = 0;
    } screen;
    // text.png exists but holds text, and folder.png is a directory; together with the missing
    // nothere.png they give three distinct read failures.
    dir.write(std::filesystem::path(u"脚本") / u"图片" / "text.png", "not a picture");
    std::filesystem::create_directories(dir.path() / u"脚本" / u"图片" / "folder.png");
    struct Case {
        const char* picture;
        const char16_t* told;
    };
    const Case cases[] = {
        {"nothere.png", u"运行已停止：第 2 行：无法读取图片 图片/nothere.png（文件不存在）"},
        {"folder.png", u"运行已停止：第 2 行：无法读取图片 图片/folder.png（这是一个文件夹）"},
        {"text.png",
         u"运行已停止：第 2 行：无法读取图片 图片/text.png（不是图片，或图片格式无法识别（只读 "
         u"PNG））"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        // 找图:图片/NAME, then a click that would land where the picture was to be found.
        script("a.jb", "MV:5-5\r\n\xd5\xd2\xcd\xbc:\xcd\xbc\xc6\xac/" + std::string(c.picture) +
                           "\r\nMV:1-1\r\n");
        // Each case starts from a fresh core. setScreen follows open() because open() builds a new
        // core.
        core.reset();
        open();
        core->setScreen(&screen);
        desktop.calls.clear();
        press({vk::kF9});
        loop.runPosted();
        EXPECT_THAT(desktop.calls, ElementsAre("move 5,5", "releaseAll"));
        EXPECT_THAT(view.messages, ElementsAre(Message{c.told, u"警告"}));
    }

    // The system's reasons that no table knows are told in Chinese too.
    ScriptPlayer::LineProblem problem;
    problem.kind = ScriptPlayer::LineProblem::Kind::NoPicture;
    problem.wait = ScreenWait{};
    problem.wait->picture = u"p.png";
    for (const auto& [reason, told] :
         {std::pair{"Permission denied", u"：无法读取图片 p.png（没有权限）"},
          std::pair{"not a PNG picture (error 0x88982F50)",
                    u"：无法读取图片 p.png（不是图片，或图片格式无法识别（只读 PNG））"},
          std::pair{"Stale file handle", u"：无法读取图片 p.png（其他读取错误）"}}) {
        problem.reason = reason;
        EXPECT_EQ(messages::lineProblem(problem, messages::Language::Chinese), told) << reason;
    }
}

// An index past either end, 3 or -1, leaves the editor unchanged.
TEST_F(CoreTest, EditorLinesAreEditedInPlaceAndMovedUpAndDown) {
    open();
    for (const char16_t* line : {u"a", u"b", u"c"}) {
        editor.add(line);
    }
    core->editEditorLine(1, u"坐标：1-2");
    core->editEditorLine(3, u"past the end");
    core->editEditorLine(-1, u"before the start");
    EXPECT_THAT(editor.items(), ElementsAre(u"a", u"坐标：1-2", u"c"));

    // The line moved stays selected, so the next step moves it on; at an end it stays.
    editor.select(2);
    // With "c" selected at row 2, the first -1 moves it to row 1 and the second to row 0; the
    // third finds it at the top and leaves it there.
    for (int by : {-1, -1, -1}) {
        core->moveEditorLine(by);
    }
    EXPECT_THAT(editor.items(), ElementsAre(u"c", u"a", u"坐标：1-2"));
    EXPECT_EQ(editor.selectedIndex(), 0);
    core->moveEditorLine(1);
    EXPECT_THAT(editor.items(), ElementsAre(u"a", u"c", u"坐标：1-2"));
    EXPECT_EQ(editor.selectedIndex(), 1);
    // Nothing selected: nothing moves.
    editor.select(-1);
    core->moveEditorLine(1);
    EXPECT_THAT(editor.items(), ElementsAre(u"a", u"c", u"坐标：1-2"));
    EXPECT_TRUE(view.messages.empty());
}

// The saved name is trimmed, "  新脚本 " becoming 新脚本.jb. The new file joins the file list in name
// order, while the reader's file keeps its mark at row 1.
TEST_F(CoreTest, SaveAsWritesTheEditorToANamedScriptOfTheFolder) {
    script("b.jb", "MV:2-2\r\n");
    script("d.jb", "MV:4-4\r\n");
    open();
    core->loadScript(1);
    // The core does not select this row itself; the test marks it as the window would.
    files.select(1);  // as the window marks the reader's file
    editor.add(u"坐标：1-2");
    editor.add(u"键盘：中文");
    const auto folder = dir.path() / u"脚本";
    const Message saved{u"保存成功", u"O(∩_∩)O哈哈~"};

    // A name without an extension is a .jb script; the file list shows it at once, the reader's
    // file still marked.
    view.textAnswers = {u"  新脚本 "};
    core->saveEditorAs();
    EXPECT_EQ(view.textQuestions.at(0).text, u"保存到脚本文件夹的文件名（不写扩展名时加 .jb）：|");
    EXPECT_EQ(view.textQuestions.at(0).title, u"另存为");
    EXPECT_EQ(testing::TempDir::read(folder / u"新脚本.jb"), gbk("MV") +
                                                                 "\xa3\xba"
                                                                 "1-2\r\n" +
                                                                 gbk("KB") +
                                                                 "\xa3\xba\xd6\xd0\xce\xc4\r\n");
    EXPECT_THAT(files.items(), ElementsAre(u"b.jb", u"d.jb", u"新脚本.jb"));
    EXPECT_EQ(view.selectedFileRows.back(), 1);
    EXPECT_THAT(view.messages, ElementsAre(saved));

    // An existing script is replaced only when the user says yes.
    view.messages.clear();
    // Three names and three answers are queued for three calls. No and Cancel each keep b.jb as it
    // was and show nothing, and Yes overwrites it with the editor's contents.
    view.textAnswers = {u"b.jb", u"b.jb", u"b.jb"};
    view.answers = {View::Answer::No, View::Answer::Cancel, View::Answer::Yes};
    for (int i = 0; i < 2; ++i) {
        core->saveEditorAs();
        EXPECT_EQ(testing::TempDir::read(folder / "b.jb"), gbk("MV:2-2\r\n"));
    }
    EXPECT_TRUE(view.messages.empty());
    core->saveEditorAs();
    EXPECT_EQ(testing::TempDir::read(folder / "b.jb"),
              testing::TempDir::read(folder / u"新脚本.jb"));
    // The same overwrite question is asked on every attempt.
    EXPECT_THAT(view.questions,
                ElementsAre(Message{u"脚本文件夹中已有“b.jb”。要用编辑器的内容覆盖它吗？原有的内容"
                                    u"会丢失。",
                                    u"另存为"},
                            Message{view.questions[0]}, Message{view.questions[0]}));
    EXPECT_THAT(view.messages, ElementsAre(saved));

    // Bad names are refused with the reason, and nothing is written; a cancel says nothing.
    struct Case {
        const char16_t* name;
        const char16_t* told;
    };
    // Each refused name shows its reason under the warning title, and the file list at the end
    // shows that nothing was written.
    const Case cases[] = {
        {u"", u"请输入文件名。"},
        {u"   ", u"请输入文件名。"},
        {u"a/b", u"文件名“a/b”不能用：文件名里不能有 \\ / : * ? \" < > | 和控制字符。"},
        {u"..", u"文件名“..”不能用：文件名不能以点或空格结尾。"},
        {u"x?.jb", u"文件名“x?.jb”不能用：文件名里不能有 \\ / : * ? \" < > | 和控制字符。"},
        {u"tab\tin", u"文件名“tab\tin”不能用：文件名里不能有 \\ / : * ? \" < > | 和控制字符。"},
        {u"nul.jb", u"文件名“nul.jb”不能用：NUL 是 Windows 保留给设备的名字。"},
        {u"Com1", u"文件名“Com1”不能用：COM1 是 Windows 保留给设备的名字。"},
    };
    for (const Case& c : cases) {
        view.messages.clear();
        view.textAnswers = {c.name};
        core->saveEditorAs();
        EXPECT_THAT(view.messages, ElementsAre(Message{c.told, u"警告"}));
    }
    // 201 characters is one more than the 200 the message allows.
    const std::u16string longName(201, u'长');
    view.messages.clear();
    view.textAnswers = {longName};
    core->saveEditorAs();
    EXPECT_THAT(view.messages, ElementsAre(Message{u"文件名太长：最多 200 个字符。", u"警告"}));
    view.messages.clear();
    // std::nullopt answers the question as a cancel, which adds no message and no file.
    view.textAnswers = {std::nullopt};
    core->saveEditorAs();
    EXPECT_TRUE(view.messages.empty());
    EXPECT_THAT(files.items(), ElementsAre(u"b.jb", u"d.jb", u"新脚本.jb"));
}

// pickPoint starts a 1 s countdown from 3. Calling it again midway starts over at 3, so the texts
// run 3, 2, 3, 2, 1, and then "" once the cursor is read on the third tick after the restart.
TEST_F(CoreTest, PickCountsDownThenPutsThePointerIntoTheBoxes) {
    open();
    desktop.cursor = Point{640, 48};
    core->pickPoint();
    EXPECT_TRUE(loop.running("pickCountdown"));
    EXPECT_EQ(loop.timers.at("pickCountdown")->interval, 1000);
    loop.tick("pickCountdown");
    // Asked again, it counts from the start.
    core->pickPoint();
    loop.tick("pickCountdown");
    loop.tick("pickCountdown");
    // Two ticks after the restart are not enough: the point is read only on the tick that finishes
    // the count.
    EXPECT_TRUE(view.pickedPoints.empty());
    loop.tick("pickCountdown");
    EXPECT_THAT(view.countdownTexts,
                ElementsAre(u"取点：3 秒后读取光标位置", u"取点：2 秒后读取光标位置",
                            u"取点：3 秒后读取光标位置", u"取点：2 秒后读取光标位置",
                            u"取点：1 秒后读取光标位置", u""));
    EXPECT_THAT(view.pickedPoints, ElementsAre(Point{640, 48}));
    EXPECT_FALSE(loop.running("pickCountdown"));

    // Where the pointer cannot be read, the user is told so.
    desktop.cursorFails = true;
    core->pickPoint();
    for (int i = 0; i < AppCore::kPickSeconds; ++i) {
        loop.tick("pickCountdown");
    }
    EXPECT_THAT(view.pickedPoints, ElementsAre(Point{640, 48}));
    EXPECT_THAT(view.messages, ElementsAre(Message{u"Wayland 下无法读取光标位置", u"提示"}));
}

// A bad line counts once however many rounds run. The second case has two bad KB lines and repeat
// 3, yet reports 2 lines, while MV:1-1 moves three times. One bad line gives the "：" form with its
// detail; more than one gives the count and then "第一行：".
TEST_F(CoreTest, EachLineThatDidNotPlayCountsOnceWhateverWentWrong) {
    struct Case {
        std::string lines;
        int repeat;
        const char16_t* told;
    };
    const Case cases[] = {
        {"KB:{FOO}\r\nMV:1-1\r\n", 1,
         u"有 1 行未能运行：第 1 行：按键写法有误（未知的按键名 {FOO}，第 2 个字符），未输入"},
        {"MV:1-1\r\nKB:{ENTER\r\nKB:x)\r\n", 3,
         u"有 2 行未能运行。第一行：第 2 行：按键写法有误（“{”没有闭合，第 1 个字符），未输入"},
        {"KB:+\r\n", 1,
         u"有 1 行未能运行：第 1 行：按键写法有误（修饰键（+ ^ %）后面没有按键，第 1 "
         u"个字符），未输入"},
        {"KB:{a 99999}\r\n", 1,
         u"有 1 行未能运行：第 1 行：按键写法有误（重复次数太大：最多 32767，第 4 "
         u"个字符），未输入"},
        {"KB:" + std::string(101, '(') + "a" + std::string(101, ')') + "\r\n", 1,
         u"有 1 行未能运行：第 1 行：按键写法有误（括号嵌套超过 100 层，第 101 个字符），未输入"},
        // A name of half a megabyte is cut short, and telling of it crashes nothing.
        {"KB:{" + std::string(500000, 'A') + "}\r\n", 1,
         u"有 1 行未能运行：第 1 行：按键写法有误（未知的按键名 {AAAAAAAAAAAAAAAA...}，第 2 "
         u"个字符），未输入"},
        {"MV:1-1\r\nWH:1000001\r\n", 1, u"有 1 行未能运行：第 2 行：滚轮超过 1000000 格，未滚动"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.substr(0, 40));
        script("a.jb", c.lines);
        open();
        core->settings().setRepeat(c.repeat);
        desktop.calls.clear();
        press({vk::kF9});
        loop.runPosted();
        EXPECT_THAT(view.messages, ElementsAre(Message{c.told, u"警告"}));
        // The other lines play, every round.
        EXPECT_EQ(std::count(desktop.calls.begin(), desktop.calls.end(), "move 1,1"),
                  c.lines.find("MV:1-1") == std::string::npos ? 0 : c.repeat);
        // A KB line whose key text cannot be parsed is never typed, so no call starting with
        // "keys" reaches the desktop.
        EXPECT_TRUE(
            std::none_of(desktop.calls.begin(), desktop.calls.end(),
                         [](const std::string& call) { return call.rfind("keys", 0) == 0; }));
        // The core and the stored settings are both cleared so that one case's repeat does not
        // carry into the next.
        core.reset();
        settings.values.clear();
    }
}

// tidyUpDone set to false leaves keymap tidying unfinished after the play, which keeps the tidyUp
// timer running; once the desktop reports it done, one tick stops the timer.
TEST_F(CoreTest, KeymapTidyingThatIsLeftOverRunsWhileTheWindowIdles) {
    script("a.jb", "KB:a\r\n");
    open();
    desktop.tidyUpDone = false;
    press({vk::kF9});
    loop.runPosted();
    EXPECT_TRUE(loop.running("tidyUp"));
    desktop.tidyUpDone = true;
    loop.tick("tidyUp");
    EXPECT_FALSE(loop.running("tidyUp"));
}

// The toggle happens in posted work: right after the press the view still counts as shown, and
// only runPosted hides it. The second press shows it again the same way.
TEST_F(CoreTest, F5ShowsAndHidesOnceTheLineInHandIsDone) {
    open();
    press({vk::kF5});
    EXPECT_TRUE(view.shown);
    loop.runPosted();
    EXPECT_FALSE(view.shown);
    press({vk::kF5});
    loop.runPosted();
    EXPECT_TRUE(view.shown);
}

// An empty key line is refused with a hint and adds nothing to the editor. A four-digit coordinate
// is accepted and a five-digit one refused with a message.
TEST_F(CoreTest, HandEditorLinesAndTheirChecks) {
    open();
    core->addLeftClickLine();
    core->addRightClickLine();
    core->addMoveLine(u"12", u"34");
    core->addKeyLine(u"a\r\nb");
    core->addKeyLine(u"");
    EXPECT_THAT(editor.items(),
                ElementsAre(u"鼠标：左键", u"鼠标：右键", u"坐标：12-34", u"键盘：a\r\nb"));
    EXPECT_TRUE(core->acceptCoordinate(u"1234"));
    EXPECT_FALSE(core->acceptCoordinate(u"12345"));
    EXPECT_THAT(view.messages, ElementsAre(Message{u"请输入按键", u"提示"},
                                           Message{u"坐标错误，请重新输入", u"Dolvane"}));
    // pauseText takes tenths of a second: 25 gives "2.5秒", while 30 gives "3秒" with no trailing
    // ".0".
    EXPECT_EQ(AppCore::pauseText(0), u"0秒");
    EXPECT_EQ(AppCore::pauseText(25), u"2.5秒");
    EXPECT_EQ(AppCore::pauseText(30), u"3秒");
}

// The editor's file is sword.jb in the root of the folder, not in 脚本, and it is written in GBK.
TEST_F(CoreTest, TheEditorFileIsSavedWithItsConfirmation) {
    open();
    core->addMoveLine(u"1", u"2");
    core->saveEditor();
    EXPECT_THAT(view.messages, ElementsAre(Message{u"保存成功", u"O(∩_∩)O哈哈~"}));
    EXPECT_EQ(testing::TempDir::read(dir.path() / "sword.jb"),
              "\xd7\xf8\xb1\xea\xa3\xba"
              "1-2\r\n");
}

// An empty editor over a non-empty sword.jb asks first, for both saveEditor and saveEditorQuietly.
// No and Cancel keep the file and show nothing; Yes empties it.
TEST_F(CoreTest, AnEmptyEditorOverwritesTheEditorFileOnlyWhenTheUserSaysSo) {
    const std::string kept =
        "\xd7\xf8\xb1\xea\xa3\xba"
        "1-2\r\n";
    dir.write("sword.jb", kept);
    open();
    struct Case {
        View::Answer answer;
        bool saved;
    };
    for (const Case c : {Case{View::Answer::No, false}, Case{View::Answer::Cancel, false},
                         Case{View::Answer::Yes, true}}) {
        for (const bool quietly : {false, true}) {
            // The file is rewritten before each round, because a Yes in the previous round may
            // have emptied it.
            dir.write("sword.jb", kept);
            view.messages.clear();
            view.questions.clear();
            view.answers = {c.answer};
            quietly ? core->saveEditorQuietly() : core->saveEditor();
            ASSERT_EQ(view.questions.size(), 1u);
            EXPECT_EQ(view.questions[0].text,
                      u"编辑器是空的。要用空的内容覆盖 sword.jb 吗？原有的内容会丢失。");
            EXPECT_EQ(testing::TempDir::read(dir.path() / "sword.jb"), c.saved ? "" : kept);
            if (!c.saved) {
                EXPECT_TRUE(view.messages.empty());
            }
        }
    }
    // Nothing to lose: an empty or missing file is written without a question.
    view.questions.clear();
    // sword.jb is empty at this point, left so by the last Yes case, so this save asks nothing;
    // the save after its removal asks nothing either.
    core->saveEditor();
    std::filesystem::remove(dir.path() / "sword.jb");
    core->saveEditor();
    EXPECT_TRUE(view.questions.empty());
    EXPECT_EQ(testing::TempDir::read(dir.path() / "sword.jb"), "");
}

// With repeat 0 and the 脚本 folder removed, every round would fail. Only one error is shown and the
// play ends on its own, since the Esc set for the fourth message never comes.
TEST_F(CoreTest, AScriptFolderThatGoesAwayDuringTheFolderPlayIsToldOnceAndEndsIt) {
    script("a.jb", "MV:1-1\r\n");
    script("b.jb", "MV:2-2\r\n");
    open();
    core->settings().setRepeat(0);  // until stopped
    std::filesystem::remove_all(dir.path() / u"脚本");
    // A user who has seen a few boxes too many presses Esc.
    view.onMessage = [&](const Message&) {
        if (view.messages.size() == 4) {
            press({vk::kEscape});
        }
    };
    core->playFolder();
    loop.runPosted();
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].title, u"错误");
    EXPECT_NE(view.messages[0].text.find(u"已不存在"), std::u16string::npos);
    EXPECT_FALSE(core->playing());
}

// Values written through core->settings() are read back by a new PlaySettings built on the same
// store.
TEST_F(CoreTest, SettingsAreRememberedThroughTheStore) {
    open();
    core->settings().setSpeed(2.5);
    core->settings().setRepeat(0);
    core->settings().setRecordingMode(RecordingMode::Precise);
    core->settings().setMoveMode(MoveMode::Thin);
    core->settings().setPauseTenths(25);
    core->settings().setBackend("wayland");
    PlaySettings again(&settings);
    EXPECT_EQ(again.backend(), "wayland");
    EXPECT_EQ(again.speed(), 2.5);
    EXPECT_EQ(again.repeat(), 0);
    EXPECT_EQ(again.pauseTenths(), 25);
    EXPECT_EQ(again.recording().mode, RecordingMode::Precise);
    EXPECT_EQ(again.recording().moves, MoveMode::Thin);

    // Whatever a hand-edited file says, the settings stay in range.
    settings.values = {{"play/speed", "1e9"},    {"play/repeat", "-4"},
                       {"recording/moves", "x"}, {"recording/precise", "maybe"},
                       {"play/pause", "31"},     {"play/backend", "mir"}};
    PlaySettings odd(&settings);
    EXPECT_EQ(odd.speed(), ScriptPlayer::kMaxSpeed);
    EXPECT_EQ(odd.repeat(), 0);
    EXPECT_EQ(odd.recording().moves, MoveMode::All);
    EXPECT_EQ(odd.recording().mode, RecordingMode::Classic);
    EXPECT_EQ(odd.pauseTenths(), PlaySettings::kMaxPauseTenths);
    EXPECT_EQ(odd.backend(), "auto");
    // A speed that is not a number reads as 1, and a negative pause as 0.
    settings.values = {{"play/speed", "fast"}, {"play/pause", "-1"}};
    EXPECT_EQ(PlaySettings(&settings).speed(), 1);
    EXPECT_EQ(PlaySettings(&settings).pauseTenths(), 0);
    // A pause that is not a whole number of tenths reads as 0.
    settings.values = {{"play/pause", "1.5"}};
    EXPECT_EQ(PlaySettings(&settings).pauseTenths(), 0);
}

// A recording file that was never saved is named once, when load() lists the folder; a later
// refresh says nothing more about it.
TEST_F(CoreTest, ARecordingNobodySavedIsNamedOnceWhenTheFolderIsListed) {
    const auto kept = dir.write(std::filesystem::path(u"脚本") / u8"录制-20260101-120000.jb",
                                "\xd1\xd3\xb3\xd9:1\r\n");
    open(true);
    const Message told{
        u"以下录制没有保存过，仍在脚本文件夹中，可以播放它们，或把它们加入到脚本中：\n" +
            messages::pathText(kept),
        u"提示"};
    EXPECT_THAT(view.messages, ElementsAre(told));
    view.messages.clear();
    core->refreshScripts();
    EXPECT_THAT(view.messages, ElementsAre());
}

// The warning is shown on every read of the file: once at load, then once each for refreshScripts
// and loadScript(0).
TEST_F(CoreTest, AScriptInUtf8IsNamedWhenItLoads) {
    // 坐标:1-2 and 键盘:中, as an editor that saves UTF-8 without a mark writes them.
    dir.write(std::filesystem::path(u"脚本") / "u.jb",
              "\xe5\x9d\x90\xe6\xa0\x87:1-2\n\xe9\x94\xae\xe7\x9b\x98:\xe4\xb8\xad\n");
    open(true);
    const Message warning{u"脚本文件 " + messages::pathText(dir.path() / u"脚本" / "u.jb") +
                              u" 没有 BOM，但其内容是 UTF-8 编码的脚本，已按 UTF-8 读入。",
                          u"提示"};
    EXPECT_THAT(view.messages, ElementsAre(warning));
    view.messages.clear();
    core->refreshScripts();
    core->loadScript(0);
    EXPECT_THAT(view.messages, ElementsAre(warning, warning));
}

// The window's recording lives beside the scripts until a save takes it or the user gives it
// up; when the desktop goes, it stays there.
TEST_F(CoreTest, TheWindowsRecordingLivesBesideTheScriptsUntilItIsSaved) {
    testing::FakeInputCapture input;
    const auto scripts = dir.path() / u"脚本";
    std::filesystem::create_directories(scripts);
    const auto recordings = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(scripts)) {
            found.push_back(entry.path());
        }
        return found;
    };
    // The session is built directly, without a core. Each "dingshiqi" tick writes the captured
    // events to a 录制- file in the scripts folder.
    RecordingSession session(desktop, input, loop, view, scripts);
    ASSERT_TRUE(session.startRecording({}));
    input.send(testing::moveEvent(10, 20, 1000));
    loop.tick("dingshiqi");
    ASSERT_EQ(recordings().size(), 1u);
    const auto kept = recordings()[0];
    EXPECT_TRUE(kept.filename().u8string().starts_with(u8"录制-"));
    EXPECT_EQ(testing::TempDir::read(kept), gbk("MV: 10- 20\r\n"));

    view.saveAnswers.push_back(dir.path() / "take");
    // Saving takes the file out of the scripts folder; the chosen name "take" gains .jb.
    session.stopAndSave();
    EXPECT_TRUE(testing::TempDir::read(dir.path() / "take.jb").starts_with(gbk("MV: 10- 20\r\n")));
    EXPECT_TRUE(recordings().empty());

    // Given up when the window closes without saving it.
    ASSERT_TRUE(session.startRecording({}));
    input.send(testing::moveEvent(30, 40, 2000));
    loop.tick("dingshiqi");
    EXPECT_EQ(recordings().size(), 1u);
    // Shutting down without a save deletes the pending recording.
    session.shutDown();
    EXPECT_TRUE(recordings().empty());

    // Kept when the process ends under it.
    ASSERT_TRUE(session.startRecording({}));
    input.send(testing::moveEvent(50, 60, 3000));
    // The rescue save writes the move even though no tick ran after it, and the file ends with a
    // blank line.
    EXPECT_TRUE(session.saveToRescueFile());
    ASSERT_EQ(recordings().size(), 1u);
    EXPECT_EQ(testing::TempDir::read(recordings()[0]), gbk("MV: 50- 60\r\n\r\n"));
}

// A capture that saw nothing says so at the stop; there is no save to offer, and nothing is
// left in the script folder.
TEST_F(CoreTest, ARecordingThatGotNoInputSaysSoInsteadOfAskingForAName) {
    testing::FakeInputCapture input;
    const auto scripts = dir.path() / u"脚本";
    std::filesystem::create_directories(scripts);
    RecordingSession session(desktop, input, loop, view, scripts);
    ASSERT_TRUE(session.startRecording({}));
    loop.tick("dingshiqi");
    view.saveAnswers.push_back(dir.path() / "take");
    session.stopAndSave();
    EXPECT_THAT(
        view.messages,
        ElementsAre(Message{u"本次录制没有录到任何鼠标或键盘操作，没有可保存的内容。", u"提示"}));
    EXPECT_EQ(view.saveAnswers.size(), 1u) << "a name was asked for";
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "take.jb"));
    EXPECT_TRUE(std::filesystem::is_empty(scripts));
    EXPECT_FALSE(session.hasUnsavedRecording());
}

// With the capture unavailable, the window is shown and the capture's reason is quoted in the
// error.
TEST_F(CoreTest, ARecordingThatCannotStartSaysWhy) {
    open();
    core->startRecording();
    EXPECT_TRUE(view.shown);
    EXPECT_THAT(view.messages, ElementsAre(Message{u"无法开始录制：no capture here", u"错误"}));
}

// pointer must be set before open(), because open() hands it to the core. The cursor is read once
// at load, and Timer2 does not run until a move arrives.
TEST_F(CoreTest, TheCursorReadoutLooksAfterMovesAndNotWhileThePointerRests) {
    FakePointerWatch watch;
    pointer = &watch;
    desktop.cursor = {3, 4};
    open();
    EXPECT_THAT(view.cursorTexts, ElementsAre(u"X: 3  Y: 4"));
    EXPECT_FALSE(loop.running("Timer2"));
    const auto readable = [&] { loop.watches.at(FakePointerWatch::kFd)(); };
    const auto move = [&](int x, int y) {
        desktop.cursor = {x, y};
        watch.moved = true;
        readable();
    };
    // The first move is shown at once, those that follow within the interval at its tick.
    move(5, 6);
    move(7, 8);
    move(9, 10);
    EXPECT_THAT(view.cursorTexts, ElementsAre(u"X: 3  Y: 4", u"X: 5  Y: 6"));
    loop.tick("Timer2");
    EXPECT_EQ(view.cursorTexts.back(), u"X: 9  Y: 10");
    // At rest: the next tick finds no move and the timer stops; what else wakes the watch
    // reads nothing.
    loop.tick("Timer2");
    EXPECT_FALSE(loop.running("Timer2"));
    readable();
    EXPECT_EQ(view.cursorTexts.size(), 3u);
    move(11, 12);
    EXPECT_EQ(view.cursorTexts.back(), u"X: 11  Y: 12");
    // close() stops Timer2 and removes the descriptor from the loop's watches.
    EXPECT_TRUE(core->close());
    EXPECT_FALSE(loop.running("Timer2"));
    EXPECT_FALSE(loop.watches.contains(FakePointerWatch::kFd));
}

// close() stops both timers and releases held input, and an F9 after that plays nothing: the last
// desktop call is still releaseAll.
TEST_F(CoreTest, ClosingStopsEverythingAndLetsGo) {
    open();
    EXPECT_TRUE(core->close());
    EXPECT_FALSE(loop.running("Timer1"));
    EXPECT_FALSE(loop.running("Timer2"));
    EXPECT_EQ(desktop.calls.back(), "releaseAll");
    press({vk::kF9});
    loop.runPosted();
    EXPECT_EQ(desktop.calls.back(), "releaseAll");
}

}  // namespace
}  // namespace dolvane
