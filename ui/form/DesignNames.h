#pragma once

// Where each control of the design lives in the code. Widgets carry the design name as their
// Qt objectName (tests and the layout find them with findChild); the C++ names say what they do.
// The constants below are those names, for every front end and for the tests; this header needs
// no toolkit.
//
// The table is kept out of clang-format's reach: reflowed, its rows run into one another.
// clang-format off
//
// Main window `frm3` (MainWindow: the form, the editor and the file buttons)
// | design name  | widget / member                  | what it does                         | handler                          |
// |--------------|----------------------------------|--------------------------------------|----------------------------------|
// | List1        | m_readerList (ListBox: QListView)| lines of the script to play          | menu `caidan`                    |
// | List2, List3 | m_readerRowNumbers, m_editorRowNumbers | row numbers beside the lists   |                                  |
// | List4        | m_fileList                       | files of the script folder; the reader's file selected | activated: loadScript, menu `caidan2` |
// | Script       | m_editorList                     | lines of the hand editor; a double-click edits one | menu `caidan1`, lineEdited: editEditorLine |
// | Command1     | m_refreshButton 刷新按键脚本     | list the folder, load its first file | refreshScripts                   |
// | Command2     | m_playFolderButton 运行脚本      | play every file of the folder        | playFolder → PlaySession::queueFolderPlay |
// | Command4     | m_saveButton 保存脚本            | save the editor to sword.jb          | saveEditor                       |
// | Command3     | m_clearButton 清除脚本           | clear the editor                     | clearEditor                      |
// | Command5     | m_leftClickButton 左键           | add a left-click line                | addLeftClickLine                 |
// | Command6     | m_rightClickButton 右键          | add a right-click line               | addRightClickLine                |
// | Command7     | m_addMoveButton 添加鼠标         | add a position line from X/Y         | addMoveLine                      |
// | Command8     | m_addKeysButton 添加按键         | add a key line from KeyText          | addKeyLine                       |
// | MouseX/Y     | m_xBox, m_yBox (in Frame1 m_coordinateFrame) | the position to add      | coordinateChanged                |
// | KeyText      | m_keyTextBox                     | the key text to add                  |                                  |
// | Slider1      | m_pauseSlider                    | pause between files, tenths of a s   | refreshPauseLabel; PlaySettings remembers the user's |
// | Label14      | m_pauseLabel                     | the pause in seconds                 |                                  |
// | LabelRunning | m_runningLabel                   | a play runs: its round, Esc stops it | View::setRunningText (PlaySession) |
// | LabelCountdown | m_countdownLabel               | 取点's countdown                     | View::setCountdownText (AppCore::pickPoint) |
// | Label3       | m_cursorLabel                    | live cursor readout                  | setCursorText (CursorReadout)    |
// | Label8       | BlankWrapLabel                   | the hotkey help                      |                                  |
// | Label5_0..8  | sideLetterLabel(i)               | the side captions, a letter each     |                                  |
// | Label6, Line1 | rules beside the reader and over the pause caption |                 |                                  |
// | Label1, Label4, Label7, Label2, Label9, Label10, Label11, Label12, Label13 | captions: X, Y, key text, cursor, credit, on top, pause and its ends | |
// | luzhiscript  | m_recordButton 录制脚本          | start recording                      | startRecording → AppCore, RecordingSession |
// | tingzhi      | m_stopRecordingButton 停止录制   | stop and save the recording          | stopRecording → RecordingSession::stopAndSave |
// | Text1        | m_recordingText (hidden)         | the recording's text                 | RecordingSession::syncText       |
// | Label15      | m_elapsedLabel                   | time since the last recorded event   | RecordingSession                 |
// | Check1       | m_onTopCheck                     | always on top                        | applyAlwaysOnTop                 |
// | caidan       | m_readerMenu                     | mnurun playReader, mnudel deleteReaderLine, mnurefresh loadEditorFileIntoReader |
// |              |                                  | then mnusettings (SettingsMenu over PlaySettings): mnuprecise, mnuwindowpoints,         |
// |              |                                  | mnumoves_* (movesItem),                                          |
// |              |                                  | mnuspeed_* (speedItem), mnurepeat_* (repeatItem), mnubackend_* (backendItem, Linux) |
// | caidan1      | m_editorMenu                     | mnuread readEditorFile, mnudel2 deleteEditorLine, mnusave saveEditorQuietly, mnuclear clearEditor, |
// |              |                                  | mnuwaitcolour addColourWaitLine, mnuwaitpicture addPictureWaitLine, |
// |              |                                  | mnuup / mnudown moveEditorLine (Ctrl+Up / Ctrl+Down), mnusaveas saveEditorAs, mnupick pickPoint |
// | caidan2      | m_fileMenu                       | mnudel3 deleteFileListEntry                                      |
// | Timer1       | Hotkeys (a KeyWatch's presses, woken by its socket; a timer only for a watch without one) | F9 / F5 / F2 / Esc | Hotkeys::checkKeys |
// | Timer2       | CursorReadout's timer (AppCore)  | cursor readout after moves, or every 10 ms without a PointerWatch | CursorReadout::onTick |
// | dingshiqi    | RecordingSession's ticker        | elapsed-time label while recording   | Recorder::tick                   |
// | run          | PlaySession::playReader          | play the reader's lines              | queueReaderPlay (F9, mnurun)     |
// | IsKeyDown    | KeyWatch::takePresses (platform/KeyWatch.h, X11KeyWatch) | presses, not key states |                       |
// |              | PlaySession::playRepeated        | speed, repeat, title round, List1 marker (View::markPlayingRow) |          |
// | StopAndSaveRecording | RecordingSession::stopAndSave | stop, ask a name, append         |                                  |
//
// Splash `frm1` (SplashWindow)
// | Image1, Image2 | m_firstPicture, m_secondPicture | the two pictures                    |                                  |
// | Label1, Label2 | m_greeting, m_caption          | greeting (colour changes), credit    |                                  |
// | Timer4         | m_fadeTimer                    | fade-in and greeting colour          | onFadeTick                       |
// | Timer2         | m_pictureTimer                 | second picture at 3 s                | onSecondPictureTick              |
// | Timer3         | m_handOverTimer                | hand-over to frm3 at 8 s             | onHandOverTick                   |
//
// Core names
// | cSystemHook / mHook         | SystemHook / HookModule (recording/win32/SystemHook.h), the      |
// |                             | Windows capture; other systems deliver InputEvents directly      |
// | SetHook / RemoveHook        | SystemHook::installHooks / removeHooks                          |
// | luzhi                       | Recorder::start                                                 |
// | sh_MouseMove/Mouseup/Keyup  | Recorder::onInput                                               |
// | Delay / RunScriptFolder     | ScriptPlayer::delay / playScriptFolder (session/FolderPlay.h)   |
// | SkinH_Attach / SkinH_Alpha_Menu | attachSkin / setMenuOpacity (ui/Skin.h)                     |
//
// clang-format on

