// The main window in-process, on a fake desktop: its controls, start-up, editor, menus, file
// operations, hotkeys and recording, found by objectName and checked against exact texts.

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "DesignNames.h"
#include "FakeInputCapture.h"
#include "Hotkeys.h"
#include "MainWindow.h"
#include "PlaySession.h"
#include "PlaySettings.h"
#include "QtEventLoop.h"
#include "ScriptFiles.h"
#include "UiTestSupport.h"
#include "VirtualKeys.h"

using namespace dolvane;
using namespace dolvane::testing;
using Message = ScriptedDialogs::Message;

// Drives the main window in-process against fakes for the desktop, dialogs, key polling and input
// capture, and asserts exact texts, geometry, written files and the desktop's recorded calls. Each
// test builds a Program, which owns a temporary program folder, the fakes and the window, and
// calls open() before looking up any widget. Scripts are written as GBK bytes into the 脚本 folder
// before open(), and plays are observed through the desktop's calls such as "move x,y". Dialog
// answers are queued on ScriptedDialogs before the action that asks for them, and the messages it
// records are compared afterwards. The metatype declaration lets a vector of dialog messages be
// held in a QVariant.
Q_DECLARE_METATYPE(std::vector<Message>)

namespace {

// The warning text and its title expected whenever the script folder has nothing to list; shared
// by the start-up and editor-file tests.
const QString kNoScript = QStringLiteral("未发现脚本文件，请编辑");
const QString kWarning = QStringLiteral("警告");
// The exact help text, leading and inner spaces included, that the hotkey help label must show.
const QString kHotkeyHelp =
    QStringLiteral("           F9 运行程序          F5显示或隐藏   F2停止脚本录制");

// Longer than the 16-bit lists of old could hold.
constexpr int kLongScriptLines = 40000;

// Appends each string straight to the list's model, bypassing the editor's buttons, so a test can
// seed any list without touching files.
void addItems(ListBox* box, const QStringList& items) {
    for (const QString& item : items) {
        box->lines().add(item.toStdU16String());
    }
}

// Goes through UTF-16 so the Chinese folder name survives; expected message texts and save-dialog
// answers are built with it.
QString nativePath(const std::filesystem::path& p) {
    return QString::fromStdU16String(p.u16string());
}

// One program folder, desktop and dialog script per test, and the window on them.
struct Program {
    // Owns the temporary program folder; the script folder and the editor's file sword.jb both
    // live under it.
    TempDir dir;
    // Moves, sleeps and releases show up in its calls as strings such as "move 1,1", "sleep 2000"
    // and "releaseAll", which the tests count and compare.
    ClockedDesktop desktop;
    // Answers and save answers are queued here before an action; messages, questions and save
    // folders are recorded here for comparison.
    ScriptedDialogs dialogs;
    // Codes placed in pending are taken by the window's hotkey polling.
    FakeKeyWatch keys;
    FakeInputCapture capture;
    // Declared before window, so with members destroyed in reverse order the window goes before
    // the core it was built on.
    std::unique_ptr<WindowCore> windowCore;
    std::unique_ptr<MainWindow> window;
    // Tests check it to tell a refused close from an accepted one.
    bool closed = false;  // the window said it closed

    // Now on the input clock of the fake capture: the desktop's clock, in ms.
    std::uint32_t clockMs() { return std::uint32_t(desktop.nowNs() / 1'000'000u); }

    // The script folder, 脚本 under the program folder.
    std::filesystem::path scripts() const { return dir.path() / u"脚本"; }
    void script(const QString& name, const QStringList& lines) const {
        // Writes GBK bytes with CRLF after every line, the last included: {"a", "b"} becomes
        // "a\r\nb\r\n", and an empty list yields a bare "\r\n".
        dir.write(std::filesystem::path(u"脚本") / name.toStdU16String(),
                  gbkBytes(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    }
    // Loads and shows the window. The start-up messages (an empty folder warns) are kept
    // only when asked for.
    MainWindow& open(bool keepMessages = false) {
        // The old window goes before the assignment below destroys the core it was built on;
        // swapping these two steps would leave the window using a destroyed core during its
        // teardown.
        window.reset();
        // A fresh core on the same desktop, capture, folder and key watch, so the fakes and their
        // recorded calls carry over if a test opens again.
        windowCore = std::make_unique<WindowCore>(desktop, capture, dir.path(), &keys);
        window = std::make_unique<MainWindow>(windowCore->core, windowCore->loop, dialogs);
        // The lambda captures this, so the Program must outlive the window, which its own member
        // order ensures.
        QObject::connect(window.get(), &MainWindow::closed, [this] { closed = true; });
        // load() runs before the window is shown, so start-up messages appear while it is still
        // hidden, as startUp checks.
        window->load();
        window->showCentred();
        // Geometry, focus and popup checks need a mapped window; failing here stops the run rather
        // than letting those checks give misleading results.
        if (!QTest::qWaitForWindowExposed(window.get())) {
            qFatal("the main window was not exposed");
        }
        if (!keepMessages) {
            // Dropped by default so each test sees only the messages its own actions cause.
            dialogs.messages.clear();
        }
        return *window;
    }
    template <typename T>
    T* get(std::string_view name) const {
        // designName turns the design key into the window's objectName; findChild searches the
        // window's whole object tree, so actions, menus and timers are found too.
        T* widget = window->findChild<T*>(designName(name));
        if (!widget) {
            // A missing control stops the whole run, naming its type and key, rather than letting
            // a test dereference null.
            qFatal("no %s named %s", T::staticMetaObject.className(), std::string(name).c_str());
        }
        return widget;
    }
    ListBox* list(std::string_view name) const { return get<ListBox>(name); }
    void click(std::string_view button) const {
        // A real mouse click at the button's centre, delivered through the event system.
        QTest::mouseClick(get<QPushButton>(button), Qt::LeftButton);
    }
    // Triggers the action directly, without opening its menu.
    void trigger(std::string_view action) const { get<QAction>(action)->trigger(); }
    // Starts a recording with 录制脚本, and the capture delivers a move to 10, 20.
    void recordAMove() {
        // After this the recording holds one move, saved later as the line "坐标: 10- 20".
        click(design::kRecordButton);
        capture.send(moveEvent(10, 20, clockMs()));
    }
    // Presses of the user, taken at once.
    void press(std::initializer_list<int> keysPressed) {
        // Appends rather than replaces, so presses made inside a dialog or a play join any still
        // waiting.
        keys.pending.insert(keys.pending.end(), keysPressed);
        // Polls at once instead of waiting for the hotkey timer, so the press acts before press()
        // returns.
        window->hotkeys().checkKeys();
    }
    // Counts exact "move x,y" entries in the desktop's calls; each play of a one-move script adds
    // one.
    int movesTo(int x, int y) const {
        const std::string move = "move " + std::to_string(x) + "," + std::to_string(y);
        return static_cast<int>(std::count(desktop.calls.begin(), desktop.calls.end(), move));
    }
    // True once the desktop has been asked to move there at least once.
    bool moved(int x, int y) const {
        const std::string move = "move " + std::to_string(x) + "," + std::to_string(y);
        return std::count(desktop.calls.begin(), desktop.calls.end(), move) > 0;
    }
};

// Picks the shown text by widget type: QAbstractButton covers push buttons and the check box, and
// an item view's rows are joined with '|', so the reader's row numbers read "1|2|…|10". Other
// types, such as the slider, give an empty string.
QString captionOf(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) {
        return label->text();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        return button->text();
    }
    if (auto* frame = qobject_cast<QGroupBox*>(w)) {
        return frame->title();
    }
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
        return line->text();
    }
    if (auto* text = qobject_cast<QPlainTextEdit*>(w)) {
        return text->toPlainText();
    }
    if (auto* list = qobject_cast<QAbstractItemView*>(w)) {
        return listItems(list).join(u'|');
    }
    return {};
}

}  // namespace

// QtTest runs each private slot as a test, and a slot named x_data supplies the rows that slot x
// is run once for.
class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void controls_data();
    void controls();
    void windowDesign();
    void tabOrder();
    void startUp_data();
    void startUp();
    void editorButtons();
    void coordinateCheck_data();
    void coordinateCheck();
    void pauseLabel_data();
    void pauseLabel();
    void listMenus_data();
    void listMenus();
    void editorFile();
    void theListsFollowWhatIsLoadedAndSaved();
    void enterInTheKeyBoxWritesTheEnterKey();
    void saveFailures();
    void folderPlay();
    void hotkeyPresses_data();
    void hotkeyPresses();
    void everyWayToPlayCountsTowardOneBound();
    void cursorReadout();
    void recordingRoundTrip();
    void recordingCancelledAndFailedSavesKeepTheRecording();
    void recordingStops_data();
    void recordingStops();
    void recordingCannotStart();
    void recordingWhoseCaptureEnds_data();
    void recordingWhoseCaptureEnds();
    void closingEndsAPlay();
    void escStopsEveryPlayAndTheTitleSaysWhenOneRuns();
    void keysTypedIntoTheWindowDuringAPlayPressNothing();
    void closingWithAnUnsavedRecordingAsks();
    void closingWithoutSavingDiscards();
    void playSettingsAreFollowedAndRemembered();
    void linesThatDidNotPlayAreShownAfterThePlay();
    void markingTheLineBeingPlayedLaysOutNoRows();
};

