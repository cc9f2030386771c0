/*
 * Drives the program's main window through Win32 and checks it against its design: control
 * classes, texts, places at two DPIs, tab order, menus, and what commands do to the editor, reader
 * and file lists. The fixture writes one script into a temporary folder. It then builds an AppCore
 * over a Win32Desktop, an unavailable capture and an INI store in that folder, and attaches the
 * window; open() rebuilds both over the same settings. MessageBoxes answers modal dialogs from a
 * thread timer, so commands that ask or report still return inside runCommand. Later tests start
 * the command-line tool, and two standalone tests cover the INI store and the choice of script
 * home.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Win32Api.h"

#include <commctrl.h>

#include <cmath>
#include <cstdlib>

#include "AppCore.h"
#include "ControlIds.h"
#include "GbkCodec.h"
#include "IniSettingsStore.h"
#include "PlaySettings.h"
#include "ProgramFolder.h"
#include "ScriptFiles.h"
#include "ScriptHome.h"
#include "TempDir.h"
#include "UnavailableCapture.h"
#include "Win32Desktop.h"
#include "Win32EventLoop.h"
#include "Win32MainWindow.h"
#include "Win32ScreenCapture.h"
#include "WindowPlayStop.h"

namespace dolvane {
namespace {

using namespace win32ui;
namespace fs = std::filesystem;
using testing::TempDir;

// Copies each wchar_t into a char16_t; on Windows wchar_t is 16 bits, so UTF-16 text passes
// through unchanged.
std::u16string u16(const std::wstring& text) {
    return std::u16string(text.begin(), text.end());
}

std::wstring windowText(HWND window) {
    // Zero-filled, so a failed call yields an empty string; longer texts are cut to 511
    // characters.
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

std::wstring className(HWND window) {
    wchar_t name[64] = {};
    // The class names compared in these tests all fit in 64 characters.
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring menuText(HMENU menu, int id) {
    wchar_t text[128] = {};
    // MF_BYCOMMAND also searches nested submenus, which lets the settings submenu's items be found
    // through the reader's menu.
    GetMenuStringW(menu, static_cast<UINT>(id), text, 128, MF_BYCOMMAND);
    return text;
}

// Answers the program's message boxes and dialogs as a user would, noting their texts and
// what their text box held: a thread timer runs inside a dialog's own loop.
class MessageBoxes {
  public:
    // A timer with no window posts to the thread, and a dialog's modal loop dispatches it, so
    // onTick runs every 50 ms while a box is up. The statics are shared by every instance, so they
    // are reset here, and the default answer is OK with the box left as it is.
    MessageBoxes() : m_timer(SetTimer(nullptr, 0, 50, &MessageBoxes::onTick)) {
        s_texts.clear();
        s_boxTexts.clear();
        answerWith(L"");
    }
    // The fixture declares this member first, so it is destroyed last and the timer outlives the
    // window.
    ~MessageBoxes() { KillTimer(nullptr, m_timer); }
    // Returns a copy, so a caller's vector does not change while later dialogs are answered.
    static std::vector<std::wstring> texts() { return s_texts; }
    static std::vector<std::wstring> boxTexts() { return s_boxTexts; }
    // What a text box is given before OK: empty leaves it as it is; nullopt cancels instead.
    static void answerWith(std::optional<std::wstring> typed) { s_typed = std::move(typed); }

  private:
    // Scans the thread's top-level windows for visible ones of class #32770, the class used by
    // message boxes and dialog boxes, and records dialog item 0xFFFF's text as the message.
    static void CALLBACK onTick(HWND, UINT, UINT_PTR, DWORD) {
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM) -> BOOL {
                wchar_t name[16] = {};
                GetClassNameW(window, name, 16);
                if (std::wstring_view(name) == L"#32770" && IsWindowVisible(window)) {
                    wchar_t text[256] = {};
                    GetDlgItemTextW(window, 0xFFFF, text, 256);
                    s_texts.emplace_back(text);
                    WPARAM button = IDOK;
                    // An Edit child marks an input dialog; its text is recorded before any change,
                    // which is how the prefilled 32x32 is seen later.
                    if (HWND box = FindWindowExW(window, nullptr, L"Edit", nullptr)) {
                        GetWindowTextW(box, text, 256);
                        s_boxTexts.emplace_back(text);
                        // nullopt presses Cancel, an empty answer presses OK with the box
                        // untouched, and any other answer is typed in first.
                        if (!s_typed) {
                            button = IDCANCEL;
                        } else if (!s_typed->empty()) {
                            SetWindowTextW(box, s_typed->c_str());
                        }
                    }
                    // Posted, not sent, so the dialog handles the button in its own loop after
                    // this callback returns.
                    PostMessageW(window, WM_COMMAND, button, 0);
                }
                // Keeps enumerating, so every visible dialog of the thread is answered in the same
                // tick.
                return TRUE;
            },
            0);
    }

    // Static because the lambda passed to EnumThreadWindows captures nothing and cannot reach an
    // instance.
    static inline std::vector<std::wstring> s_texts;
    static inline std::vector<std::wstring> s_boxTexts;
    static inline std::optional<std::wstring> s_typed;
    // The id SetTimer returned for a windowless timer, needed to kill it.
    UINT_PTR m_timer;
};

// The window over a script folder that holds one script, with settings remembered in the
// folder, as the program has it.
class Win32FormTest : public ::testing::Test {
  protected:
    // The members are already built in declaration order, folder before settings, which needs its
    // path. The script is stored as raw bytes in its on-disk encoding, followed by 10-20 and CRLF.
    Win32FormTest() {
        folder.write(fs::path(u"脚本") / u"a.jb",
                     "\xd7\xf8\xb1\xea\xa3\xba"
                     "10-20\r\n");
        open();
    }

    // As the program's main does: the core on the desktop, then the window attached to it.
    void open() {
        // The old window holds a reference to the old core, so it must go before the core is
        // replaced.
        window.reset();
        // The core is handed the desktop, capture, loop and settings store, with the temporary
        // folder as its folder.
        core = std::make_unique<AppCore>(AppCore::Parts{desktop, capture, nullptr, loop, &settings},
                                         folder.path());
        // load() fills the lists; the fresh window lists and selects a.jb, as StartsAsDesigned
        // checks.
        window = std::make_unique<Win32MainWindow>(*core, loop);
        window->load();
    }

    // Returns null when no child has the id, which the DPI test asserts against.
    HWND control(int id) const { return GetDlgItem(window->handle(), id); }
    RECT place(int id) const {
        RECT r;
        GetWindowRect(control(id), &r);
        // Maps the RECT's two corners from screen to the main window's client area. Controls
        // inside Frame1 are therefore measured from the window, not from the frame.
        MapWindowPoints(HWND_DESKTOP, window->handle(), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    // Drains the queue and returns as soon as it is empty, without waiting for more.
    void pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    MessageBoxes messageBoxes;
    TempDir folder;
    Win32Desktop desktop;
    // The text is the reason it reports for refusing to record.
    UnavailableCapture capture{"no recording in these tests"};
    // Keeps the INI file in the temporary folder, so every open() and every PlaySettings here
    // reads the same store.
    IniSettingsStore settings{folder.path() / IniSettingsStore::kFileName};
    Win32EventLoop loop;
    // Declared before window, so at teardown the window is destroyed first, the same order open()
    // keeps.
    std::unique_ptr<AppCore> core;
    std::unique_ptr<Win32MainWindow> window;
};

// Every control of the form: class, first text, and place and size in twips as designed
// (Frame1's four inside the frame, counted from its corner).
struct Designed {
    int id;
    const wchar_t* windowClass;
    // nullptr means the text is not checked.
    const wchar_t* text;
    // All four are in twips, as designed; pixels() converts them.
    int left, top, width, height;
    // When true, left and top count from Frame1's corner at 240, 3480 twips.
    bool inFrame = false;
};
const Designed kDesigned[] = {
    {Label5_0 + 8, L"Static", L"读", 0, 240, 255, 375},
    {Label5_0 + 7, L"Static", L"取", 0, 720, 255, 375},
    {Label5_0 + 6, L"Static", L"脚", 0, 1200, 255, 375},
    {Label5_0 + 5, L"Static", L"本", 0, 1680, 255, 375},
    {Label5_0 + 0, L"Static", L"脚", 0, 4920, 255, 375},
    {Label5_0 + 1, L"Static", L"本", 0, 5280, 255, 375},
    {Label5_0 + 2, L"Static", L"编", 0, 5760, 255, 375},
    {Label5_0 + 3, L"Static", L"辑", 0, 6240, 255, 375},
    {Label5_0 + 4, L"Static", L"器", 0, 6720, 255, 375},
    {Label6, L"Static", L"Label6", 120, 120, 15, 855},
    {List2, L"ListBox", L"", 240, 120, 255, 1860},
    {List4, L"ListBox", L"", 480, 120, 2535, 420},
    {List1, L"ListBox", L"", 480, 600, 2535, 1320},
    {Command1, L"Button", L"刷新按键脚本", 240, 2040, 2775, 255},
    {Command2, L"Button", L"运行脚本", 240, 2280, 2775, 255},
    {Command4, L"Button", L"保存脚本", 240, 2520, 2775, 255},
    {Command3, L"Button", L"清除脚本", 240, 2760, 2775, 255},
    {Slider1, L"msctls_trackbar32", L"", 240, 3000, 2775, 135},
    {Label12, L"Static", L"0秒", 0, 3120, 255, 255},
    {Label13, L"Static", L"3秒", 2880, 3120, 375, 255},
    {Line1, L"Static", L"", 240, 3240, 2760, 15},
    {Label11, L"Static", L"脚本间运行延迟时间", 480, 3240, 1695, 255},
    {Label14, L"Static", L"0秒", 2160, 3240, 495, 255},
    {Frame1, L"Button", L"坐标", 240, 3480, 2775, 615},
    {Label1, L"Static", L"X：", 120, 240, 375, 255, true},
    {MouseX, L"Edit", L"", 480, 240, 735, 270, true},
    {Label4, L"Static", L"Y：", 1560, 240, 495, 255, true},
    {MouseY, L"Edit", L"", 1920, 240, 735, 270, true},
    {Command5, L"Button", L"左键", 240, 4080, 735, 255},
    {Command7, L"Button", L"添加鼠标", 1080, 4080, 855, 255},
    {Command6, L"Button", L"右键", 2040, 4080, 975, 255},
    {Label7, L"Static", L"键盘按键：", 0, 4440, 1095, 255},
    {KeyText, L"Edit", L"可以输入文字\r\n", 840, 4440, 1215, 270},
    {Command8, L"Button", L"添加按键", 2040, 4440, 975, 255},
    {List3, L"ListBox", L"", 240, 4800, 255, 2400},
    {Script, L"ListBox", L"", 480, 4800, 2535, 2400},
    {Text1, L"Edit", L"", 600, 4920, 2415, 1935},
    {Label2, L"Static", L"鼠标的坐标", 120, 7320, 1575, 255},
    {Label3, L"Static", nullptr, 1320, 7320, 1575, 375},
    {Label8, L"Static", L"           F9 运行程序          F5显示或隐藏   F2停止脚本录制", 120, 7560,
     2775, 375},
    {Label9, L"Static", L"Dolvane 出品", 720, 7920, 3135, 255},
    {Label15, L"Static", L"0", 120, 8160, 615, 375},
    {luzhiscript, L"Button", L"录制脚本", 240, 8160, 1215, 255},
    {tingzhi, L"Button", L"停止录制", 1680, 8160, 1335, 255},
    {Check1, L"Button", L"Check1", 600, 8520, 255, 255},
    {Label10, L"Static", L"窗体始终置前", 1080, 8520, 1455, 255},
    {LabelCountdown, L"Static", L"", 120, 8775, 2895, 255},
};

int pixels(int twips, int dpi) {
    return static_cast<int>(std::lround(twips * dpi / 1440.0));
}

TEST_F(Win32FormTest, EveryControlHasItsClassTextPlaceAndSizeAtEachDpi) {
    for (const int dpi : {96, 144}) {
        window->applyDpi(static_cast<UINT>(dpi));
        RECT client;
        GetClientRect(window->handle(), &client);
        // 3210 × 9030 twips: 214 × 602 pixels at 96 dpi, 321 × 903 at 144.
        EXPECT_EQ(client.right, dpi == 96 ? 214 : 321);
        EXPECT_EQ(client.bottom, dpi == 96 ? 602 : 903);
        for (const Designed& c : kDesigned) {
            SCOPED_TRACE(::testing::Message() << "dpi " << dpi << ", control " << c.id);
            // ASSERT ends the test at the first missing control rather than reading a null window.
            ASSERT_NE(control(c.id), nullptr);
            EXPECT_EQ(className(control(c.id)), c.windowClass);
            // Label3's text is not pinned, so it is skipped.
            if (c.text != nullptr) {
                EXPECT_EQ(windowText(control(c.id)), c.text);
            }
            const int frameLeft = c.inFrame ? pixels(240, dpi) : 0;
            const int frameTop = c.inFrame ? pixels(3480, dpi) : 0;
            const RECT r = place(c.id);
            // Place and size are each rounded on their own. List1 at 96 dpi has left 480→32 and
            // width 2535→169, so its right edge is 201.
            EXPECT_EQ(r.left, frameLeft + pixels(c.left, dpi));
            EXPECT_EQ(r.top, frameTop + pixels(c.top, dpi));
            EXPECT_EQ(r.right - r.left, pixels(c.width, dpi));
            EXPECT_EQ(r.bottom - r.top, pixels(c.height, dpi));
        }
    }
    // A few by hand, the frame's boxes among them.
    window->applyDpi(96);
    // Top 600→40 and height 1320→88 give a bottom of 128.
    const RECT reader = place(List1);
    EXPECT_EQ(std::vector<LONG>({reader.left, reader.top, reader.right, reader.bottom}),
              std::vector<LONG>({32, 40, 201, 128}));
    // In the frame, left 240+480 twips gives 16+32=48 and top 232+16=248. Widths 735→49 and 270→18
    // then give 97 and 266.
    const RECT x = place(MouseX);
    EXPECT_EQ(std::vector<LONG>({x.left, x.top, x.right, x.bottom}),
              std::vector<LONG>({48, 248, 97, 266}));
    window->applyDpi(144);
    // At 144 dpi the width 2535 twips is 253.5, rounded to 254, so the right edge is 48+254=302.
    const RECT wide = place(List1);
    EXPECT_EQ(std::vector<LONG>({wide.left, wide.top, wide.right, wide.bottom}),
              std::vector<LONG>({48, 60, 302, 192}));
}

TEST_F(Win32FormTest, StartsAsDesignedAndTitledDolvane) {
    EXPECT_EQ(windowText(window->handle()), L"Dolvane");
    // A minimize box but no maximize box or sizing frame: the window has a fixed size.
    const LONG_PTR style = GetWindowLongPtrW(window->handle(), GWL_STYLE);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);
    // The editor's edit box starts hidden, and the stop-recording button starts disabled.
    EXPECT_FALSE(IsWindowVisible(control(Text1)));
    EXPECT_FALSE(IsWindowEnabled(control(tingzhi)));
    EXPECT_TRUE(IsWindowEnabled(control(luzhiscript)));
    EXPECT_EQ(IsDlgButtonChecked(window->handle(), Check1), BST_UNCHECKED);
    // The folder's one file is listed, selected and loaded into the reader.
    EXPECT_EQ(window->fileList().count(), 1);
    EXPECT_EQ(window->fileList().item(0), u"a.jb");
    EXPECT_EQ(window->fileList().selectedIndex(), 0);
    EXPECT_EQ(window->readerList().item(0), u"坐标：10-20");
    // List2 and List3 are filled at load with fixed numbers of rows.
    EXPECT_EQ(SendMessageW(control(List2), LB_GETCOUNT, 0, 0), 10);
    EXPECT_EQ(SendMessageW(control(List3), LB_GETCOUNT, 0, 0), 14);
}

TEST_F(Win32FormTest, TabMovesThroughTheControlsInTheirOrder) {
    // Text1 is hidden and tingzhi disabled: both are passed over.
    const int order[] = {List1,    Command1, Command2,    Command4, Command3, List2,   List3,
                         Script,   MouseX,   MouseY,      Command5, Command6, KeyText, Command7,
                         Command8, Slider1,  luzhiscript, List4,    Check1,   List1};
    // Walks forward from List1; List1 ends the order as well, so the walk wraps back to its start.
    HWND at = control(List1);
    std::vector<int> seen{GetDlgCtrlID(at)};
    for (std::size_t i = 1; i < std::size(order); ++i) {
        at = GetNextDlgTabItem(window->handle(), at, FALSE);
        seen.push_back(GetDlgCtrlID(at));
    }
    EXPECT_EQ(seen, std::vector<int>(std::begin(order), std::end(order)));
}

TEST_F(Win32FormTest, MenusHoldTheirItemsAndTheSettingsSubmenu) {
    const struct {
        HMENU menu;
        int id;
        const wchar_t* text;
    } items[] = {
        {window->readerMenu(), mnurun, L"运行脚本"},
        {window->readerMenu(), mnudel, L"删除"},
        {window->readerMenu(), mnurefresh, L"刷新脚本"},
        {window->editorMenu(), mnuread, L"读取脚本"},
        {window->editorMenu(), mnudel2, L"删除"},
        {window->editorMenu(), mnusave, L"保存脚本"},
        {window->editorMenu(), mnuclear, L"清除脚本"},
        {window->editorMenu(), mnuwaitcolour, L"加入等色"},
        {window->editorMenu(), mnuwaitpicture, L"加入等图…"},
        {window->editorMenu(), mnuup, L"上移\tCtrl+Up"},
        {window->editorMenu(), mnudown, L"下移\tCtrl+Down"},
        {window->editorMenu(), mnusaveas, L"另存为…"},
        {window->editorMenu(), mnupick, L"取点"},
        {window->fileMenu(), mnudel3, L"删除"},
    };
    for (const auto& item : items) {
        EXPECT_EQ(menuText(item.menu, item.id), item.text) << item.id;
    }
    // Counts include separators as items.
    EXPECT_EQ(GetMenuItemCount(window->editorMenu()), 10);
    EXPECT_EQ(GetMenuItemCount(window->fileMenu()), 1);
    // The reader's menu ends in 设置, after a separator.
    HMENU reader = window->readerMenu();
    // Three commands, a separator, then the settings submenu at position 4.
    ASSERT_EQ(GetMenuItemCount(reader), 5);
    wchar_t text[32] = {};
    GetMenuStringW(reader, 4, text, 32, MF_BYPOSITION);
    EXPECT_STREQ(text, L"设置");
    HMENU settingsMenu = GetSubMenu(reader, 4);
    ASSERT_NE(settingsMenu, nullptr);
    EXPECT_EQ(menuText(settingsMenu, mnuprecise), L"精确录制 (按下、松开、滚轮)");
    // Found through the reader's menu because MF_BYCOMMAND searches its submenus.
    EXPECT_EQ(menuText(reader, mnumoves_first + 1), L"稀疏 (15 毫秒或 8 像素)");
    EXPECT_EQ(menuText(reader, mnuspeed_first + 1), L"0.25 倍");
    EXPECT_EQ(menuText(reader, mnurepeat_first + 6), L"直到停止");

    // A choice changes the setting, is checked alone, and is remembered.
    window->runCommand(mnurepeat_first + 1);
    // The second repeat choice, mnurepeat_first + 1, gives a repeat of 2.
    EXPECT_EQ(window->core().settings().repeat(), 2);
    EXPECT_TRUE(GetMenuState(reader, mnurepeat_first + 1, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(reader, mnurepeat_first + 0, MF_BYCOMMAND) & MF_CHECKED);
    window->runCommand(mnuprecise);
    EXPECT_TRUE(GetMenuState(reader, mnuprecise, MF_BYCOMMAND) & MF_CHECKED);
    // A fresh PlaySettings over the same store reads the values back, so they were written to the
    // INI file and not only kept in memory.
    EXPECT_EQ(PlaySettings(&settings).repeat(), 2);
    EXPECT_EQ(PlaySettings(&settings).recording().mode, RecordingMode::Precise);
}

TEST_F(Win32FormTest, MenuItemsAndButtonsActOnTheLists) {
    // Command5 and Command6 add mouse lines, Command7 adds the X and Y boxes as a coordinate line,
    // and Command8 adds the key box's text.
    window->runCommand(Command5);
    window->runCommand(Command6);
    SetWindowTextW(control(MouseX), L"12");
    SetWindowTextW(control(MouseY), L"34");
    window->runCommand(Command7);
    SetWindowTextW(control(KeyText), L"abc");
    window->runCommand(Command8);
    // Five characters in a coordinate box are refused, and the box goes back to "0".
    SetWindowTextW(control(MouseX), L"12345");
    // Setting the text triggers the check inside SetWindowTextW, and the timer answers the message
    // box it raises.
    EXPECT_EQ(MessageBoxes::texts(), std::vector<std::wstring>{L"坐标错误，请重新输入"});
    EXPECT_EQ(windowText(control(MouseX)), L"0");
    OwnerDataList& editor = window->editorList();
    // The refused entry added nothing: there are still the four lines.
    ASSERT_EQ(editor.count(), 4);
    EXPECT_EQ(editor.item(0), u"鼠标：左键");
    EXPECT_EQ(editor.item(1), u"鼠标：右键");
    EXPECT_EQ(editor.item(2), u"坐标：12-34");
    EXPECT_EQ(editor.item(3), u"键盘：abc");

    // 删除 removes the selected line and leaves none selected; with none it does nothing.
    editor.selectRow(1);
    window->runCommand(mnudel2);
    EXPECT_EQ(editor.count(), 3);
    EXPECT_EQ(editor.item(1), u"坐标：12-34");
    EXPECT_EQ(editor.selectedIndex(), -1);
    // With no row selected, the delete leaves the count at 3.
    window->runCommand(mnudel2);
    EXPECT_EQ(editor.count(), 3);

    // 保存脚本 writes sword.jb; 读取脚本 reads it back into a cleared editor.
    window->runCommand(mnusave);
    // The editor's file goes in the folder itself, not in its 脚本 subfolder.
    EXPECT_TRUE(fs::exists(folder.path() / "sword.jb"));
    window->runCommand(mnuclear);
    EXPECT_EQ(editor.count(), 0);
    // The three lines saved before come back.
    window->runCommand(mnuread);
    EXPECT_EQ(editor.count(), 3);
    // 刷新脚本 loads it into the reader, no file of the folder selected.
    window->runCommand(mnurefresh);
    EXPECT_EQ(window->readerList().count(), 3);
    EXPECT_EQ(window->fileList().selectedIndex(), -1);
    window->fileList().selectRow(0);
    // Removes a.jb from the list only; the file stays on disk.
    window->runCommand(mnudel3);
    EXPECT_EQ(window->fileList().count(), 0);
    EXPECT_TRUE(fs::exists(folder.path() / u"脚本" / u"a.jb"));
}

// The editor's additions: 上移 and 下移 (Ctrl+Up, Ctrl+Down), 另存为… and 取点, which counts down
// in the form and then puts the pointer's point into the X and Y boxes.
TEST_F(Win32FormTest, TheEditorMenuMovesLinesSavesThemAsAScriptAndPicksAPoint) {
    OwnerDataList& editor = window->editorList();
    for (const char16_t* line : {u"a", u"b", u"c"}) {
        editor.add(line);
    }
    // Selects c. Up moves it to 1, then to 0, and down returns it to 1, giving a, c, b with row 1
    // selected.
    editor.selectRow(2);
    window->runCommand(mnuup);
    window->runCommand(mnuup);
    window->runCommand(mnudown);
    EXPECT_EQ(editor.item(0), u"a");
    EXPECT_EQ(editor.item(1), u"c");
    EXPECT_EQ(editor.item(2), u"b");
    EXPECT_EQ(editor.selectedIndex(), 1);

    // The name is typed without an extension; .jb is appended.
    MessageBoxes::answerWith(L"新的");
    window->runCommand(mnusaveas);
    // Written in the script folder, one CRLF-terminated line per row.
    EXPECT_EQ(TempDir::read(folder.path() / u"脚本" / u"新的.jb"), "a\r\nc\r\nb\r\n");
    // The new file is added to the list after a.jb.
    ASSERT_EQ(window->fileList().count(), 2);
    EXPECT_EQ(window->fileList().item(1), u"新的.jb");
    EXPECT_EQ(MessageBoxes::texts(),
              (std::vector<std::wstring>{L"保存到脚本文件夹的文件名（不写扩展名时加 .jb）：",
                                         L"保存成功"}));

    // The point picked must be where the cursor is when the countdown ends.
    SetCursorPos(55, 66);
    window->runCommand(mnupick);
    // Shown in the form: the window itself is not shown in these tests.
    HWND countdown = control(LabelCountdown);
    // Reads the WS_VISIBLE bit itself, since IsWindowVisible reports false for any child of a
    // hidden window.
    const auto shown = [countdown] {
        return (GetWindowLongPtrW(countdown, GWL_STYLE) & WS_VISIBLE) != 0;
    };
    EXPECT_TRUE(shown());
    EXPECT_EQ(windowText(countdown), L"取点：3 秒后读取光标位置");
    const DWORD start = GetTickCount();
    // Waits up to 10 s. MsgWaitForMultipleObjects wakes on any message or after 50 ms, and pump
    // dispatches the timer that drives the countdown.
    while (shown() && GetTickCount() - start < 10000) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        pump();
    }
    EXPECT_FALSE(shown());
    EXPECT_EQ(windowText(control(MouseX)), L"55");
    EXPECT_EQ(windowText(control(MouseY)), L"66");
}

// 刷新脚本 of the reader's menu loads the editor's file, none of the folder's: after a file was
// chosen in the file list with the mouse, that list marks none.
TEST_F(Win32FormTest, LoadingTheEditorFileLeavesNoFileMarked) {
    // A file the editor reads, holding 1-2 in place of a.jb's 10-20.
    folder.write("sword.jb",
                 "\xd7\xf8\xb1\xea\xa3\xba"
                 "1-2\r\n");
    // Shown so the list can take focus and paint.
    window->showCentred();
    HWND files = control(List4);
    RECT row;
    SendMessageW(files, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    // Five pixels in from the left edge of row 0, at half its height.
    const LPARAM at = MAKELPARAM(row.left + 5, (row.top + row.bottom) / 2);
    // Sent straight to the list as a down, up, double-click, up sequence, the order Windows uses
    // for a double click.
    SendMessageW(files, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(files, WM_LBUTTONUP, 0, at);
    SendMessageW(files, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageW(files, WM_LBUTTONUP, 0, at);
    pump();
    ASSERT_EQ(GetFocus(), files);
    ASSERT_EQ(window->fileList().selectedIndex(), 0);
    // What the row shows, drawn into a bitmap of its own: any pixel of the selection's colour.
    const auto marked = [&] {
        HDC screen = GetDC(files);
        HDC dc = CreateCompatibleDC(screen);
        // Sized to the row's right and bottom, so the row's own coordinates index the bitmap
        // directly.
        HBITMAP bitmap = CreateCompatibleBitmap(screen, row.right, row.bottom);
        HGDIOBJ old = SelectObject(dc, bitmap);
        // The list paints its client area into the memory DC, whether or not anything is on
        // screen.
        SendMessageW(files, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
        bool found = false;
        for (int y = row.top; y < row.bottom && !found; ++y) {
            for (int x = row.left; x < row.right && !found; ++x) {
                // Stops at the first pixel in the system highlight colour.
                found = GetPixel(dc, x, y) == GetSysColor(COLOR_HIGHLIGHT);
            }
        }
        // The old object is selected back before the bitmap is deleted, so the bitmap is never
        // deleted while selected.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        ReleaseDC(files, screen);
        return found;
    };
    EXPECT_TRUE(marked());
    // 刷新脚本 loads sword.jb, so 坐标：1-2 replaces what the chosen file held, and the file list's mark
    // is dropped.
    window->runCommand(mnurefresh);
    pump();
    EXPECT_EQ(window->readerList().item(0), u"坐标：1-2");
    EXPECT_EQ(window->fileList().selectedIndex(), -1);
    EXPECT_FALSE(marked());
}

// The width and height of a PNG file, from its header.
std::pair<int, int> pngSize(const fs::path& file) {
    // Returns 0, 0 for a file shorter than 24 bytes.
    const std::string bytes = TempDir::read(file);
    const auto at = [&bytes](std::size_t i) {
        // Reads a big-endian 32-bit value; the casts to uint8_t keep high bytes from
        // sign-extending. For example, 00 00 00 20 reads as 32.
        return (int(std::uint8_t(bytes[i])) << 24) | (int(std::uint8_t(bytes[i + 1])) << 16) |
               (int(std::uint8_t(bytes[i + 2])) << 8) | int(std::uint8_t(bytes[i + 3]));
    };
    // Offsets 16 and 20 follow the 8-byte signature and the IHDR chunk's length and type, where
    // PNG keeps the width and height.
    return bytes.size() >= 24 ? std::pair{at(16), at(20)} : std::pair{0, 0};
}

// 加入等色 and 加入等图… take the point of the X and Y boxes and what the screen shows there;
// 加入等图… asks the picture's size, 32x32 filled in, and saves the picture in the script folder's
// 图片.
TEST_F(Win32FormTest, TheEditorMenuAddsWaitsForWhatTheScreenShows) {
    // A real capture replaces the fixture's unavailable one, so the colour and picture can be
    // read.
    Win32ScreenCapture screen;
    window->core().setScreen(&screen);
    SetWindowTextW(control(MouseX), L"40");
    SetWindowTextW(control(MouseY), L"30");
    OwnerDataList& editor = window->editorList();
    window->runCommand(mnuwaitcolour);
    ASSERT_EQ(editor.count(), 1);
    // The colour text follows the point; on failure the line is shown in UTF-8.
    EXPECT_TRUE(editor.item(0).starts_with(u"等色：40-30 ")) << toUtf8(editor.item(0));

    const fs::path pictures = folder.path() / u"脚本" / u"图片";
    const struct {
        std::optional<std::wstring> typed;  // nullopt: 取消
        std::u16string line;                // empty: none added
        const wchar_t* picture;
        std::pair<int, int> size;
    } answers[] = {
        {L"", u"找图：图片/图1.png", L"图1.png", {32, 32}},
        {L"8x4", u"找图：图片/图2.png", L"图2.png", {8, 4}},
        {std::nullopt, u"", L"图3.png", {0, 0}},
    };
    // Pictures are numbered in order, 图1 then 图2; the cancelled third writes no 图3.png.
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.picture);
        const int before = editor.count();
        MessageBoxes::answerWith(answer.typed);
        window->runCommand(mnuwaitpicture);
        // Each time, the box is prefilled with 32x32 before the answer is given.
        EXPECT_EQ(MessageBoxes::boxTexts().back(), L"32x32");
        if (answer.line.empty()) {
            EXPECT_EQ(editor.count(), before);
            EXPECT_FALSE(fs::exists(pictures / answer.picture));
        } else {
            ASSERT_EQ(editor.count(), before + 1);
            EXPECT_EQ(editor.item(before), answer.line);
            EXPECT_EQ(pngSize(pictures / answer.picture), answer.size);
        }
    }
    // Three size prompts and no other message: neither a save nor a cancel shows a box here.
    EXPECT_EQ(MessageBoxes::texts(), std::vector<std::wstring>(3, L"图片的大小（宽x高，像素）："));
}

TEST_F(Win32FormTest, TheReaderHoldsAMillionLines) {
    constexpr int kLines = 1'000'000;
    // Built apart and moved in whole, so the lines are not added to the list one at a time.
    LineStore lines;
    for (int i = 0; i < kLines; ++i) {
        lines.add(u"延迟：" + u16(std::to_wstring(i)));
    }
    OwnerDataList& reader = window->readerList();
    reader.clear();
    reader.addAll(std::move(lines));
    // The list box reports the full count, so it holds no string per row.
    EXPECT_EQ(SendMessageW(control(List1), LB_GETCOUNT, 0, 0), kLines);
    EXPECT_EQ(reader.item(kLines - 1), u"延迟：999999");

    // The last line selected is scrolled to; the marker of the line being played too.
    reader.selectRow(kLines - 1);
    EXPECT_EQ(reader.selectedIndex(), kLines - 1);
    // More than kLines-20 means the last row is within the visible page.
    EXPECT_GT(SendMessageW(control(List1), LB_GETTOPINDEX, 0, 0), kLines - 20);
    window->markPlayingRow(500'000);
    const LRESULT top = SendMessageW(control(List1), LB_GETTOPINDEX, 0, 0);
    // Marking row 500,000 scrolls it into view, so the top index is no more than 20 rows above it.
    EXPECT_LE(top, 500'000);
    EXPECT_GT(top, 500'000 - 20);
    // Paints the visible rows now, so drawing them from the store is exercised.
    UpdateWindow(window->handle());

    // Deletes the selected last row and clears the selection.
    window->runCommand(mnudel);
    EXPECT_EQ(reader.count(), kLines - 1);
    EXPECT_EQ(SendMessageW(control(List1), LB_GETCOUNT, 0, 0), kLines - 1);
    EXPECT_EQ(reader.selectedIndex(), -1);
    EXPECT_EQ(reader.item(kLines - 2), u"延迟：999998");
    reader.clear();
    EXPECT_EQ(SendMessageW(control(List1), LB_GETCOUNT, 0, 0), 0);
}

TEST_F(Win32FormTest, ThePauseLabelFollowsTheSliderAndIsRemembered) {
    HWND slider = control(Slider1);
    EXPECT_EQ(SendMessageW(slider, TBM_GETRANGEMIN, 0, 0), 0);
    // The range is in tenths of a second, 0 to 30.
    EXPECT_EQ(SendMessageW(slider, TBM_GETRANGEMAX, 0, 0), 30);
    const struct {
        WPARAM key;
        const wchar_t* label;
    } steps[] = {
        {VK_RIGHT, L"0.1秒"}, {VK_NEXT, L"0.6秒"}, {VK_END, L"3秒"},
        {VK_LEFT, L"2.9秒"},  {VK_HOME, L"0秒"},   {VK_NEXT, L"0.5秒"},
    };
    // Right moves 1 to 0.1秒, and PageDown moves 5, from 1 to 6. End goes to 30, Left back to 29,
    // Home to 0, and PageDown to 5. Whole seconds show with no decimal.
    for (const auto& step : steps) {
        SendMessageW(slider, WM_KEYDOWN, step.key, 0);
        SendMessageW(slider, WM_KEYUP, step.key, 0);
        EXPECT_EQ(windowText(control(Label14)), step.label) << step.key;
    }
    // The slider's last position is written to the store as tenths.
    EXPECT_EQ(PlaySettings(&settings).pauseTenths(), 5);

    // A new window starts where the user left the slider.
    open();
    // The rebuilt window reads 5 from the same INI file.
    EXPECT_EQ(SendMessageW(control(Slider1), TBM_GETPOS, 0, 0), 5);
    EXPECT_EQ(windowText(control(Label14)), L"0.5秒");
}

// dolvane-cli.exe beside the test, with `arguments`; what it writes goes to `output`.
HANDLE startCli(const std::wstring& arguments, const fs::path& output) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The tool is looked for in the test executable's own folder.
    const fs::path cli = fs::path(self).parent_path() / "dolvane-cli.exe";
    // An inheritable handle, so the child can write to the file.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE file = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = file;
    startup.hStdError = file;
    // The quoted full path serves as the child's first argument.
    std::wstring commandLine = L"\"" + cli.wstring() + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    // Inheriting handles is what hands the file over as the child's stdout and stderr.
    const BOOL started = CreateProcessW(cli.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    // The child holds its own copy, so the parent's is closed, on failure as well.
    CloseHandle(file);
    if (!started) {
        return nullptr;
    }
    // The caller gets the process handle and must close it.
    CloseHandle(process.hThread);
    return process.hProcess;
}

// `dolvane-cli stop` reaches a play of the window, as it does the command line's: the play
// ends and lets go of the key it held, and the stop counts it.
TEST_F(Win32FormTest, DolvaneCliStopEndsTheWindowsPlay) {
    WindowPlayStop playStop;
    // A stop from outside reaches the core as if the user had pressed stop.
    playStop.onStop = [this] { window->core().onStopPlaysPressed(); };
    // The play-stop watch is active only while a play runs, and the play polls it between its
    // lines.
    window->core().onPlayingChanged = [&playStop](bool playing) { playStop.setPlaying(playing); };
    window->core().onStopCheck = [&playStop] { playStop.poll(); };
    OwnerDataList& reader = window->readerList();
    reader.clear();
    // The script holds Shift, then waits 30 s.
    reader.add(u"按住：{SHIFT}");
    reader.add(u"延迟：30000");
    window->runCommand(mnurun);
    // Started from the play's wait, once it holds the key: the play runs inside the loop.
    HANDLE cli = nullptr;
    bool heldWhilePlaying = false;
    loop.post([&] {
        // The high bit of GetAsyncKeyState is set while the key is down.
        heldWhilePlaying = window->core().playing() && (GetAsyncKeyState(VK_SHIFT) & 0x8000);
        cli = startCli(L"stop", folder.path() / "stop.txt");
    });
    const ULONGLONG start = GetTickCount64();
    // Runs until the CLI has been started and the play has ended, for at most 40 s.
    while ((cli == nullptr || window->core().playing()) && GetTickCount64() - start < 40000) {
        loop.pump().pump(50);
    }
    ASSERT_NE(cli, nullptr);
    EXPECT_TRUE(heldWhilePlaying);
    // Well under the 30 s wait, so the play was cut short.
    EXPECT_LT(GetTickCount64() - start, 20000u) << "the play ran its whole wait";
    EXPECT_FALSE(window->core().playing());
    EXPECT_EQ(WaitForSingleObject(cli, 20000), WAIT_OBJECT_0);
    // Starts at 1 so that a failed GetExitCodeProcess cannot pass.
    DWORD exitCode = 1;
    GetExitCodeProcess(cli, &exitCode);
    CloseHandle(cli);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(TempDir::read(folder.path() / "stop.txt"), "dolvane-cli: stopped 1 play\r\n");
    // Ending the play released the Shift it held.
    EXPECT_FALSE(GetAsyncKeyState(VK_SHIFT) & 0x8000);
    EXPECT_EQ(windowText(window->handle()), L"Dolvane");
}

TEST(Win32SettingsStoreTest, KeepsTextValuesInItsFile) {
    TempDir dir;
    const fs::path file = dir.path() / u"设置" / "Dolvane.ini";
    fs::create_directories(file.parent_path());
    IniSettingsStore store(file);
    // A key never set reads as nullopt.
    EXPECT_EQ(store.value("play/speed"), std::nullopt);
    store.setValue("play/speed", "0.25");
    // An empty value is stored and read back as empty, distinct from an absent key.
    store.setValue("record/moves", "");
    // A new store over the same file sees both values, so they were written out.
    EXPECT_EQ(IniSettingsStore(file).value("play/speed"), "0.25");
    EXPECT_EQ(IniSettingsStore(file).value("record/moves"), "");
    EXPECT_TRUE(fs::exists(file));
}

TEST(Win32ScriptHomeTest, AnInstalledCopyKeepsItsScriptsInLocalAppDataWithTheDemos) {
    TempDir dir;
    // The demos sit under share/dolvane beside bin, the layout installedDemoFolder is given.
    dir.write(fs::path("share") / "dolvane" / u"01 演示.jb", "demo\r\n");
    fs::create_directories(dir.path() / "bin");
    // Both variables are set process-wide; setting XDG_DATA_HOME to empty removes it in the CRT.
    _wputenv_s(L"LOCALAPPDATA", (dir.path() / "local").wstring().c_str());
    _wputenv_s(L"XDG_DATA_HOME", L"");
    const ScriptHome home =
        chooseScriptHome(dir.path() / "bin", inspectScriptHome(dir.path() / "bin"));
    EXPECT_EQ(home.folder, dir.path() / "local" / "Dolvane");
    EXPECT_FALSE(home.besideProgram);
    // Preparing the home copies the demos into its script folder.
    ASSERT_TRUE(prepareScriptHome(home, installedDemoFolder(dir.path() / "bin")).ok);
    EXPECT_EQ(TempDir::read(scriptFolder(home.folder) / u"01 演示.jb"), "demo\r\n");

    // A portable copy, in a folder it may write, keeps them beside itself.
    TempDir unzipped;
    // A fresh, writable temporary folder is chosen as its own home.
    const ScriptHome portable =
        chooseScriptHome(unzipped.path(), inspectScriptHome(unzipped.path()));
    EXPECT_EQ(portable.folder, unzipped.path());
    EXPECT_TRUE(portable.besideProgram);
}

}  // namespace
}  // namespace dolvane
