#pragma once

// The main window's form as one description that every window renders: each control's design
// name, kind, first text and place in twips, the menus and their items, the window's captions.
// A window only turns this into its toolkit's controls; no place or text of the form is written
// anywhere else. This header needs no toolkit.

#include <cstddef>
#include <string_view>

#include "RecordingSettings.h"

namespace dolvane::form {

// The client area, in twips.
inline constexpr int kClientWidth = 3210;
inline constexpr int kClientHeight = 9030;
// The height of a list's row, in twips.
inline constexpr int kListRowHeight = 240;

enum class Kind {
    List,          // a list of lines (List1, List4)
    EditableList,  // a list of lines of which a double-click edits one in place (Script)
    RowNumbers,    // the row numbers beside a list: too narrow for a scroll bar
    Button,
    CheckBox,
    LineBox,     // a one-line text box
    KeyTextBox,  // the key text: several lines, Tab moves on, Enter writes kKeyTextEnter
    HiddenText,  // the recording's text: never shown
    Slider,      // the pause between files, in tenths of a second
    Frame,       // Frame1: holds the coordinate boxes and their captions
    Caption,     // a label
    ScaleMark,   // 0秒 and 3秒: a label that covers an end of the rule under it
    HotkeyHelp,  // Label8: red, broken only at blanks (a plain label also breaks between
                 // Chinese characters, splitting "F5显示或隐藏")
    Rule,        // a straight line
    Notice,      // a label shown only while it has something to say, over what lies under it
};

// What Enter writes into the key text box: the keystroke syntax's Enter. A line break there
// would make an editor line that holds a break, saved as two lines, the second doing nothing.
inline constexpr char16_t kKeyTextEnter[] = u"{ENTER}";

// What a button or a menu item asks of the application core.
enum class Command {
    None,
    RefreshScripts,
    PlayFolder,
    SaveEditor,
    ClearEditor,
    AddLeftClickLine,
    AddRightClickLine,
    AddMoveLine,
    AddKeyLine,
    StartRecording,
    StopRecording,
    PlayReader,
    DeleteReaderLine,
    LoadEditorFileIntoReader,
    ReadEditorFile,
    DeleteEditorLine,
    SaveEditorQuietly,
    AddColourWaitLine,
    AddPictureWaitLine,
    DeleteFileListEntry,
    MoveEditorLineUp,
    MoveEditorLineDown,
    SaveEditorAs,
    PickPoint,
};

struct Control {
    const char* name;  // the design name: the Qt objectName, the Win32 control ID's name
    Kind kind;
    const char16_t* text;
    int left, top, width, height;  // twips
    Command command = Command::None;
    // Keys that a play types into this window must not work this control: a typed blank on the
    // focused 运行脚本 would start the folder again, a typed Enter on the file list replace the
    // script being played.
    bool ignoresPlayKeys = false;
    bool inFrame = false;  // the place counts from Frame1's top-left corner
    bool enabled = true;
    bool visible = true;
    int rows = 0;  // RowNumbers: how many numbers it shows
};

// The controls in tab order, then in stacking order: each control lies above the ones after it,
// so buttons, lists and boxes cover the captions, Label8 covers the cursor readout's free strip
// and the scale marks cover the ends of the rule.
// clang-format off
inline constexpr Control kControls[] = {
    {"List1", Kind::List, u"", 480, 600, 2535, 1320},
    {"Command1", Kind::Button, u"刷新按键脚本", 240, 2040, 2775, 255, Command::RefreshScripts, true},
    {"Command2", Kind::Button, u"运行脚本", 240, 2280, 2775, 255, Command::PlayFolder, true},
    {"Command4", Kind::Button, u"保存脚本", 240, 2520, 2775, 255, Command::SaveEditor, true},
    {"Command3", Kind::Button, u"清除脚本", 240, 2760, 2775, 255, Command::ClearEditor, true},
    {"List2", Kind::RowNumbers, u"", 240, 120, 255, 1860, Command::None, false, false, true, true, 10},
    {"List3", Kind::RowNumbers, u"", 240, 4800, 255, 2400, Command::None, false, false, true, true, 14},
    {"Script", Kind::EditableList, u"", 480, 4800, 2535, 2400},
    {"MouseX", Kind::LineBox, u"", 480, 240, 735, 270, Command::None, false, true},
    {"MouseY", Kind::LineBox, u"", 1920, 240, 735, 270, Command::None, false, true},
    {"Command5", Kind::Button, u"左键", 240, 4080, 735, 255, Command::AddLeftClickLine, true},
    {"Command6", Kind::Button, u"右键", 2040, 4080, 975, 255, Command::AddRightClickLine, true},
    {"KeyText", Kind::KeyTextBox, u"可以输入文字\r\n", 840, 4440, 1215, 270},
    {"Command7", Kind::Button, u"添加鼠标", 1080, 4080, 855, 255, Command::AddMoveLine, true},
    {"Command8", Kind::Button, u"添加按键", 2040, 4440, 975, 255, Command::AddKeyLine, true},
    {"Slider1", Kind::Slider, u"", 240, 3000, 2775, 135, Command::None, true},
    {"luzhiscript", Kind::Button, u"录制脚本", 240, 8160, 1215, 255, Command::StartRecording, true},
    {"Text1", Kind::HiddenText, u"", 600, 4920, 2415, 1935, Command::None, false, false, true, false},
    {"tingzhi", Kind::Button, u"停止录制", 1680, 8160, 1335, 255, Command::StopRecording, true, false, false},
    {"List4", Kind::List, u"", 480, 120, 2535, 420, Command::None, true},
    {"Check1", Kind::CheckBox, u"Check1", 600, 8520, 255, 255, Command::None, true},
    // Captions, rules and readouts, under the controls.
    {"Label1", Kind::Caption, u"X：", 120, 240, 375, 255, Command::None, false, true},
    {"Label4", Kind::Caption, u"Y：", 1560, 240, 495, 255, Command::None, false, true},
    {"Frame1", Kind::Frame, u"坐标", 240, 3480, 2775, 615},
    // The blanks push "F5" onto the second of the label's two lines.
    {"Label8", Kind::HotkeyHelp, u"           F9 运行程序          F5显示或隐藏   F2停止脚本录制", 120, 7560, 2775, 375},
    {"Label3", Kind::Caption, u"", 1320, 7320, 1575, 375},
    // Narrower than its text: cut at the edge rather than broken after the "0".
    {"Label12", Kind::ScaleMark, u"0秒", 0, 3120, 255, 255},
    {"Label13", Kind::ScaleMark, u"3秒", 2880, 3120, 375, 255},
    // Along the top of the pause caption: with the marks over its ends it reads as a scale.
    {"Line1", Kind::Rule, u"", 240, 3240, 2760, 15},
    {"Label11", Kind::Caption, u"脚本间运行延迟时间", 480, 3240, 1695, 255},
    {"Label14", Kind::Caption, u"", 2160, 3240, 495, 255},
    {"Label6", Kind::Caption, u"Label6", 120, 120, 15, 855},
    {"Label5_8", Kind::Caption, u"读", 0, 240, 255, 375},
    {"Label5_7", Kind::Caption, u"取", 0, 720, 255, 375},
    {"Label5_6", Kind::Caption, u"脚", 0, 1200, 255, 375},
    {"Label5_5", Kind::Caption, u"本", 0, 1680, 255, 375},
    {"Label5_0", Kind::Caption, u"脚", 0, 4920, 255, 375},
    {"Label5_1", Kind::Caption, u"本", 0, 5280, 255, 375},
    {"Label5_2", Kind::Caption, u"编", 0, 5760, 255, 375},
    {"Label5_3", Kind::Caption, u"辑", 0, 6240, 255, 375},
    {"Label5_4", Kind::Caption, u"器", 0, 6720, 255, 375},
    {"Label7", Kind::Caption, u"键盘按键：", 0, 4440, 1095, 255},
    {"Label2", Kind::Caption, u"鼠标的坐标", 120, 7320, 1575, 255},
    {"Label9", Kind::Caption, u"Dolvane 出品", 720, 7920, 3135, 255},
    {"Label15", Kind::Caption, u"0", 120, 8160, 615, 375},
    {"Label10", Kind::Caption, u"窗体始终置前", 1080, 8520, 1455, 255},
    // 取点's countdown, in the free strip below the always-on-top switch, over the running text
    // for its three seconds.
    {"LabelCountdown", Kind::Notice, u"", 120, 8775, 2895, 255, Command::None, false, false, true, false},
    // The free strip below the always-on-top switch: the title bar of this narrow window cuts
    // the running title short. Shown while a play runs.
    {"LabelRunning", Kind::Caption, u"", 120, 8775, 2895, 255, Command::None, false, false, true, false},
};
// clang-format on

// The control of that design name; the form has every name the windows look for.
constexpr const Control& control(std::string_view name) {
    for (const Control& c : kControls) {
        if (name == c.name) {
            return c;
        }
    }
    throw "no control of that name in the form";
}

// Whether the control takes the focus, and so stands in the tab order.
constexpr bool takesFocus(Kind kind) {
    switch (kind) {
        case Kind::Frame:
        case Kind::Caption:
        case Kind::ScaleMark:
        case Kind::HotkeyHelp:
        case Kind::Rule:
        case Kind::Notice:
            return false;
        default:
            return true;
    }
}

// A key that does what a menu item does while the menu's list has the focus.
enum class Key { None, CtrlUp, CtrlDown };
constexpr const char16_t* keyText(Key key) {
    switch (key) {
        case Key::CtrlUp:
            return u"Ctrl+Up";
        case Key::CtrlDown:
            return u"Ctrl+Down";
        case Key::None:
            break;
    }
    return u"";
}

struct MenuItem {
    const char* name;
    const char16_t* text;
    Command command;
    Key key = Key::None;
};

struct Menu {
    const char* name;
    const char16_t* title;
    const MenuItem* items;
    std::size_t count;
    bool endsInSettings;  // the remembered settings follow, as a submenu after a separator
};

inline constexpr MenuItem kReaderMenuItems[] = {
    {"mnurun", u"运行脚本", Command::PlayReader},
    {"mnudel", u"删除", Command::DeleteReaderLine},
    {"mnurefresh", u"刷新脚本", Command::LoadEditorFileIntoReader},
};
inline constexpr MenuItem kEditorMenuItems[] = {
    {"mnuread", u"读取脚本", Command::ReadEditorFile},
    {"mnudel2", u"删除", Command::DeleteEditorLine},
    {"mnusave", u"保存脚本", Command::SaveEditorQuietly},
    {"mnuclear", u"清除脚本", Command::ClearEditor},
    // Wait lines for the point of the X and Y boxes, from what the screen shows there now.
    {"mnuwaitcolour", u"加入等色", Command::AddColourWaitLine},
    {"mnuwaitpicture", u"加入等图…", Command::AddPictureWaitLine},
    // The selected line one place up or down.
    {"mnuup", u"上移", Command::MoveEditorLineUp, Key::CtrlUp},
    {"mnudown", u"下移", Command::MoveEditorLineDown, Key::CtrlDown},
    // The editor's lines as a script of the script folder, under a name the user gives.
    {"mnusaveas", u"另存为…", Command::SaveEditorAs},
    // The pointer's point into the X and Y boxes, three seconds on: time to move it there.
    {"mnupick", u"取点", Command::PickPoint},
};
inline constexpr MenuItem kFileMenuItems[] = {
    {"mnudel3", u"删除", Command::DeleteFileListEntry},
};

// The lists' menus: the reader's, the editor's and the file list's.
inline constexpr Menu kReaderMenu{"caidan", u"菜单", kReaderMenuItems, std::size(kReaderMenuItems),
                                  true};
inline constexpr Menu kEditorMenu{"caidan1", u"菜单1", kEditorMenuItems,
                                  std::size(kEditorMenuItems), false};
inline constexpr Menu kFileMenu{"caidan2", u"菜单2", kFileMenuItems, std::size(kFileMenuItems),
                                false};

// The settings submenu and its choices; the choices themselves are PlaySettings'.
inline constexpr char16_t kSettingsTitle[] = u"设置";
inline constexpr char16_t kPreciseText[] = u"精确录制 (按下、松开、滚轮)";
inline constexpr char16_t kWindowPointsText[] = u"窗口坐标 (录制点击所在窗口内的坐标)";
inline constexpr char16_t kMovesTitle[] = u"录制移动";
struct MoveChoice {
    MoveMode mode;
    const char16_t* text;
};
inline constexpr MoveChoice kMoveChoices[] = {
    {MoveMode::All, u"全部移动"},
    {MoveMode::Thin, u"稀疏 (15 毫秒或 8 像素)"},
    {MoveMode::Ends, u"只记终点"},
};
inline constexpr char16_t kSpeedTitle[] = u"回放速度";
inline constexpr char16_t kRepeatTitle[] = u"重复次数";
inline constexpr char16_t kRepeatUntilStoppedText[] = u"直到停止";
// A speed choice reads "N 倍", a repeat count "N 遍".
inline constexpr char16_t kSpeedUnit[] = u" 倍";
inline constexpr char16_t kRepeatUnit[] = u" 遍";
// Linux only: the desktop is opened once, at the start, so a change applies from the next one.
inline constexpr char16_t kBackendTitle[] = u"回放桌面 (下次启动生效)";
struct BackendChoice {
    const char* name;  // one of PlaySettings::kBackendChoices
    const char16_t* text;
};
inline constexpr BackendChoice kBackendChoices[] = {
    {"auto", u"自动 (wlroots 的 Wayland，否则 X11)"},
    {"x11", u"X11 (含 Xwayland)"},
    {"wayland", u"Wayland (wlroots)"},
};

}  // namespace dolvane::form