// One row per control, tagged with its design name so controls() can look the widget up from the
// data tag. Geometry is given in twips, 1440 to the inch.
void MainWindowTest::controls_data() {
    QTest::addColumn<QString>("caption");  // null: not checked
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");
    // Defaults to visible and enabled; only the recording text, the countdown label and the
    // stop-recording button override them.
    auto row = [](const char* name, const QString& caption, QRect twips, bool visible = true,
                  bool enabled = true) {
        QTest::newRow(name) << caption << twips << visible << enabled;
    };
    // Indices 0 to 4 run down beside the editor; 5 to 8 are listed bottom-up, so read by their
    // tops they run 读取脚本 beside the reader.
    const char16_t* side[] = {u"脚", u"本", u"编", u"辑", u"器", u"本", u"脚", u"取", u"读"};
    const int sideTop[] = {4920, 5280, 5760, 6240, 6720, 1680, 1200, 720, 240};
    // Added with newRow directly because each name comes from sideLetterLabel(i) rather than a
    // constant.
    for (int i = 0; i < 9; ++i) {
        const std::string name = design::sideLetterLabel(i);
        QTest::newRow(name.c_str())
            << QString::fromUtf16(side[i]) << QRect(0, sideTop[i], 255, 375) << true << true;
    }
    row(design::kReaderRule, QStringLiteral("Label6"), {120, 120, 15, 855});
    row(design::kReaderRowNumbers, QStringLiteral("1|2|3|4|5|6|7|8|9|10"), {240, 120, 255, 1860});
    // QString("") is empty but not null, so the caption is checked and the list must start empty;
    // QString() in other rows skips the check.
    row(design::kFileList, QString(""), {480, 120, 2535, 420});
    row(design::kReaderList, QString(""), {480, 600, 2535, 1320});
    row(design::kRefreshButton, QStringLiteral("刷新按键脚本"), {240, 2040, 2775, 255});
    row(design::kPlayFolderButton, QStringLiteral("运行脚本"), {240, 2280, 2775, 255});
    row(design::kSaveButton, QStringLiteral("保存脚本"), {240, 2520, 2775, 255});
    row(design::kClearButton, QStringLiteral("清除脚本"), {240, 2760, 2775, 255});
    // Null: a slider has no caption to compare.
    row(design::kPauseSlider, QString(), {240, 3000, 2775, 135});
    row(design::kPauseMinimumLabel, QStringLiteral("0秒"), {0, 3120, 255, 255});
    row(design::kPauseMaximumLabel, QStringLiteral("3秒"), {2880, 3120, 375, 255});
    row(design::kPauseCaptionLabel, QStringLiteral("脚本间运行延迟时间"), {480, 3240, 1695, 255});
    row(design::kPauseLabel, QStringLiteral("0秒"), {2160, 3240, 495, 255});
    row(design::kCoordinateFrame, QStringLiteral("坐标"), {240, 3480, 2775, 615});
    row(design::kXCaptionLabel, QStringLiteral("X："), {120, 240, 375, 255});
    row(design::kXBox, QString(""), {480, 240, 735, 270});
    row(design::kYCaptionLabel, QStringLiteral("Y："), {1560, 240, 495, 255});
    row(design::kYBox, QString(""), {1920, 240, 735, 270});
    row(design::kLeftClickButton, QStringLiteral("左键"), {240, 4080, 735, 255});
    row(design::kAddMoveButton, QStringLiteral("添加鼠标"), {1080, 4080, 855, 255});
    row(design::kRightClickButton, QStringLiteral("右键"), {2040, 4080, 975, 255});
    row(design::kKeyTextCaptionLabel, QStringLiteral("键盘按键："), {0, 4440, 1095, 255});
    // The key box starts with a default text that ends in a newline.
    row(design::kKeyTextBox, QStringLiteral("可以输入文字\n"), {840, 4440, 1215, 270});
    row(design::kAddKeysButton, QStringLiteral("添加按键"), {2040, 4440, 975, 255});
    row(design::kEditorRowNumbers, QStringLiteral("1|2|3|4|5|6|7|8|9|10|11|12|13|14"),
        {240, 4800, 255, 2400});
    row(design::kEditorList, QString(""), {480, 4800, 2535, 2400});
    // In its place but hidden until a recording runs.
    row(design::kRecordingText, QString(""), {600, 4920, 2415, 1935}, false);
    row(design::kCursorCaptionLabel, QStringLiteral("鼠标的坐标"), {120, 7320, 1575, 255});
    // Null: the readout follows the fake cursor, so its text is not fixed.
    row(design::kCursorLabel, QString(), {1320, 7320, 1575, 375});
    row(design::kHotkeyHelpLabel, kHotkeyHelp, {120, 7560, 2775, 375});
    row(design::kCreditLabel, QStringLiteral("Dolvane 出品"), {720, 7920, 3135, 255});
    row(design::kElapsedLabel, QStringLiteral("0"), {120, 8160, 615, 375});
    row(design::kRecordButton, QStringLiteral("录制脚本"), {240, 8160, 1215, 255});
    // Shown but disabled while no recording runs.
    row(design::kStopRecordingButton, QStringLiteral("停止录制"), {1680, 8160, 1335, 255}, true,
        false);
    row(design::kOnTopCheck, QStringLiteral("Check1"), {600, 8520, 255, 255});
    row(design::kOnTopCaptionLabel, QStringLiteral("窗体始终置前"), {1080, 8520, 1455, 255});
    // Hidden at start.
    row(design::kCountdownLabel, QString(""), {120, 8775, 2895, 255}, false);
}

// Each twips value becomes pixels as round(t × dpi / 1440): at 96 dpi a button's 2775-twip width
// is 185 px and its 255-twip height 17 px.
void MainWindowTest::controls() {
    QFETCH(QString, caption);
    QFETCH(QRect, twips);
    QFETCH(bool, visible);
    QFETCH(bool, enabled);
    Program program;
    MainWindow& window = program.open();
    // The data tag is the design name, so the row names the widget checked.
    QWidget* w = program.get<QWidget>(QTest::currentDataTag());
    const int dx = window.logicalDpiX();
    const int dy = window.logicalDpiY();
    // Horizontal values use the X DPI and vertical ones the Y DPI.
    auto px = [](int t, int dpi) { return qRound(t * dpi / 1440.0); };
    QCOMPARE(w->geometry(), QRect(px(twips.x(), dx), px(twips.y(), dy), px(twips.width(), dx),
                                  px(twips.height(), dy)));
    // A null caption means the row does not check text.
    if (!caption.isNull()) {
        QCOMPARE(captionOf(w), caption);
    }
    QCOMPARE(w->isVisible(), visible);
    QCOMPARE(w->isEnabled(), enabled);
}