#include <array>
#include <charconv>
#include <string>
#include <string_view>

namespace dolvane::design {

// Main window.
inline constexpr char kMainWindow[] = "frm3";
inline constexpr char kReaderList[] = "List1";
inline constexpr char kReaderRowNumbers[] = "List2";
inline constexpr char kEditorRowNumbers[] = "List3";
inline constexpr char kFileList[] = "List4";
inline constexpr char kEditorList[] = "Script";
inline constexpr char kRefreshButton[] = "Command1";
inline constexpr char kPlayFolderButton[] = "Command2";
inline constexpr char kClearButton[] = "Command3";
inline constexpr char kSaveButton[] = "Command4";
inline constexpr char kLeftClickButton[] = "Command5";
inline constexpr char kRightClickButton[] = "Command6";
inline constexpr char kAddMoveButton[] = "Command7";
inline constexpr char kAddKeysButton[] = "Command8";
inline constexpr char kCoordinateFrame[] = "Frame1";
inline constexpr char kXBox[] = "MouseX";
inline constexpr char kYBox[] = "MouseY";
inline constexpr char kKeyTextBox[] = "KeyText";
inline constexpr char kPauseSlider[] = "Slider1";
inline constexpr char kPauseLabel[] = "Label14";
inline constexpr char kCursorLabel[] = "Label3";
inline constexpr char kHotkeyHelpLabel[] = "Label8";
inline constexpr char kRecordButton[] = "luzhiscript";
inline constexpr char kStopRecordingButton[] = "tingzhi";
inline constexpr char kRecordingText[] = "Text1";
inline constexpr char kElapsedLabel[] = "Label15";
inline constexpr char kRunningLabel[] = "LabelRunning";
inline constexpr char kCountdownLabel[] = "LabelCountdown";
inline constexpr char kOnTopCheck[] = "Check1";
inline constexpr char kHotkeyTimer[] = "Timer1";
inline constexpr char kCursorTimer[] = "Timer2";
inline constexpr char kRecordingTicker[] = "dingshiqi";

// Captions and rules: only the layout, and the tests of it, look for these.
inline constexpr char kReaderRule[] = "Label6";
inline constexpr char kPauseRule[] = "Line1";
inline constexpr char kPauseCaptionLabel[] = "Label11";
inline constexpr char kPauseMinimumLabel[] = "Label12";
inline constexpr char kPauseMaximumLabel[] = "Label13";
inline constexpr char kXCaptionLabel[] = "Label1";
inline constexpr char kYCaptionLabel[] = "Label4";
inline constexpr char kKeyTextCaptionLabel[] = "Label7";
inline constexpr char kCursorCaptionLabel[] = "Label2";
inline constexpr char kCreditLabel[] = "Label9";
inline constexpr char kOnTopCaptionLabel[] = "Label10";

// The design's control array Label5: one letter of the side captions each, 0 to 8.
inline std::string sideLetterLabel(int index) {
    return "Label5_" + std::to_string(index);
}

// Menus and their items.
inline constexpr char kReaderMenu[] = "caidan";
inline constexpr char kPlayReaderItem[] = "mnurun";
inline constexpr char kDeleteReaderLineItem[] = "mnudel";
inline constexpr char kReloadEditorFileItem[] = "mnurefresh";
inline constexpr char kEditorMenu[] = "caidan1";
inline constexpr char kReadEditorFileItem[] = "mnuread";
inline constexpr char kDeleteEditorLineItem[] = "mnudel2";
inline constexpr char kSaveEditorItem[] = "mnusave";
inline constexpr char kClearEditorItem[] = "mnuclear";
// 加入等色 and 加入等图…: wait lines from what the screen shows at the X and Y boxes' point.
inline constexpr char kAddColourWaitItem[] = "mnuwaitcolour";
inline constexpr char kAddPictureWaitItem[] = "mnuwaitpicture";
// 上移 and 下移 (Ctrl+Up, Ctrl+Down), 另存为…, 取点.
inline constexpr char kMoveLineUpItem[] = "mnuup";
inline constexpr char kMoveLineDownItem[] = "mnudown";
inline constexpr char kSaveEditorAsItem[] = "mnusaveas";
inline constexpr char kPickPointItem[] = "mnupick";
inline constexpr char kFileMenu[] = "caidan2";
inline constexpr char kDeleteFileItem[] = "mnudel3";
inline constexpr char kSettingsMenu[] = "mnusettings";
inline constexpr char kPreciseItem[] = "mnuprecise";
inline constexpr char kWindowPointsItem[] = "mnuwindowpoints";
inline constexpr char kMovesMenu[] = "mnumoves";
inline constexpr char kSpeedMenu[] = "mnuspeed";
inline constexpr char kRepeatMenu[] = "mnurepeat";
inline constexpr char kBackendMenu[] = "mnubackend";

// The choices of the settings submenus, named after what they choose: a move mode's name
// (moveModeName), a speed factor as written shortest ("0.25", "2"), a repeat count.
inline std::string movesItem(std::string_view modeName) {
    return std::string(kMovesMenu) + "_" + std::string(modeName);
}
inline std::string speedItem(double factor) {
    // to_chars: the same spelling whatever locale the program runs in.
    std::array<char, 32> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), factor);
    return std::string(kSpeedMenu) + "_" + std::string(digits.data(), written.ptr);
}
inline std::string repeatItem(int times) {
    return std::string(kRepeatMenu) + "_" + std::to_string(times);
}
inline std::string backendItem(std::string_view name) {
    return std::string(kBackendMenu) + "_" + std::string(name);
}

// Splash.
inline constexpr char kSplashWindow[] = "frm1";
inline constexpr char kFirstPicture[] = "Image1";
inline constexpr char kSecondPicture[] = "Image2";
inline constexpr char kGreetingLabel[] = "Label1";
inline constexpr char kCaptionLabel[] = "Label2";
inline constexpr char kFadeTimer[] = "Timer4";
inline constexpr char kPictureTimer[] = "Timer2";
inline constexpr char kHandOverTimer[] = "Timer3";

}  // namespace dolvane::design