void MainWindowTest::windowDesign() {
    Program program;
    MainWindow& window = program.open();
    QCOMPARE(window.objectName(), designName(design::kMainWindow));
    QCOMPARE(window.windowTitle(), QStringLiteral("Dolvane"));
    // The client area is 3210 by 9030 twips, 214 by 602 px at 96 dpi; minimum and maximum equal to
    // it fix the window's size.
    const QSize client(qRound(3210 * window.logicalDpiX() / 1440.0),
                       qRound(9030 * window.logicalDpiY() / 1440.0));
    QCOMPARE(window.size(), client);
    QCOMPARE(window.minimumSize(), client);
    QCOMPARE(window.maximumSize(), client);
    QVERIFY(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));

    // The hotkey help is drawn in pure red.
    QCOMPARE(program.get<QLabel>(design::kHotkeyHelpLabel)->palette().color(QPalette::WindowText),
             QColor(255, 0, 0));
    auto* slider = program.get<QSlider>(design::kPauseSlider);
    QCOMPARE(slider->orientation(), Qt::Horizontal);
    QCOMPARE(slider->minimum(), 0);
    // The slider counts tenths of a second, so 30 is the 3秒 shown on the maximum label and a page
    // step is half a second.
    QCOMPARE(slider->maximum(), 30);
    QCOMPARE(slider->value(), 0);
    QCOMPARE(slider->singleStep(), 1);
    QCOMPARE(slider->pageStep(), 5);
    QVERIFY(!program.get<QCheckBox>(design::kOnTopCheck)->isChecked());

    struct TimerRow {
        const char* name;
        int interval;
        bool active;
    };
    // The hotkey and cursor timers run from the start; the recording ticker runs only during a
    // recording.
    for (const TimerRow& t : {TimerRow{design::kHotkeyTimer, Hotkeys::kPollIntervalMs, true},
                              TimerRow{design::kCursorTimer, 10, true},
                              TimerRow{design::kRecordingTicker, 10, false}}) {
        auto* timer = program.get<QTimer>(t.name);
        QCOMPARE(timer->interval(), t.interval);
        QCOMPARE(timer->isActive(), t.active);
    }

    struct MenuRow {
        const char* menu;
        QString title;
        QStringList items;  // objectName=caption
    };
    // Each action reads as objectName=text; entries with an empty objectName, the separator and
    // the settings submenu's action, appear as "=" and "=设置".
    const auto item = [](const char* name, const QString& caption) {
        return designName(name) + u'=' + caption;
    };
    const MenuRow menus[] = {
        {design::kReaderMenu,
         QStringLiteral("菜单"),
         {item(design::kPlayReaderItem, QStringLiteral("运行脚本")),
          item(design::kDeleteReaderLineItem, QStringLiteral("删除")),
          item(design::kReloadEditorFileItem, QStringLiteral("刷新脚本")), QStringLiteral("="),
          QStringLiteral("=设置")}},
        {design::kEditorMenu,
         QStringLiteral("菜单1"),
         {item(design::kReadEditorFileItem, QStringLiteral("读取脚本")),
          item(design::kDeleteEditorLineItem, QStringLiteral("删除")),
          item(design::kSaveEditorItem, QStringLiteral("保存脚本")),
          item(design::kClearEditorItem, QStringLiteral("清除脚本")),
          item(design::kAddColourWaitItem, QStringLiteral("加入等色")),
          item(design::kAddPictureWaitItem, QStringLiteral("加入等图…")),
          item(design::kMoveLineUpItem, QStringLiteral("上移")),
          item(design::kMoveLineDownItem, QStringLiteral("下移")),
          item(design::kSaveEditorAsItem, QStringLiteral("另存为…")),
          item(design::kPickPointItem, QStringLiteral("取点"))}},
        {design::kFileMenu,
         QStringLiteral("菜单2"),
         {item(design::kDeleteFileItem, QStringLiteral("删除"))}},
    };
    // The menus exist hidden until a right press opens them, and each entry must be visible and
    // enabled.
    for (const MenuRow& m : menus) {
        auto* menu = program.get<QMenu>(m.menu);
        QCOMPARE(menu->title(), m.title);
        QVERIFY(!menu->isVisible());
        QStringList items;
        for (QAction* action : menu->actions()) {
            QVERIFY(action->isVisible() && action->isEnabled());
            items << action->objectName() + u'=' + action->text();
        }
        QCOMPARE(items, m.items);
    }
    // The eight entries of the design, the two wait-line makers and the editor's four
    // additions, then a separator and the settings submenu.
    QCOMPARE(menus[0].items.size() + menus[1].items.size() + menus[2].items.size(), 16);
    // The keys of 上移 and 下移, shown in the menu, work on the editor list.
    for (const auto& [name, keys] : {std::pair{design::kMoveLineUpItem, "Ctrl+Up"},
                                     std::pair{design::kMoveLineDownItem, "Ctrl+Down"}}) {
        // Widget context makes the keys act only while the widget holding the action has focus,
        // which is why each action must also be on the editor list.
        auto* action = program.get<QAction>(name);
        QCOMPARE(action->shortcut(), QKeySequence(QString::fromLatin1(keys)));
        QCOMPARE(action->shortcutContext(), Qt::WidgetShortcut);
        QVERIFY(program.list(design::kEditorList)->actions().contains(action));
    }
}

void MainWindowTest::tabOrder() {
    Program program;
    MainWindow& window = program.open();
    // Focus settles on the reader list only once the window is active, so the test waits for both.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_COMPARE(QApplication::focusWidget(), program.get<QWidget>(design::kReaderList));
    // Text1 (hidden) and tingzhi (disabled) are passed over.
    QStringList expected;
    // Nineteen stops that end back on the reader list, so the chain closes into a loop; the order
    // also expects Tab to leave the key text box rather than be typed into it.
    for (const char* name :
         {design::kRefreshButton, design::kPlayFolderButton, design::kSaveButton,
          design::kClearButton, design::kReaderRowNumbers, design::kEditorRowNumbers,
          design::kEditorList, design::kXBox, design::kYBox, design::kLeftClickButton,
          design::kRightClickButton, design::kKeyTextBox, design::kAddMoveButton,
          design::kAddKeysButton, design::kPauseSlider, design::kRecordButton, design::kFileList,
          design::kOnTopCheck, design::kReaderList}) {
        expected << designName(name);
    }
    // Each Tab moves on from whichever widget holds focus now, so one wrong step shows up in every
    // name after it; "(none)" records a lost focus instead of dereferencing null.
    QStringList visited;
    for (int i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                : QStringLiteral("(none)"));
    }
    QCOMPARE(visited, expected);
}

void MainWindowTest::startUp_data() {
    QTest::addColumn<int>("setup");
    QTest::addColumn<QStringList>("list4");
    QTest::addColumn<QStringList>("list1");
    QTest::addColumn<QString>("message");  // the start of the one message, or empty
    QTest::addColumn<QString>("title");
    // startUp() switches on these values as plain numbers, TwoFiles at 0 through TooLarge at 5, so
    // the order matters; NoFolder at 2 has no case because it prepares nothing.
    enum { TwoFiles, Empty, NoFolder, FolderIsAFile, Long, TooLarge };
    // The subfolder is not listed while b.txt is, and the reader shows the first file, a.jb.
    QTest::newRow("two files and a subfolder")
        << int(TwoFiles) << QStringList{"a.jb", "b.txt"} << QStringList{"坐标:1-2", "延迟:3"}
        << QString() << QString();
    QTest::newRow("empty folder") << int(Empty) << QStringList{} << QStringList{} << kNoScript
                                  << kWarning;
    QTest::newRow("no folder: created")
        << int(NoFolder) << QStringList{} << QStringList{} << kNoScript << kWarning;
    // The %1 is filled with the folder's path in startUp(); only the start is compared because the
    // system's error text follows the colon.
    QTest::newRow("folder is a file")
        << int(FolderIsAFile) << QStringList{} << QStringList{}
        << QStringLiteral("无法列出脚本文件夹 %1：") << QStringLiteral("错误");
    QTest::newRow("first file long: shown whole")
        << int(Long) << QStringList{"long.jb"} << QStringList{} << QString() << QString();
    // The 268435456 is written out in the text, so this row has to follow kMaxScriptFileBytes.
    QTest::newRow("first file past the size limit")
        << int(TooLarge) << QStringList{"huge.jb"} << QStringList{}
        << QStringLiteral(
               "无法读取脚本文件 %1：大于 268435456 字节（256 MB），脚本文件最多只能这么大")
        << QStringLiteral("错误");
}

void MainWindowTest::startUp() {
    QFETCH(int, setup);
    QFETCH(QStringList, list4);
    QFETCH(QStringList, list1);
    QFETCH(QString, message);
    QFETCH(QString, title);
    Program program;
    // Each case prepares the folder before open(); NoFolder leaves it missing.
    switch (setup) {
        case 0:
            program.script(QStringLiteral("a.jb"), {"坐标:1-2", "延迟:3"});
            program.script(QStringLiteral("b.txt"), {"键盘:x"});
            std::filesystem::create_directories(program.scripts() / "sub");
            break;
        case 1:
            std::filesystem::create_directories(program.scripts());
            break;
        case 3:
            // A plain file takes the folder's name, so listing it fails.
            program.dir.write(u"脚本", "not a folder");
            message = message.arg(nativePath(program.scripts()));
            break;
        case 4: {
            QStringList lines;
            for (int i = 0; i < kLongScriptLines; ++i) {
                lines << QStringLiteral("坐标:%1-1").arg(i);
            }
            program.script(QStringLiteral("long.jb"), lines);
            break;
        }
        case 5: {
            // Sparse: the size is there without the disk space.
            program.script(QStringLiteral("huge.jb"), {});
            // One byte over the limit is enough to be refused; what the file holds does not
            // matter.
            std::filesystem::resize_file(program.scripts() / "huge.jb", kMaxScriptFileBytes + 1);
            message = message.arg(nativePath(program.scripts() / "huge.jb"));
            break;
        }
    }
    std::vector<bool> shownDuringMessage;
    // Records whether the window shows at each message: a single false proves the message came
    // during load(), before showCentred().
    program.dialogs.onMessage = [&](const Message&) {
        shownDuringMessage.push_back(program.window->isVisible());
    };
    // true keeps the start-up messages for the checks below.
    program.open(true);

    QCOMPARE(listItems(program.list(design::kFileList)), list4);
    // The long case compares the count and the last line rather than 40,000 strings.
    if (setup == 4) {
        ListBox* reader = program.list(design::kReaderList);
        QCOMPARE(reader->lines().count(), kLongScriptLines);
        QCOMPARE(itemText(reader, kLongScriptLines - 1),
                 QStringLiteral("坐标:%1-1").arg(kLongScriptLines - 1));
        // Shown down to its last row, and played to it.
        reader->scrollToBottom();
        const QModelIndex last = reader->model()->index(kLongScriptLines - 1, 0);
        // After scrolling, the last row's rectangle must overlap the viewport, so no row limit cut
        // the list short.
        QVERIFY(reader->viewport()->rect().intersects(reader->visualRect(last)));
        // The play starts once this caller has returned to the event loop.
        program.window->playReader();
        // Every line is a move, so exactly kLongScriptLines move calls mean every line played; the
        // last goes to 39999,1.
        QTRY_COMPARE(
            std::count_if(program.desktop.calls.begin(), program.desktop.calls.end(),
                          [](const std::string& call) { return call.starts_with("move "); }),
            kLongScriptLines);
        QVERIFY(program.moved(kLongScriptLines - 1, 1));
    } else {
        QCOMPARE(listItems(program.list(design::kReaderList)), list1);
    }
    if (message.isEmpty()) {
        QVERIFY(program.dialogs.messages.empty());
    } else {
        QCOMPARE(program.dialogs.messages.size(), std::size_t{1});
        // startsWith leaves room for the system error text after the colon; on failure the full
        // text is printed.
        QVERIFY2(program.dialogs.messages[0].text.startsWith(message),
                 qPrintable(program.dialogs.messages[0].text));
        QCOMPARE(program.dialogs.messages[0].title, title);
        QCOMPARE(shownDuringMessage, std::vector<bool>{false});
    }
    if (setup == 2) {
        // Opening the window created the missing folder.
        QVERIFY(std::filesystem::is_directory(program.scripts()));
    }
    QVERIFY(program.window->isVisible());
}

void MainWindowTest::editorButtons() {
    Program program;
    program.open();
    ListBox* script = program.list(design::kEditorList);
    auto* x = program.get<QLineEdit>(design::kXBox);
    auto* y = program.get<QLineEdit>(design::kYBox);
    auto* keys = program.get<QPlainTextEdit>(design::kKeyTextBox);

    x->setText(QStringLiteral("12"));
    y->setText(QStringLiteral("34"));
    // The first addition; its row is then selected, later additions go to the end, and row 0 stays
    // current throughout.
    program.click(design::kAddMoveButton);
    selectRow(script, 0);
    program.click(design::kLeftClickButton);
    program.click(design::kRightClickButton);
    x->clear();
    y->clear();
    // Empty X and Y boxes still add a line, written "坐标：-".
    program.click(design::kAddMoveButton);
    program.click(design::kAddKeysButton);
    // A newline in the key box is stored in the line as CRLF, both here and in the default text
    // added just before.
    keys->setPlainText(QStringLiteral("a\nb"));
    program.click(design::kAddKeysButton);
    QCOMPARE(listItems(script), (QStringList{"坐标：12-34", "鼠标：左键", "鼠标：右键", "坐标：-",
                                             "键盘：可以输入文字\r\n", "键盘：a\r\nb"}));
    QCOMPARE(script->currentIndex().row(), 0);
    QVERIFY(program.dialogs.messages.empty());

    // An empty key box adds nothing and asks for keys with a 提示 message.
    keys->clear();
    program.click(design::kAddKeysButton);
    QCOMPARE(script->lines().count(), 6);
    QCOMPARE(program.dialogs.messages,
             (std::vector<Message>{{QStringLiteral("请输入按键"), QStringLiteral("提示")}}));

    program.click(design::kClearButton);
    QCOMPARE(script->lines().count(), 0);
}

void MainWindowTest::coordinateCheck_data() {
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("complains");
    QTest::addColumn<QString>("after");
    // Both boxes allow four characters of any kind; the fifth is refused and the box reset to 0.
    // Letters pass, so only length is checked, and each Chinese character counts as one.
    for (const QByteArray box : {design::kXBox, design::kYBox}) {
        auto row = [&](const char* tag, const QString& typed, bool complains,
                       const QString& after) {
            QTest::newRow((box + ": " + tag).constData()) << box << typed << complains << after;
        };
        row("five digits", QStringLiteral("12345"), true, QStringLiteral("0"));
        row("four digits", QStringLiteral("1234"), false, QStringLiteral("1234"));
        row("four letters", QStringLiteral("abcd"), false, QStringLiteral("abcd"));
        row("five Chinese characters", QStringLiteral("一二三四五"), true, QStringLiteral("0"));
    }
}

void MainWindowTest::coordinateCheck() {
    QFETCH(QByteArray, box);
    QFETCH(QString, typed);
    QFETCH(bool, complains);
    QFETCH(QString, after);
    Program program;
    program.open();
    auto* edit = program.get<QLineEdit>(box.constData());
    std::vector<QString> textDuringMessage;
    // Reads the box when the message appears; the check below requires all five characters still
    // there, so the complaint comes before the reset to 0.
    program.dialogs.onMessage = [&](const Message&) { textDuringMessage.push_back(edit->text()); };
    // Typed one character at a time, as a keyboard (or an input method) delivers them.
    for (const QChar c : typed) {
        // Key_unknown with text inserts the character as typed input, one change per character, so
        // the check fires on the fifth.
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QCOMPARE(edit->text(), after);
    if (complains) {
        QCOMPARE(program.dialogs.messages,
                 (std::vector<Message>{
                     {QStringLiteral("坐标错误，请重新输入"), QStringLiteral("Dolvane")}}));
        QCOMPARE(textDuringMessage, std::vector<QString>{typed});
    } else {
        QVERIFY(program.dialogs.messages.empty());
    }
}

// The slider counts tenths of a second; whole seconds have no decimal part, so 10 reads 1秒 while
// 28 reads 2.8秒.
void MainWindowTest::pauseLabel_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("label");
    QTest::newRow("0") << 0 << QStringLiteral("0秒");
    QTest::newRow("5") << 5 << QStringLiteral("0.5秒");
    QTest::newRow("10") << 10 << QStringLiteral("1秒");
    QTest::newRow("28") << 28 << QStringLiteral("2.8秒");
    QTest::newRow("30") << 30 << QStringLiteral("3秒");
}

void MainWindowTest::pauseLabel() {
    QFETCH(int, value);
    QFETCH(QString, label);
    Program program;
    program.open();
    auto* slider = program.get<QSlider>(design::kPauseSlider);
    auto* pause = program.get<QLabel>(design::kPauseLabel);
    slider->setValue(value);
    QCOMPARE(pause->text(), label);

    // The end of a click on the track bar; a release without a press moves nothing.
    QTest::mouseRelease(slider, Qt::LeftButton, {}, slider->rect().center());
    QCOMPARE(slider->value(), value);
    QCOMPARE(pause->text(), label);
}

// Each list pairs with its own context menu and that menu's delete entry.
void MainWindowTest::listMenus_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QByteArray>("menu");
    QTest::addColumn<QByteArray>("remove");
    const char* rows[][3] = {
        {design::kReaderList, design::kReaderMenu, design::kDeleteReaderLineItem},
        {design::kEditorList, design::kEditorMenu, design::kDeleteEditorLineItem},
        {design::kFileList, design::kFileMenu, design::kDeleteFileItem},
    };
    for (const auto& [list, menu, remove] : rows) {
        QTest::newRow(list) << QByteArray(list) << QByteArray(menu) << QByteArray(remove);
    }
}

void MainWindowTest::listMenus() {
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, menu);
    QFETCH(QByteArray, remove);
    Program program;
    MainWindow& window = program.open();
    ListBox* box = program.list(list.constData());
    box->lines().clear();
    // Three rows with the middle one selected; deleting it should leave a and c.
    addItems(box, {"a", "b", "c"});
    selectRow(box, 1);

    // 100 twips right of and 60 below the list's corner.
    const QPoint press(qRound(100 * window.logicalDpiX() / 1440.0),
                       qRound(60 * window.logicalDpiY() / 1440.0));
    // At 96 dpi the press lands at (7, 4) px: 100 × 96 / 1440 = 6.67 rounds to 7, and 60 × 96 /
    // 1440 = 4. The popup runs its own event loop inside mousePress, so a timer is what sees and
    // closes it, letting mousePress return.
    QWidget* opened = nullptr;
    QPoint openedAt;
    QTimer watch;
    watch.setInterval(10);
    connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            opened = popup;
            openedAt = popup->pos();
            popup->close();
        }
    });
    watch.start();
    // Blocks until the watch timer closes the menu.
    QTest::mousePress(box->viewport(), Qt::RightButton, {}, box->viewport()->mapFrom(box, press));
    watch.stop();
    QCOMPARE(opened, program.get<QMenu>(menu.constData()));
    // The menu must open at the press point in screen coordinates.
    QCOMPARE(openedAt, box->mapToGlobal(press));
    // A right press selects nothing.
    QCOMPARE(box->selectionModel()->selectedIndexes().size(), 1);
    QCOMPARE(box->currentIndex().row(), 1);

    // The first delete removes the selected b and leaves nothing selected, so the second finds no
    // selection and changes nothing, and no message is shown.
    program.trigger(remove.constData());
    QCOMPARE(listItems(box), (QStringList{"a", "c"}));
    QVERIFY(box->selectionModel()->selectedIndexes().isEmpty());
    program.trigger(remove.constData());
    QCOMPARE(listItems(box), (QStringList{"a", "c"}));
    QVERIFY(program.dialogs.messages.empty());
}

void MainWindowTest::editorFile() {
    Program program;
    program.open();
    ListBox* script = program.list(design::kEditorList);
    // The editor's file sits in the program folder, not in the script folder.
    const auto file = program.dir.path() / "sword.jb";
    const Message saved{QStringLiteral("保存成功"), QStringLiteral("O(∩_∩)O哈哈~")};

    addItems(script, {"坐标：1-2", "键盘：a\r\nb", "中文"});
    // Each item is written with CRLF after it, so an item holding CRLF becomes two lines on disk.
    program.click(design::kSaveButton);
    QCOMPARE(TempDir::read(file),
             gbkBytes(QStringLiteral("坐标：1-2\r\n键盘：a\r\nb\r\n中文\r\n")));
    QCOMPARE(program.dialogs.messages, std::vector<Message>{saved});

    // Reading back splits 键盘：a\r\nb into two rows; the reload item loads the same file into the
    // reader.
    program.trigger(design::kReadEditorFileItem);
    QCOMPARE(listItems(script), (QStringList{"坐标：1-2", "键盘：a", "b", "中文"}));
    program.trigger(design::kReloadEditorFileItem);
    QCOMPARE(listItems(program.list(design::kReaderList)),
             (QStringList{"坐标：1-2", "键盘：a", "b", "中文"}));

    // A Thai letter has no GBK code: saved as '?', and the user is told after the confirmation.
    program.dialogs.messages.clear();
    addItems(script, {QStringLiteral("键盘：ก")});
    // The menu's save item gives the same 保存成功 confirmation as the button.
    program.trigger(design::kSaveEditorItem);
    QCOMPARE(program.dialogs.messages,
             (std::vector<Message>{saved,
                                   {QStringLiteral("有 1 个字符无法用 GBK 编码保存，已写成“?”。"),
                                    QStringLiteral("提示")}}));

    program.trigger(design::kClearEditorItem);
    QCOMPARE(script->lines().count(), 0);

    program.dialogs.messages.clear();
    // With the file gone, reading empties the editor, dropping stale, and the read and the reload
    // each warn with kNoScript.
    std::filesystem::remove(file);
    addItems(script, {QStringLiteral("stale")});
    program.trigger(design::kReadEditorFileItem);
    program.trigger(design::kReloadEditorFileItem);
    QCOMPARE(script->lines().count(), 0);
    QCOMPARE(program.list(design::kReaderList)->lines().count(), 0);
    QCOMPARE(program.dialogs.messages,
             (std::vector<Message>{{kNoScript, kWarning}, {kNoScript, kWarning}}));
}

void MainWindowTest::theListsFollowWhatIsLoadedAndSaved() {
    Program program;
    QStringList lines;
    // Two hundred lines are more than the reader shows, so it can scroll away from its first line.
    for (int i = 0; i < 200; ++i) {
        lines << QStringLiteral("延迟:%1").arg(i);
    }
    program.script(QStringLiteral("a.jb"), lines);
    program.script(QStringLiteral("b.jb"), lines);
    // The editor's file has no final CRLF.
    program.dir.write("sword.jb", gbkBytes(lines.join(QStringLiteral("\r\n"))));
    program.open();
    ListBox* reader = program.list(design::kReaderList);
    ListBox* files = program.list(design::kFileList);
    const auto firstLineShown = [reader] {
        return reader->viewport()->rect().contains(
            reader->visualRect(reader->model()->index(0, 0)));
    };
    // Waits until the first line has left the view, so a later check that it shows again means the
    // list was reset.
    const auto scrollToTheEnd = [&] {
        reader->scrollToBottom();
        return QTest::qWaitFor([&] { return !firstLineShown(); });
    };

    // Another file of the folder, then the editor's file: each shows from its first line.
    QVERIFY(scrollToTheEnd());
    // Loading the second listed file, b.jb, marks row 1 of the file list.
    program.window->core().loadScript(1);
    QTRY_VERIFY(firstLineShown());
    QCOMPARE(files->selectedRow(), 1);
    QVERIFY(scrollToTheEnd());
    program.trigger(design::kReloadEditorFileItem);
    QTRY_VERIFY(firstLineShown());
    // The reader holds no file of the folder: none is marked.
    QCOMPARE(files->selectedRow(), -1);
    QVERIFY(!files->currentIndex().isValid());

    // A recording saved into the script folder is listed at once, in its place; what the reader
    // holds stays.
    program.script(QStringLiteral("c.jb"), {});
    // c.jb is written after open(), so its appearing below shows the folder is listed again when
    // the recording is saved, not just the new name added.
    program.recordAMove();
    // A name without extension: .jb is added, making ab.jb, which sorts between a.jb and b.jb.
    program.dialogs.saveAnswers.push_back(nativePath(program.scripts() / "ab"));
    program.get<QPushButton>(design::kStopRecordingButton)->click();
    QCOMPARE(listItems(files), (QStringList{"a.jb", "ab.jb", "b.jb", "c.jb"}));
    // The reader still holds the editor's file, so nothing stays marked.
    QCOMPARE(files->selectedRow(), -1);
    QCOMPARE(reader->lines().count(), 200);
    // Saved elsewhere, it is none of the folder's.
    program.recordAMove();
    program.dialogs.saveAnswers.push_back(nativePath(program.dir.path() / "elsewhere"));
    program.get<QPushButton>(design::kStopRecordingButton)->click();
    QCOMPARE(listItems(files), (QStringList{"a.jb", "ab.jb", "b.jb", "c.jb"}));
}

void MainWindowTest::enterInTheKeyBoxWritesTheEnterKey() {
    Program program;
    program.open();
    auto* box = program.get<QPlainTextEdit>(design::kKeyTextBox);
    box->setPlainText(QStringLiteral("ab"));
    box->moveCursor(QTextCursor::End);
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    // Enter of the main keys and of the keypad, then more text.
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClicks(box, QStringLiteral("c"));
    QTest::keyClick(box, Qt::Key_Enter, Qt::KeypadModifier);
    // Both Enter keys are written as the text {ENTER} rather than breaking the line, so the added
    // entry stays a single line.
    QCOMPARE(box->toPlainText(), QStringLiteral("ab{ENTER}c{ENTER}"));
    program.click(design::kAddKeysButton);
    QCOMPARE(listItems(program.list(design::kEditorList)),
             QStringList{QStringLiteral("键盘：ab{ENTER}c{ENTER}")});
}

void MainWindowTest::saveFailures() {
    Program program;
    program.open();
    // A folder where the editor file should be: nothing can be renamed over it.
    std::filesystem::create_directories(program.dir.path() / "sword.jb");
    addItems(program.list(design::kEditorList), {QStringLiteral("鼠标：左键")});

    // The menu's save leaves no message in this case; only the button's save below reports the
    // failure.
    program.trigger(design::kSaveEditorItem);
    QVERIFY(program.dialogs.messages.empty());

    program.click(design::kSaveButton);
    QCOMPARE(program.dialogs.messages.size(), std::size_t{1});
    const Message& failure = program.dialogs.messages[0];
    QVERIFY2(failure.text.startsWith(QStringLiteral("无法保存脚本文件 %1：")
                                         .arg(nativePath(program.dir.path() / "sword.jb"))),
             qPrintable(failure.text));
    QCOMPARE(failure.title, QStringLiteral("错误"));
    // The editor keeps its lines after the failed save.
    QCOMPARE(listItems(program.list(design::kEditorList)), QStringList{"鼠标：左键"});
}

void MainWindowTest::folderPlay() {
    Program program;
    program.script(QStringLiteral("1.jb"), {"坐标:1-1"});
    program.script(QStringLiteral("2.jb"), {"坐标:2-2"});
    program.script(QStringLiteral("3.jb"), {"坐标:3-3"});
    program.open();
    QCOMPARE(listItems(program.list(design::kFileList)), (QStringList{"1.jb", "2.jb", "3.jb"}));
    // Removed after listing, so the folder play reaches a listed name whose file is gone.
    std::filesystem::remove(program.scripts() / "2.jb");
    // Ten tenths: a 1 s pause between scripts.
    program.get<QSlider>(design::kPauseSlider)->setValue(10);

    program.click(design::kPlayFolderButton);
    // The play runs from the event loop, so the test polls for the error and for the last file to
    // reach the reader.
    QTRY_COMPARE(program.dialogs.messages.size(), std::size_t{1});
    QTRY_COMPARE(listItems(program.list(design::kReaderList)), QStringList{"坐标:3-3"});
    const Message& failure = program.dialogs.messages[0];
    QVERIFY2(
        failure.text.startsWith(
            QStringLiteral("无法读取脚本文件 %1：").arg(nativePath(program.scripts() / "2.jb"))),
        qPrintable(failure.text));
    QCOMPARE(failure.title, QStringLiteral("错误"));
    // The moves are 2000 ms apart, twice the 1 s pause, and the run ends with one more 1000 ms
    // after 3.jb.
    QCOMPARE(joinSleeps(program.desktop.calls),
             (std::vector<std::string>{"move 1,1", "sleep 2000", "move 3,3", "sleep 1000"}));

    // The refresh button lists the folder again.
    program.script(QStringLiteral("0.jb"), {"鼠标:左键"});
    // 0.jb now sorts first, so the reader shows its content; 2.jb is gone from the list.
    program.click(design::kRefreshButton);
    QCOMPARE(listItems(program.list(design::kFileList)), (QStringList{"0.jb", "1.jb", "3.jb"}));
    QCOMPARE(listItems(program.list(design::kReaderList)), QStringList{"鼠标:左键"});
}

// F9 plays whether or not the window shows, F5 toggles visibility, F2 with no recording only shows
// the window, and Esc with no play or any other key does nothing.
void MainWindowTest::hotkeyPresses_data() {
    QTest::addColumn<QList<int>>("presses");
    QTest::addColumn<bool>("shownBefore");
    QTest::addColumn<int>("plays");
    QTest::addColumn<bool>("shownAfter");
    QTest::newRow("F9 plays") << QList<int>{vk::kF9} << true << 1 << true;
    QTest::newRow("F9 while hidden plays") << QList<int>{vk::kF9} << false << 1 << false;
    QTest::newRow("Ctrl+F9 plays") << QList<int>{vk::kControl, vk::kF9} << true << 1 << true;
    QTest::newRow("F9 then F5: both act") << QList<int>{vk::kF9, vk::kF5} << true << 1 << false;
    QTest::newRow("F9 twice: two plays") << QList<int>{vk::kF9, vk::kF9} << true << 2 << true;
    QTest::newRow("F5 hides") << QList<int>{vk::kF5} << true << 0 << false;
    QTest::newRow("F5 shows") << QList<int>{vk::kF5} << false << 0 << true;
    QTest::newRow("F5 twice") << QList<int>{vk::kF5, vk::kF5} << true << 0 << true;
    QTest::newRow("F2 shows") << QList<int>{vk::kF2} << false << 0 << true;
    QTest::newRow("Esc with no play") << QList<int>{vk::kEscape} << true << 0 << true;
    QTest::newRow("other keys") << QList<int>{'A', vk::kF1} << true << 0 << true;
}

void MainWindowTest::hotkeyPresses() {
    QFETCH(QList<int>, presses);
    QFETCH(bool, shownBefore);
    QFETCH(int, plays);
    QFETCH(bool, shownAfter);
    Program program;
    program.script(QStringLiteral("a.jb"), {"坐标:7-7"});
    MainWindow& window = program.open();
    window.setVisible(shownBefore);
    // Assigned for the hotkey timer to poll, unlike press(), so the keys of one row are taken in
    // order by the window's own polling.
    program.keys.pending.assign(presses.begin(), presses.end());
    // An empty pending means the polling has taken every key.
    QTRY_VERIFY(program.keys.pending.empty());
    QVERIFY(settled(window));
    // Each play of a.jb is one move to 7,7, so moves count plays.
    QCOMPARE(program.movesTo(7, 7), plays);
    QCOMPARE(window.isVisible(), shownAfter);
    // F2 with no recording: nothing to save, so no dialog and no message.
    QVERIFY(program.dialogs.saveFolders.empty());
    QVERIFY(program.dialogs.messages.empty());
}

void MainWindowTest::everyWayToPlayCountsTowardOneBound() {
    Program program;
    // Each play waits 2 s after its first line; F9, the reader's menu and 运行脚本 keep asking
    // for more plays inside the waits.
    program.script(QStringLiteral("a.jb"), {"坐标:7-7", "延迟:100"});
    MainWindow& window = program.open();
    int deepest = 0;
    int asked = 0;
    // Fires every 60 ms, inside the waits of the plays it starts, cycling through F9, the reader
    // menu's entry and the 运行脚本 button.
    QTimer ask;
    ask.setInterval(60);
    connect(&ask, &QTimer::timeout, [&] {
        deepest = std::max(deepest, window.player().depth());
        switch (asked++ % 3) {
            case 0:
                program.press({vk::kF9});
                break;
            case 1:
                program.trigger(design::kPlayReaderItem);
                break;
            default:
                program.get<QPushButton>(design::kPlayFolderButton)->click();
                break;
        }
        // 3 × kMaxNestedPlays asks, so each entry point is tried past the bound.
        if (asked == 3 * PlaySession::kMaxNestedPlays) {
            ask.stop();
        }
    });
    ask.start();
    // Polls until the asking has stopped and every play has unwound; the long timeout covers the
    // plays' waits.
    QTRY_VERIFY_WITH_TIMEOUT(!ask.isActive() && window.player().depth() == 0, 30000);
    // Depth reaches the bound and no further, and only that many plays moved, so the surplus asks
    // were refused whichever entry point made them.
    QCOMPARE(deepest, PlaySession::kMaxNestedPlays);
    QCOMPARE(program.movesTo(7, 7), PlaySession::kMaxNestedPlays);
}

void MainWindowTest::cursorReadout() {
    Program program;
    // Negative coordinates are shown as they are, e.g. X: -200.
    program.desktop.cursor = {-200, 150};
    program.open();
    // The cursor timer polls every 10 ms, so the test waits for the label to catch up.
    QTRY_COMPARE(program.get<QLabel>(design::kCursorLabel)->text(),
                 QStringLiteral("X: -200  Y: 150"));
    program.desktop.cursor = {512, 384};
    QTRY_COMPARE(program.get<QLabel>(design::kCursorLabel)->text(),
                 QStringLiteral("X: 512  Y: 384"));
    // When reading the cursor fails, the readout shows zeros.
    program.desktop.cursorFails = true;
    QTRY_COMPARE(program.get<QLabel>(design::kCursorLabel)->text(), QStringLiteral("X: 0  Y: 0"));
}

void MainWindowTest::recordingRoundTrip() {
    Program program;
    MainWindow& window = program.open();
    auto* start = program.get<QPushButton>(design::kRecordButton);
    auto* stop = program.get<QPushButton>(design::kStopRecordingButton);
    auto* ticker = program.get<QTimer>(design::kRecordingTicker);

    // Starting hides the window, swaps which of the two buttons is enabled, and starts both the
    // ticker and the capture.
    program.click(design::kRecordButton);
    QVERIFY(!window.isVisible());
    QVERIFY(!start->isEnabled());
    QVERIFY(stop->isEnabled());
    QVERIFY(ticker->isActive());
    QVERIFY(program.capture.running());

    // The move appears at once in the recording text.
    program.capture.send(moveEvent(512, 384, program.clockMs()));
    QVERIFY(program.get<QPlainTextEdit>(design::kRecordingText)
                ->toPlainText()
                .startsWith(QStringLiteral("坐标: 512- 384")));
    QTRY_VERIFY(program.get<QLabel>(design::kElapsedLabel)->text() != QStringLiteral("0"));

    const auto file = program.dir.path() / "take";
    // The answer has no extension; the file is written as take.jb.
    program.dialogs.saveAnswers.push_back(nativePath(file));
    stop->click();
    // The save dialog opens in the script folder.
    QCOMPARE(program.dialogs.saveFolders, std::vector<QString>{nativePath(program.scripts())});
    const std::string saved = TempDir::read(program.dir.path() / "take.jb");
    // The saved file starts with the move and a delay line and ends with an empty line, CRLF CRLF.
    QVERIFY2(saved.rfind(gbkBytes(QStringLiteral("坐标: 512- 384\r\n延迟:")), 0) == 0,
             saved.c_str());
    QVERIFY(saved.size() >= 4 && saved.compare(saved.size() - 4, 4, "\r\n\r\n") == 0);
    QVERIFY(program.dialogs.messages.empty());
    QVERIFY(start->isEnabled());
    QVERIFY(!stop->isEnabled());
    QVERIFY(!ticker->isActive());
    // After saving, the controls return to idle and the elapsed count reads 0 again.
    QCOMPARE(program.get<QLabel>(design::kElapsedLabel)->text(), QStringLiteral("0"));
    QVERIFY(!program.capture.running());

    // A second recording in the same run.
    program.click(design::kRecordButton);
    QVERIFY(program.capture.running());
    // A second recording starts with empty text, and closing the window stops its capture.
    QVERIFY(program.get<QPlainTextEdit>(design::kRecordingText)->toPlainText().isEmpty());
    program.window->close();
    QVERIFY(!program.capture.running());
}

void MainWindowTest::recordingCancelledAndFailedSavesKeepTheRecording() {
    Program program;
    program.open();
    auto* start = program.get<QPushButton>(design::kRecordButton);
    auto* stop = program.get<QPushButton>(design::kStopRecordingButton);
    program.recordAMove();

    // nullopt answers the save dialog as cancelled: the recording stays, and the stop button stays
    // enabled for another try.
    program.dialogs.saveAnswers.push_back(std::nullopt);
    stop->click();
    QCOMPARE(program.dialogs.saveFolders.size(), std::size_t{1});
    QVERIFY(start->isEnabled());
    QVERIFY(stop->isEnabled());

    // A folder takes the chosen name; a name already ending in .jb is used as given, as the path
    // in the message shows.
    const auto folder = program.dir.path() / "taken.jb";
    std::filesystem::create_directories(folder);
    program.dialogs.saveAnswers.push_back(nativePath(folder));
    stop->click();
    QCOMPARE(program.dialogs.messages.size(), std::size_t{1});
    QVERIFY2(program.dialogs.messages[0].text.startsWith(
                 QStringLiteral("无法保存录制的脚本 %1：").arg(nativePath(folder))),
             qPrintable(program.dialogs.messages[0].text));
    QCOMPARE(program.dialogs.messages[0].title, QStringLiteral("错误"));

    // The third attempt saves the same recorded move, and only then is the stop button disabled.
    program.dialogs.saveAnswers.push_back(nativePath(program.dir.path() / "kept"));
    stop->click();
    QVERIFY(TempDir::read(program.dir.path() / "kept.jb")
                .rfind(gbkBytes(QStringLiteral("坐标: 10- 20\r\n")), 0) == 0);
    QVERIFY(!stop->isEnabled());
}

// With no recording F2 opens no save dialog; with one, pressing F2 again while the save dialog is
// open must not open a second.
void MainWindowTest::recordingStops_data() {
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("f2HeldDuringDialog");
    QTest::addColumn<int>("dialogs");
    QTest::newRow("F2 before any recording") << false << false << 0;
    QTest::newRow("F2 again while the dialog is open") << true << true << 1;
}

void MainWindowTest::recordingStops() {
    QFETCH(bool, recording);
    QFETCH(bool, f2HeldDuringDialog);
    QFETCH(int, dialogs);
    Program program;
    MainWindow& window = program.open();
    if (recording) {
        program.recordAMove();
    }
    window.hide();
    // Runs while the save dialog is open, pressing F2 again and letting the event loop handle it.
    program.dialogs.onSave = [&] {
        if (f2HeldDuringDialog) {
            program.press({vk::kF2});
            QCoreApplication::processEvents();
        }
    };
    program.press({vk::kF2});
    QCoreApplication::processEvents();
    // F2 shows the window in both rows, and the capture ends up stopped in both.
    QVERIFY(window.isVisible());
    QCOMPARE(static_cast<int>(program.dialogs.saveFolders.size()), dialogs);
    QVERIFY(program.dialogs.messages.empty());
    QVERIFY(!program.capture.running());
}

void MainWindowTest::recordingWhoseCaptureEnds_data() {
    // Whether the fake desktop reports itself lost when the capture ends.
    QTest::addColumn<bool>("desktopLost");
    QTest::newRow("the capture alone cannot be re-armed") << false;
    QTest::newRow("the X server went away") << true;
}

void MainWindowTest::recordingWhoseCaptureEnds() {
    QFETCH(bool, desktopLost);
    Program program;
    program.script(QStringLiteral("a.jb"), {"延迟:1"});
    MainWindow& window = program.open();
    bool ended = false;
    // Emitted only when the desktop is lost, as the check of ended against desktopLost requires.
    connect(&window, &MainWindow::programEndsWithDesktop, [&] { ended = true; });
    program.recordAMove();

    program.desktop.lost = desktopLost;
    // The save follows from the event loop after the capture ends, so the answer queued just after
    // lose() is still in time.
    program.capture.lose();
    const auto take = program.dir.path() / "take";
    program.dialogs.saveAnswers.push_back(nativePath(take));
    // The ticker stopping marks the end of the recording.
    QTRY_VERIFY(!program.get<QTimer>(design::kRecordingTicker)->isActive());

    // Every entry of the script folder, to find the file the recording may have added there.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(program.scripts())) {
        files.push_back(entry.path());
    }
    const std::string recorded = gbkBytes(QStringLiteral("坐标: 10- 20\r\n延迟:"));
    QCOMPARE(ended, desktopLost);
    if (desktopLost) {
        // Nothing can be asked: the recording goes beside the scripts, under a name of its own.
        QVERIFY(program.dialogs.saveFolders.empty());
        QVERIFY(program.dialogs.messages.empty());
        QCOMPARE(files.size(), std::size_t{2});
        // Two entries, a.jb and the recording, in whatever order the directory gives them.
        const auto saved = files[0].filename() == "a.jb" ? files[1] : files[0];
        QVERIFY(saved.filename().u8string().starts_with(u8"录制-"));
        QVERIFY(TempDir::read(saved).rfind(recorded, 0) == 0);
        QVERIFY(!std::filesystem::exists(take.string() + ".jb"));
    } else {
        // Saved as the user names it, then told why the recording ended.
        QCOMPARE(program.dialogs.saveFolders.size(), std::size_t{1});
        // The user's name is used and the message follows; the script folder keeps only a.jb.
        QVERIFY(TempDir::read(program.dir.path() / "take.jb").rfind(recorded, 0) == 0);
        QCOMPARE(
            program.dialogs.messages,
            (std::vector<Message>{{QStringLiteral("X 服务器已断开"), QStringLiteral("错误")}}));
        QCOMPARE(files.size(), std::size_t{1});
    }
}

void MainWindowTest::recordingCannotStart() {
    Program program;
    program.capture.refuse = true;
    MainWindow& window = program.open();
    program.click(design::kRecordButton);
    // The reason the capture gave follows the colon.
    QCOMPARE(
        program.dialogs.messages,
        (std::vector<Message>{{QStringLiteral("无法开始录制：refused"), QStringLiteral("错误")}}));
    // Nothing changes: the window stays shown and the recording controls stay idle.
    QVERIFY(window.isVisible());
    QVERIFY(program.get<QPushButton>(design::kRecordButton)->isEnabled());
    QVERIFY(!program.get<QPushButton>(design::kStopRecordingButton)->isEnabled());
    QVERIFY(!program.get<QTimer>(design::kRecordingTicker)->isActive());
}

void MainWindowTest::closingEndsAPlay() {
    Program program;
    program.script(QStringLiteral("a.jb"), {"坐标:1-1", "延迟:1500", "坐标:2-2"});
    MainWindow& window = program.open();
    // Closed from the event loop while the play waits after its first line.
    program.desktop.onMove = [&] { QTimer::singleShot(0, &window, &QWidget::close); };
    // singleShot defers the close to the event loop, which the play runs during its 1500 ms wait,
    // so the close lands mid-play and the second move never happens.
    program.trigger(design::kPlayReaderItem);
    QTRY_VERIFY(program.closed);
    QTRY_COMPARE(window.player().depth(), 0);
    QVERIFY(program.moved(1, 1));
    QVERIFY(!program.moved(2, 2));
    // The last desktop call must be releaseAll, after the play is cut short.
    QCOMPARE(program.desktop.calls.back(), std::string("releaseAll"));
}

void MainWindowTest::escStopsEveryPlayAndTheTitleSaysWhenOneRuns() {
    Program program;
    program.script(QStringLiteral("a.jb"), {"坐标:1-1", "延迟:500", "坐标:2-2"});
    MainWindow& window = program.open();
    // The test's own steps run inside the plays' waits, as the user's would: once the first
    // play has moved, a second from the reader's menu; once that one has moved, Esc.
    PlayWatch watch(window);
    bool escaped = false;
    // Each move is looked at by watch; the outer play's first move starts a second, nested play
    // from the reader's menu, and that play's own first move makes the count 2 and schedules Esc.
    program.desktop.onMove = [&] {
        watch.look();
        if (program.movesTo(1, 1) == 1) {
            QTimer::singleShot(0, [&] { program.trigger(design::kPlayReaderItem); });
        } else if (program.movesTo(1, 1) == 2) {
            QTimer::singleShot(0, [&] {
                program.press({vk::kEscape});
                escaped = true;
            });
        }
    };
    program.press({vk::kF9});
    QTRY_VERIFY(escaped && window.player().depth() == 0);
    // Two plays ran at once, yet the title changed once into the running title and back, and one
    // Esc stopped both before either reached 2,2.
    QCOMPARE(watch.deepest, 2);
    QCOMPARE(watch.titles, (QStringList{"Dolvane", "Dolvane - 正在运行 (Esc 停止)", "Dolvane"}));
    QVERIFY(!program.moved(2, 2));
    QCOMPARE(program.desktop.calls.back(), std::string("releaseAll"));

    // The next play runs as usual.
    program.desktop.onMove = [&] { QTimer::singleShot(0, [&] { program.press({vk::kEscape}); }); };
    // Each move now schedules Esc, so this play stops after its first move, making three moves to
    // 1,1 in all.
    program.press({vk::kF9});
    QTRY_COMPARE(program.movesTo(1, 1), 3);
    QTRY_COMPARE(window.player().depth(), 0);
}

void MainWindowTest::keysTypedIntoTheWindowDuringAPlayPressNothing() {
    Program program;
    program.script(QStringLiteral("a.jb"), {"坐标:1-1", "延迟:25", "坐标:2-2"});
    MainWindow& window = program.open();
    auto* playFolder = program.get<QPushButton>(design::kPlayFolderButton);
    auto* slider = program.get<QSlider>(design::kPauseSlider);
    // Focused so that Space and Enter would normally click it.
    playFolder->setFocus();
    // Typed from the event loop while the play waits after its first line.
    program.desktop.onMove = [&] {
        // Only the first move, before 2,2, schedules the keys.
        if (program.movesTo(1, 1) == 1 && !program.moved(2, 2)) {
            QTimer::singleShot(0, [&] {
                for (int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
                    QTest::keyClick(playFolder, static_cast<Qt::Key>(key));
                }
                QTest::keyClick(slider, Qt::Key_Right);
            });
        }
    };
    program.press({vk::kF9});
    QTRY_VERIFY(program.moved(2, 2));
    QVERIFY(settled(window));
    // Still one move to 1,1: the keys on the focused button started no second play, and Right left
    // the slider at 0.
    QCOMPARE(program.movesTo(1, 1), 1);
    QCOMPARE(slider->value(), 0);
    // Without a play the keys work as always.
    QTest::keyClick(slider, Qt::Key_Right);
    QCOMPARE(slider->value(), 1);
}

void MainWindowTest::closingWithAnUnsavedRecordingAsks() {
    Program program;
    MainWindow& window = program.open();
    program.recordAMove();
    // Cancelling the save leaves the recording unsaved, which the title now shows.
    program.dialogs.saveAnswers.push_back(std::nullopt);
    program.get<QPushButton>(design::kStopRecordingButton)->click();
    QCOMPARE(window.windowTitle(), QStringLiteral("Dolvane - 录制未保存"));

    const Message question{QStringLiteral("录制的脚本还没有保存。要保存吗？"),
                           QStringLiteral("Dolvane")};
    // Cancel, and Yes with the save dialog cancelled: the window stays with the recording.
    program.dialogs.answers = {Dialogs::Answer::Cancel, Dialogs::Answer::Yes};
    // One answer is taken per close, in order.
    for (int i = 0; i < 2; ++i) {
        // Shown again before each close, so the visibility check means the close was refused.
        window.show();
        window.close();
        QVERIFY(!program.closed);
        QVERIFY(window.isVisible());
    }
    QCOMPARE(program.dialogs.questions, (std::vector<Message>{question, question}));
    // Two save dialogs: the first from the stop button, the second from the Yes answer.
    QCOMPARE(program.dialogs.saveFolders.size(), std::size_t{2});

    // Yes and a name: saved, then closed.
    program.dialogs.answers = {Dialogs::Answer::Yes};
    // This time Yes and a name save the recording, and the close goes through.
    program.dialogs.saveAnswers.push_back(nativePath(program.dir.path() / "kept"));
    window.close();
    QVERIFY(program.closed);
    QVERIFY(TempDir::read(program.dir.path() / "kept.jb")
                .rfind(gbkBytes(QStringLiteral("坐标: 10- 20\r\n")), 0) == 0);
}

// A recording still running at close time: answering No discards it without a save dialog, and the
// close stops the capture.
void MainWindowTest::closingWithoutSavingDiscards() {
    Program program;
    MainWindow& window = program.open();
    // recordAMove hides the window, so it is shown again before closing.
    program.recordAMove();
    window.show();
    program.dialogs.answers = {Dialogs::Answer::No};
    window.close();
    QVERIFY(program.closed);
    QCOMPARE(program.dialogs.questions.size(), std::size_t{1});
    QVERIFY(program.dialogs.saveFolders.empty());
    QVERIFY(!program.capture.running());
}

// The reader marks each line a play reaches. Laying out the list costs time in proportion to
// its rows: done for every line, a long script played many times slower than written.
void MainWindowTest::markingTheLineBeingPlayedLaysOutNoRows() {
    Program program;
    QStringList lines;
    constexpr int kMoves = 40;
    // Forty moves, each followed by 延迟:1, make 80 lines.
    for (int i = 1; i <= kMoves; ++i) {
        lines << QStringLiteral("坐标:%1-1").arg(i) << QStringLiteral("延迟:1");
    }
    program.script(QStringLiteral("a.jb"), lines);
    MainWindow& window = program.open();
    auto* reader = program.get<ListBox>(design::kReaderList);
    // Waits for the first layout so later ones are counted from a settled start.
    QTRY_VERIFY(reader->layoutsDone() > 0);
    const int before = reader->layoutsDone();
    int marks = 0;
    connect(&reader->lines(), &LineListModel::playingRowChanged, [&] { ++marks; });
    program.trigger(design::kPlayReaderItem);
    QTRY_VERIFY_WITH_TIMEOUT(program.moved(kMoves, 1) && window.player().depth() == 0, 10000);
    // At least one mark per line, 80 in all, yet at most one more layout for the whole play.
    QVERIFY(marks >= 2 * kMoves);
    QVERIFY2(reader->layoutsDone() - before <= 1,
             qPrintable(QStringLiteral("%1 layouts").arg(reader->layoutsDone() - before)));
}

void MainWindowTest::playSettingsAreFollowedAndRemembered() {
    Program program;
    program.script(QStringLiteral("a.jb"), {"坐标:1-1", "延迟:5", "坐标:2-2"});
    MainWindow& window = program.open();
    // Clears the stored settings when the test ends, so the repeat, speed and mode chosen here do
    // not carry into other tests.
    const auto defaults = qScopeGuard([] { QSettings().clear(); });
    const QString title = window.windowTitle();
    // Two rounds, double speed and precise recording mode.
    program.trigger(design::repeatItem(2));
    program.trigger(design::speedItem(2));
    program.trigger(design::kPreciseItem);
    QString titleDuringPlay;
    // -2 is neither a row nor -1, so a look that never ran shows up in the check.
    int markedDuringPlay = -2;
    auto* reader = program.get<ListBox>(design::kReaderList);
    // A look from the event loop while the first round waits on its second line.
    program.desktop.onMove = [&] {
        // The first round has moved to 1,1 but not yet 2,2: it is waiting on its second line, row
        // 1.
        if (program.movesTo(1, 1) == 1 && !program.moved(2, 2)) {
            QTimer::singleShot(0, &window, [&] {
                titleDuringPlay = window.windowTitle();
                markedDuringPlay = reader->lines().playingRow();
            });
        }
    };
    program.trigger(design::kPlayReaderItem);
    // Two rounds mean two moves to each point.
    QTRY_COMPARE(std::count(program.desktop.calls.begin(), program.desktop.calls.end(), "move 2,2"),
                 2);
    QTRY_COMPARE(window.player().depth(), 0);
    QCOMPARE(std::count(program.desktop.calls.begin(), program.desktop.calls.end(), "move 1,1"), 2);
    // The round follows whatever the title says while a play runs.
    QVERIFY2(titleDuringPlay.startsWith(title) &&
                 titleDuringPlay.endsWith(QStringLiteral(" - 第 1/2 遍")),
             qPrintable(titleDuringPlay));
    QCOMPARE(markedDuringPlay, 1);
    QCOMPARE(window.windowTitle(), title);
    // After the play the title is back and no row is marked, -1.
    QCOMPARE(reader->lines().playingRow(), -1);
    QVERIFY(program.get<QAction>(design::repeatItem(2))->isChecked());

    // The next run of the program starts with them.
    QtSettingsStore store;
    // A fresh settings object on the same store reads back what the menus chose.
    PlaySettings remembered(&store);
    QCOMPARE(remembered.repeat(), 2);
    QCOMPARE(remembered.speed(), 2.0);
    QVERIFY(remembered.recording().mode == RecordingMode::Precise);
}

void MainWindowTest::linesThatDidNotPlayAreShownAfterThePlay() {
    Program program;
    // Sixteen copies of one large key repeat in a single line, over the key-count limit the
    // message names.
    const QString huge = QStringLiteral("{ENTER 32767}").repeated(16);
    program.script(QStringLiteral("a.jb"), {"键盘:" + huge, "键盘:a"});
    program.open();
    // The fake desktop now reports typing as failed, so the a line fails too, making 2 lines that
    // did not play.
    program.desktop.typeKeysResult = false;
    // Both plays start from the event loop, one after the other.
    program.trigger(design::kPlayReaderItem);
    program.click(design::kPlayFolderButton);
    // The reader's play names only the line, while the folder play prefixes the file name; one
    // message per play, in the order the plays ran.
    QTRY_COMPARE(
        program.dialogs.messages,
        (std::vector<Message>{
            {QStringLiteral("有 2 行未能运行。第一行：第 1 行：按键超过 1000000 次，未输入"),
             QStringLiteral("警告")},
            {QStringLiteral("有 2 行未能运行。第一行：a.jb 第 1 行：按键超过 1000000 次，未输入"),
             QStringLiteral("警告")}}));
}

// Creates the test object for the runner that calls this.
QObject* MakeMainWindowTest() {
    return new MainWindowTest;
}

#include "MainWindowTest.moc"
