// The main window on the real X server under a window manager, driven as a user would from
// another X client (XTEST): hotkeys, Esc, the folder play of the shipped demos, recordings and
// the save dialog, the always-on-top switch, and the cursor readout.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <memory>

#include "DesignNames.h"
#include "ForwardingDesktop.h"
#include "MainWindow.h"
#include "PictureFile.h"
#include "QtDialogs.h"
#include "Recordings.h"
#include "ScreenPainter.h"
#include "ScriptFiles.h"
#include "ScriptLine.h"
#include "UiTestSupport.h"
#include "UnavailableCapture.h"
#include "X11Desktop.h"
#include "X11InputCapture.h"
#include "X11KeyWatch.h"
#include "X11PointerWatch.h"
#include "X11ScreenCapture.h"
#include "X11WindowTargets.h"
#include "XClient.h"

// Last: Xlib's macros (None, KeyPress, Status …) would break the Qt headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace dolvane;
using namespace dolvane::testing;

namespace {

// A user at a keyboard and mouse of their own: another X client, so what it does reaches the
// server like a device's input. Its display is the window's ($DISPLAY).
class User : public probe::XClient {
  public:
    // Held for `ms` while the window's event loop runs, as a user's finger would: how long a
    // key is held is what the tests that call this vary.
    void hold(KeySym keysym, int ms) {
        key(keysym, true);
        QTest::qWait(ms);
        key(keysym, false);
    }
    // A click on a button as a user makes it: the button is pressed once it has seen the
    // pointer come, and let go once it shows itself down. False when either never happened.
    bool clickOn(QAbstractButton* button) {
        const QPoint at = button->mapToGlobal(button->rect().center());
        moveTo(at.x(), at.y());
        if (!QTest::qWaitFor([&] { return button->underMouse(); })) {
            return false;
        }
        probe::XClient::button(1, true);
        const bool down = QTest::qWaitFor([&] { return button->isDown(); });
        probe::XClient::button(1, false);
        return down;
    }
    // A click with nothing between press and release, for code that cannot wait.
    void clickNow(const QPoint& global) {
        moveTo(global.x(), global.y());
        click();
    }
};

// Openbox starts in well under a second; a loaded machine can take far longer.
constexpr int kWindowManagerStartMs = 20000;

// The desktop's input, for the tests that record.
std::unique_ptr<X11InputCapture> openCapture() {
    std::string error;
    auto capture = X11InputCapture::create(nullptr, error);
    if (!capture) {
        qFatal("%s", error.c_str());
    }
    return capture;
}

// Shows the window and waits until the window manager has placed it and given it the focus:
// clicks aimed at its controls land on them from then on.
bool showSettled(MainWindow& window) {
    window.load();
    window.showCentred();
    return QTest::qWaitForWindowExposed(&window) && QTest::qWaitForWindowActive(&window);
}

// The program as a user meets it: the window under openbox on the X11 desktop, with the key
// watch, and a user at a keyboard and mouse of their own (another X client).
struct Session {
    User user;
    WindowManager openbox;
    std::unique_ptr<X11Desktop> x11;
    std::unique_ptr<SpyDesktop> desktop;
    std::unique_ptr<X11KeyWatch> keys;
    std::unique_ptr<X11PointerWatch> pointer;
    std::unique_ptr<X11InputCapture> capture = openCapture();
    TempDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<WindowCore> windowCore;
    std::unique_ptr<MainWindow> window;

    Session() {
        std::string error;
        x11 = X11Desktop::open(nullptr, error);
        if (!x11) {
            qFatal("%s", error.c_str());
        }
        desktop = std::make_unique<SpyDesktop>(*x11);
        keys = X11KeyWatch::open(nullptr, error);
        pointer = X11PointerWatch::open(nullptr, error);
        if (!keys || !pointer) {
            qFatal("%s", error.c_str());
        }
        if (!user.windowManagerManages(kWindowManagerStartMs)) {
            qFatal("openbox did not start");
        }
    }
    ~Session() {
        for (KeySym k : {XK_F9, XK_F5, XK_F2, XK_Escape}) {
            user.key(k, false);
        }
    }
    void script(const char16_t* name, const QString& text) const {
        dir.write(std::filesystem::path(u"脚本") / name, gbkBytes(text));
    }
    MainWindow& open(Dialogs* dialogsToUse = nullptr) {
        window.reset();
        windowCore =
            std::make_unique<WindowCore>(*desktop, *capture, dir.path(), keys.get(), pointer.get());
        window = std::make_unique<MainWindow>(windowCore->core, windowCore->loop,
                                              dialogsToUse ? *dialogsToUse : dialogs);
        if (!showSettled(*window)) {
            qFatal("the main window was not shown");
        }
        return *window;
    }
    int movesTo(int x, int y) const {
        return static_cast<int>(
            std::count(desktop->moves.begin(), desktop->moves.end(), Point{x, y}));
    }
    bool running() const { return window->player().depth() > 0; }
    template <typename T>
    T* get(std::string_view name) const {
        return window->findChild<T*>(designName(name));
    }
    // Everything the user pressed so far has been acted on and no play runs. F5 goes the way
    // of every hotkey, through the key watch and then the window's queue, where a play waits
    // its turn too: once the window has flipped, any play asked for before has begun. Flipped
    // back, the window is shown as it was.
    bool settle() {
        for (int flip = 0; flip < 2; ++flip) {
            const bool shown = window->isVisible();
            user.tap(XK_F5);
            if (!QTest::qWaitFor([&] { return window->isVisible() != shown; })) {
                return false;
            }
        }
        return settled(*window);
    }
    // Whether the recording's text has the line `line` yet.
    bool recorded(const QString& line) const {
        return get<QPlainTextEdit>(design::kRecordingText)->toPlainText().contains(line);
    }
    // Starts a recording with 录制脚本, as the user clicks it; false unless the window hides.
    bool startRecording() {
        return user.clickOn(get<QPushButton>(design::kRecordButton)) &&
               QTest::qWaitFor([&] { return !window->isVisible(); });
    }
};

const QString kIdleTitle = QStringLiteral("Dolvane");
const QString kRunningTitle = QStringLiteral("Dolvane - 正在运行 (Esc 停止)");

}  // namespace

class DesktopTest : public QObject {
    Q_OBJECT

  private slots:
    void eachPressActsOnce();
    void keysThePlayTypesAreNotHotkeys();
    void usersEscStopsEveryPlay();
    void shippedDemosPlayAndEnd();
    void recordingLeavesOutTheWayItWasStopped();
    void saveDialogAppendsWithoutAsking();
    void alwaysOnTop();
    void recordsInjectedInput();
    void preciseRecordingTurnedOnInTheMenu();
    void windowPointsRecordTheWindowClickedIn();
    void cursorReadoutFollowsThePointerAndRestsWithIt();
    void editorMenuMakesWaitLinesFromTheScreen();
    void aWaitWhosePictureCannotBeReadStopsThePlay();
};

void DesktopTest::eachPressActsOnce() {
    Session session;
    session.script(u"a.jb", QStringLiteral("坐标:11-11\r\n延迟:5\r\n"));
    MainWindow& window = session.open();

    // Held far longer than autorepeat takes to begin: one play.
    session.user.hold(XK_F9, 600);
    QVERIFY(session.settle());
    QCOMPARE(session.movesTo(11, 11), 1);

    // A tap shorter than any poll interval: one play.
    session.user.hold(XK_F9, 20);
    QTRY_COMPARE(session.movesTo(11, 11), 2);
    QVERIFY(session.settle());
    QCOMPARE(session.movesTo(11, 11), 2);

    // F5 held: one flip each press. A play asked for after it takes its turn behind every flip
    // the hold made: once it has moved, the window shows how often it flipped.
    session.user.hold(XK_F5, 300);
    session.user.tap(XK_F9);
    QTRY_COMPARE(session.movesTo(11, 11), 3);
    QVERIFY(!window.isVisible());
    session.user.hold(XK_F5, 300);
    QTRY_VERIFY(window.isVisible());
    session.user.tap(XK_F9);
    QTRY_COMPARE(session.movesTo(11, 11), 4);
    QVERIFY(window.isVisible());
}

void DesktopTest::keysThePlayTypesAreNotHotkeys() {
    Session session;
    // The play types F9 and Esc itself: neither starts a play nor stops this one.
    session.script(u"a.jb", QStringLiteral("坐标:21-21\r\n键盘:{F9}\r\n键盘:{ESC}\r\n延迟:10\r\n"
                                           "坐标:22-22\r\n"));
    MainWindow& window = session.open();
    session.user.hold(XK_F9, 30);
    QTRY_COMPARE(session.movesTo(22, 22), 1);
    // The play's own keys reached the key watch before the user's F5s of the settling.
    QVERIFY(session.settle());
    QCOMPARE(session.movesTo(21, 21), 1);
    QCOMPARE(window.windowTitle(), kIdleTitle);

    // Another program's F9 through XTEST is a press like the user's.
    session.user.hold(XK_F9, 30);
    QTRY_COMPARE(session.movesTo(22, 22), 2);
}

void DesktopTest::usersEscStopsEveryPlay() {
    Session session;
    // 10 s of waiting after the first move.
    session.script(u"a.jb", QStringLiteral("坐标:31-31\r\n延迟:500\r\n坐标:32-32\r\n"));
    MainWindow& window = session.open();
    // The user's steps come inside the plays: F9 again once the first play has moved, so the
    // second runs in the first one's wait, and Esc once the second has moved.
    PlayWatch watch(window);
    bool escaped = false;
    session.desktop->onMove = [&] {
        watch.look();
        if (session.movesTo(31, 31) == 1) {
            session.user.tap(XK_F9);
        } else if (!escaped) {
            session.user.tap(XK_Escape);
            escaped = true;
        }
    };
    session.user.tap(XK_F9);
    QTRY_VERIFY_WITH_TIMEOUT(escaped && !session.running(), 3000);
    session.desktop->onMove = nullptr;
    QCOMPARE(watch.deepest, 2);
    QCOMPARE(watch.titles, (QStringList{kIdleTitle, kRunningTitle, kIdleTitle}));
    QCOMPARE(session.movesTo(31, 31), 2);
    QCOMPARE(session.movesTo(32, 32), 0);
    QVERIFY(session.user.nothingHeld());

    // The folder play, stopped in its 3 s pause between files: the second file never plays.
    session.script(u"a.jb", QStringLiteral("坐标:34-34\r\n"));
    session.script(u"b.jb", QStringLiteral("坐标:33-33\r\n"));
    window.refreshScripts();
    session.get<QSlider>(design::kPauseSlider)->setValue(30);
    // The pause dispatches no events: the user's Esc comes from inside it, from the user's own
    // connection, as from another program, once the pause has begun to sleep.
    QString titleDuringPlay;
    session.desktop->onMove = [&] { titleDuringPlay = window.windowTitle(); };
    bool escapedInPause = false;
    session.desktop->onSleep = [&] {
        if (!escapedInPause) {
            session.user.tap(XK_Escape);
            escapedInPause = true;
        }
    };
    QVERIFY(session.user.clickOn(session.get<QPushButton>(design::kPlayFolderButton)));
    QTRY_COMPARE(session.movesTo(34, 34), 1);
    QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), kIdleTitle, 2000);
    session.desktop->onMove = nullptr;
    session.desktop->onSleep = nullptr;
    QVERIFY(escapedInPause);
    QCOMPARE(titleDuringPlay, kRunningTitle);
    // The folder play is over: its second file can no longer play.
    QVERIFY(!session.running());
    QCOMPARE(session.movesTo(33, 33), 0);
    QVERIFY(session.user.nothingHeld());

    // After a stop, plays start as before.
    session.user.hold(XK_F9, 30);
    QTRY_COMPARE(session.movesTo(34, 34), 2);
}

void DesktopTest::shippedDemosPlayAndEnd() {
    Session session;
    int lines = 0;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(DOLVANE_SOURCE_DIR) / "resources" / "demo")) {
        std::filesystem::create_directories(session.dir.path() / u"脚本");
        std::filesystem::copy_file(entry.path(),
                                   session.dir.path() / u"脚本" / entry.path().filename());
        // Moves and waits only: a demo never clicks or types into whatever has the focus.
        VectorLineList script;
        QVERIFY(loadScriptFile(entry.path(), script).ok());
        for (int i = 0; i < script.count(); ++i) {
            const ScriptLineKind kind = parseScriptLine(script.item(i)).kind;
            QVERIFY(kind == ScriptLineKind::Position || kind == ScriptLineKind::Delay);
            lines += kind == ScriptLineKind::Position;
        }
    }
    QVERIFY(lines > 0);
    MainWindow& window = session.open();
    bool sawRunning = false;
    session.desktop->onMove = [&] {
        sawRunning = sawRunning || window.windowTitle() == kRunningTitle;
    };
    QVERIFY(session.user.clickOn(session.get<QPushButton>(design::kPlayFolderButton)));
    QTRY_VERIFY_WITH_TIMEOUT(sawRunning && window.windowTitle() == kIdleTitle, 20000);
    // No second play follows.
    QVERIFY(session.settle());
    QCOMPARE(window.windowTitle(), kIdleTitle);
    QCOMPARE(static_cast<int>(session.desktop->moves.size()), lines);
}

void DesktopTest::recordingLeavesOutTheWayItWasStopped() {
    Session session;
    MainWindow& window = session.open();

    QVERIFY(session.startRecording());
    session.user.moveTo(40, 50);
    QTRY_VERIFY(session.recorded(QStringLiteral("坐标: 40- 50")));
    // F5 shows the window; the user clicks 停止录制 in it.
    session.user.hold(XK_F5, 120);
    QTRY_VERIFY(window.isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto file = session.dir.path() / "take.jb";
    session.dialogs.saveAnswers.push_back(QString::fromStdU16String(file.u16string()));
    auto* stop = session.get<QPushButton>(design::kStopRecordingButton);
    const QRect frame = window.frameGeometry();
    QVERIFY(session.user.clickOn(stop));
    QTRY_VERIFY(!session.dialogs.saveFolders.empty());
    const std::string saved = TempDir::read(file);
    QVERIFY2(saved.find(gbkBytes(QStringLiteral("坐标: 40- 50\r\n延迟:"))) != std::string::npos,
             saved.c_str());
    QVERIFY2(saved.find(gbkBytes(QStringLiteral("键盘:"))) == std::string::npos, saved.c_str());
    QVERIFY2(saved.find(gbkBytes(QStringLiteral("鼠标:"))) == std::string::npos, saved.c_str());
    // No move onto the window either.
    for (const std::u16string& line : probe::recordedEvents(file)) {
        if (const auto point = parseScriptLine(line).point) {
            QVERIFY2(!frame.contains(QPoint(point->x, point->y)),
                     qPrintable(QString::fromStdU16String(line)));
        }
    }
    QCOMPARE(window.windowTitle(), kIdleTitle);
}

void DesktopTest::saveDialogAppendsWithoutAsking() {
    Session session;
    session.script(u"rec.jb", QStringLiteral("坐标:1-1\r\n"));
    QtDialogs dialogs;
    MainWindow& window = session.open(&dialogs);
    dialogs.setParentWindow(&window);

    QVERIFY(session.startRecording());
    session.user.moveTo(60, 70);
    QTRY_VERIFY(session.recorded(QStringLiteral("坐标: 60- 70")));
    // The user types the name of the file that exists into the save dialog. Any question box
    // that comes up is noted and answered, so the test cannot hang on it.
    QStringList questions;
    bool typed = false;
    QTimer user;
    user.setInterval(50);
    connect(&user, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                questions << box->text();
                box->reject();
            }
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!typed && dialog && dialog->isVisible() && dialog->isActiveWindow()) {
                typed = true;
                for (KeySym k : {XK_r, XK_e, XK_c, XK_Return}) {
                    session.user.tap(k);
                }
            }
        }
    });
    user.start();
    session.user.tap(XK_F2);
    const auto file = session.dir.path() / u"脚本" / "rec.jb";
    QTRY_VERIFY_WITH_TIMEOUT(TempDir::read(file).size() > std::string("坐标:1-1\r\n").size(),
                             10000);
    user.stop();
    QVERIFY2(questions.isEmpty(), qPrintable(questions.join(u'|')));
    const std::string saved = TempDir::read(file);
    QVERIFY2(saved.rfind(gbkBytes(QStringLiteral("坐标:1-1\r\n坐标: 60- 70\r\n延迟:")), 0) == 0,
             saved.c_str());
}

void DesktopTest::alwaysOnTop() {
    User x;
    WindowManager openbox;
    QVERIFY(x.windowManagerManages(kWindowManagerStartMs));
    ClockedDesktop desktop;
    ScriptedDialogs dialogs;
    TempDir dir;
    UnavailableCapture noCapture("not recording here");
    WindowCore core(desktop, noCapture, dir.path());
    MainWindow window(core.core, core.loop, dialogs);
    QVERIFY(showSettled(window));
    const QRect before = window.geometry();
    auto* check = window.findChild<QCheckBox*>(designName(design::kOnTopCheck));
    auto* caption = window.findChild<QLabel*>(designName(design::kOnTopCaptionLabel));
    auto above = [&] {
        return x.hasWindowState(window.windowHandle()->winId(), "_NET_WM_STATE_ABOVE");
    };
    QVERIFY(!above());

    for (bool expected : {true, false, true}) {
        QTest::mouseClick(check, Qt::LeftButton);
        QCOMPARE(check->isChecked(), expected);
        QTRY_COMPARE(above(), expected);
        QTRY_COMPARE(window.geometry(), before);
        QVERIFY(window.isVisible());
    }
    // The click on the caption is handled at once; anything it set going would be queued, and
    // has run once the window has settled.
    QTest::mouseClick(caption, Qt::LeftButton);
    QVERIFY(settled(window));
    QVERIFY(check->isChecked());
    QVERIFY(above());
}

void DesktopTest::recordsInjectedInput() {
    User input;
    ClockedDesktop desktop;
    ScriptedDialogs dialogs;
    TempDir dir;
    auto capture = openCapture();
    WindowCore core(desktop, *capture, dir.path());
    MainWindow window(core.core, core.loop, dialogs);
    window.load();
    window.showCentred();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(window.findChild<QPushButton*>(designName(design::kRecordButton)),
                      Qt::LeftButton);
    QVERIFY(!window.isVisible());
    input.moveTo(300, 200);
    auto* text = window.findChild<QPlainTextEdit*>(designName(design::kRecordingText));
    QTRY_VERIFY(text->toPlainText().contains(QStringLiteral("坐标: 300- 200")));
    input.moveTo(310, 210);
    QTRY_VERIFY(text->toPlainText().contains(QStringLiteral("坐标: 310- 210")));

    const auto file = dir.path() / "take.jb";
    dialogs.saveAnswers.push_back(QString::fromStdU16String(file.u16string()));
    window.findChild<QPushButton*>(designName(design::kStopRecordingButton))->click();
    const std::string saved = TempDir::read(file);
    QVERIFY2(saved.find(gbkBytes(QStringLiteral("坐标: 300- 200\r\n延迟:"))) != std::string::npos,
             saved.c_str());
    QVERIFY2(saved.find(gbkBytes(QStringLiteral("坐标: 310- 210\r\n延迟:"))) != std::string::npos,
             saved.c_str());
    QVERIFY(window.findChild<QPushButton*>(designName(design::kRecordButton))->isEnabled());
    QVERIFY(!capture->running());
}

void DesktopTest::windowPointsRecordTheWindowClickedIn() {
    Session session;
    session.open();
    const auto defaults = qScopeGuard([] { QSettings().clear(); });
    std::string error;
    auto windows = X11WindowTargets::open(nullptr, error);
    QVERIFY2(windows, error.c_str());
    session.window->core().setWindowTargets([&] { return windows.get(); });
    auto* windowPoints = session.get<QAction>(design::kWindowPointsItem);
    QVERIFY(windowPoints && !windowPoints->isChecked());
    windowPoints->trigger();
    QVERIFY(windowPoints->isChecked());

    // A window of the user's that openbox frames, titled as a program titles it.
    Display* x = session.user.display();
    const Window pad =
        XCreateSimpleWindow(x, DefaultRootWindow(x), 600, 500, 300, 200, 0, 0, 0xFFFFFF);
    const QByteArray title = QStringLiteral("记事本 - 靶").toUtf8();
    XChangeProperty(x, pad, XInternAtom(x, "_NET_WM_NAME", False),
                    XInternAtom(x, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.constData()), title.size());
    XSelectInput(x, pad, ButtonPressMask | ButtonReleaseMask);
    XMapRaised(x, pad);
    XSync(x, False);
    const auto destroyPad = qScopeGuard([&] {
        XDestroyWindow(x, pad);
        XSync(x, False);
    });
    QTRY_VERIFY(!windows->find(title.toStdString()).empty());

    QVERIFY(session.startRecording());
    int cornerX = 0, cornerY = 0;
    Window child = 0;
    XTranslateCoordinates(x, pad, DefaultRootWindow(x), 0, 0, &cornerX, &cornerY, &child);
    session.user.moveTo(cornerX + 30, cornerY + 40);
    session.user.click(1);
    QTRY_VERIFY(session.recorded(QStringLiteral("鼠标:左键")));
    QVERIFY(session.recorded(QStringLiteral("窗口：记事本 - 靶")));
    QVERIFY(session.recorded(QStringLiteral("坐标: 30- 40")));

    const auto file = session.dir.path() / "window.jb";
    session.dialogs.saveAnswers.push_back(QString::fromStdU16String(file.u16string()));
    session.get<QPushButton>(design::kStopRecordingButton)->click();
    const std::string saved = TempDir::read(file);
    QVERIFY2(
        saved.find(gbkBytes(QStringLiteral("窗口：记事本 - 靶\r\n坐标: 30- 40\r\n鼠标:左键"))) !=
            std::string::npos,
        saved.c_str());
}

void DesktopTest::preciseRecordingTurnedOnInTheMenu() {
    Session session;
    session.open();
    const auto defaults = qScopeGuard([] { QSettings().clear(); });

    // The user right-clicks the reader list and picks 设置, then 精确录制, with the mouse.
    auto* reader = session.get<QAbstractItemView>(design::kReaderList);
    auto* menu = session.get<QMenu>(design::kReaderMenu);
    auto* settings = session.get<QMenu>(design::kSettingsMenu);
    auto* precise = session.get<QAction>(design::kPreciseItem);
    QVERIFY(reader && menu && settings && precise);
    QVERIFY(!precise->isChecked());
    int step = 0;
    QTimer user;
    user.setInterval(50);
    connect(&user, &QTimer::timeout, [&] {
        if (step == 0 && menu->isVisible()) {
            session.user.button(3, false);
            session.user.clickNow(
                menu->mapToGlobal(menu->actionGeometry(settings->menuAction()).center()));
            step = 1;
        } else if (step == 1 && settings->isVisible()) {
            session.user.clickNow(
                settings->mapToGlobal(settings->actionGeometry(precise).center()));
            step = 2;
        }
    });
    user.start();
    const QPoint list = reader->mapToGlobal(reader->rect().center());
    session.user.moveTo(list.x(), list.y());
    session.user.button(3, true);
    QTRY_VERIFY_WITH_TIMEOUT(step == 2 && !menu->isVisible(), 5000);
    user.stop();
    QVERIFY(precise->isChecked());

    // Input lands on a window of the user's own that takes the buttons: on the bare desktop
    // the window manager would answer the middle button and the wheel with a menu and a
    // desktop switch. Not the window manager's to place: mapped once the sync returns.
    Display* x = session.user.display();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask;
    const Window pad =
        XCreateWindow(x, DefaultRootWindow(x), 40, 40, 400, 300, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(x, pad);
    XSync(x, False);
    XWindowAttributes padState{};
    QVERIFY(XGetWindowAttributes(x, pad, &padState) && padState.map_state == IsViewable);

    QVERIFY(session.startRecording());
    // A drag, a middle click, a notch up and a capital typed with Shift held: each step once
    // the one before it is in the recording, as a user's hand moves on.
    auto* text = session.get<QPlainTextEdit>(design::kRecordingText);
    const auto recorded = [&](const std::function<void()>& act) {
        const QString before = text->toPlainText();
        act();
        return QTest::qWaitFor([&] { return text->toPlainText() != before; });
    };
    QVERIFY(recorded([&] { session.user.moveTo(100, 100); }));
    QVERIFY(recorded([&] { session.user.button(1, true); }));
    for (int i = 1; i <= 3; ++i) {
        QVERIFY(recorded([&] { session.user.moveTo(100 + 40 * i, 100 + 20 * i); }));
    }
    QVERIFY(recorded([&] { session.user.button(1, false); }));
    QVERIFY(recorded([&] { session.user.button(2, true); }));
    QVERIFY(recorded([&] { session.user.button(2, false); }));
    QVERIFY(recorded([&] { session.user.click(4); }));
    QVERIFY(recorded([&] { session.user.key(XK_Shift_L, true); }));
    QVERIFY(recorded([&] { session.user.key(XK_a, true); }));
    QVERIFY(recorded([&] { session.user.key(XK_a, false); }));
    QVERIFY(recorded([&] { session.user.key(XK_Shift_L, false); }));

    const auto file = session.dir.path() / "take.jb";
    session.dialogs.saveAnswers.push_back(QString::fromStdU16String(file.u16string()));
    session.user.hold(XK_F2, 50);
    QTRY_VERIFY(!session.dialogs.saveFolders.empty());
    XDestroyWindow(x, pad);
    XSync(x, False);

    // All but the waits and positions; the moves while the left button is down as one entry.
    const QString drag = QStringLiteral("<moves>");
    QStringList events;
    for (const std::u16string& recordedLine : probe::recordedEvents(file)) {
        const QString line = QString::fromStdU16String(recordedLine);
        const bool dragging =
            !events.isEmpty() && (events.constLast() == u"按下:左键" || events.constLast() == drag);
        if (line.startsWith(u"坐标:") && dragging) {
            if (events.constLast() != drag) {
                events << drag;
            }
        } else if (!line.startsWith(u"坐标:") && !line.isEmpty()) {
            events << line;
        }
    }
    const QStringList expected = {QStringLiteral("按下:左键"),    drag,
                                  QStringLiteral("松开:左键"),    QStringLiteral("按下:中键"),
                                  QStringLiteral("松开:中键"),    QStringLiteral("滚轮:1"),
                                  QStringLiteral("按住:{SHIFT}"), QStringLiteral("按住:a"),
                                  QStringLiteral("放开:a"),       QStringLiteral("放开:{SHIFT}")};
    QCOMPARE(events, expected);
    QVERIFY(session.user.nothingHeld());
}

void DesktopTest::cursorReadoutFollowsThePointerAndRestsWithIt() {
    Session session;
    session.open();
    auto* readout = session.get<QLabel>(design::kCursorLabel);
    auto* timer = session.get<QTimer>(design::kCursorTimer);
    // Moved as a mouse moves it (XTEST), and warped by another client (xdotool's mousemove),
    // which is no input; each time after the readout came to rest, over the root window and
    // over the main window.
    Display* user = session.user.display();
    const QPoint middle = session.window->mapToGlobal(session.window->rect().center());
    const struct {
        int x, y;
        bool warp;
    } moves[] = {{31, 42, false},
                 {500, 500, true},
                 {640, 400, false},
                 {1000, 7, true},
                 {middle.x(), middle.y(), true},
                 {1000, 8, false}};
    for (const auto& move : moves) {
        if (move.warp) {
            XWarpPointer(user, 0, DefaultRootWindow(user), 0, 0, 0, 0, move.x, move.y);
            XFlush(user);
        } else {
            session.user.moveTo(move.x, move.y);
        }
        QTRY_COMPARE(readout->text(), QStringLiteral("X: %1  Y: %2").arg(move.x).arg(move.y));
        // The pointer rests: the readout stops looking.
        QTRY_VERIFY(!timer->isActive());
    }
}

void DesktopTest::editorMenuMakesWaitLinesFromTheScreen() {
    Session session;
    MainWindow& window = session.open();
    std::string error;
    auto screen = X11ScreenCapture::open(nullptr, error);
    QVERIFY2(screen, error.c_str());
    window.core().setScreen(screen.get());
    // A 40x30 patch near the top left corner, away from the centred window: each pixel a
    // colour of its own, so a picture off by one pixel shows.
    Picture patch;
    patch.width = 40;
    patch.height = 30;
    for (int y = 0; y < patch.height; ++y) {
        for (int x = 0; x < patch.width; ++x) {
            patch.pixels.push_back(0xFF000000u | std::uint32_t(x * 6) << 16 |
                                   std::uint32_t(y * 8) << 8 | 0x40u);
        }
    }
    probe::ScreenPainter painter(qgetenv("DISPLAY").toStdString(), {{0, 20, 10, patch}});
    QVERIFY(painter.connected());
    painter.start();
    painter.join();
    auto* editor = session.get<QAbstractItemView>(design::kEditorList);
    const auto setPoint = [&](const QString& x, const QString& y) {
        session.get<QLineEdit>(design::kXBox)->setText(x);
        session.get<QLineEdit>(design::kYBox)->setText(y);
    };
    const auto trigger = [&](const char* item) { session.get<QAction>(item)->trigger(); };

    // The pixel (5, 7) of the patch: red 30, green 56, blue 64.
    setPoint(QStringLiteral("25"), QStringLiteral("17"));
    trigger(design::kAddColourWaitItem);
    QCOMPARE(listItems(editor), QStringList{QStringLiteral("等色：25-17 1E3840")});

    // 16x8 around (30, 20): the patch's pixels from (2, 6), saved in the script folder's 图片.
    session.dialogs.textAnswers = {QStringLiteral("16x8"), std::nullopt};
    setPoint(QStringLiteral("30"), QStringLiteral("20"));
    trigger(design::kAddPictureWaitItem);
    QCOMPARE(session.dialogs.textQuestions.size(), std::size_t{1});
    QCOMPARE(session.dialogs.textQuestions[0].text,
             QStringLiteral("图片的大小（宽x高，像素）：|32x32"));
    QCOMPARE(listItems(editor).last(), QStringLiteral("找图：图片/图1.png"));
    const auto saved =
        loadPicture(session.dir.path() / std::filesystem::u8path("脚本/图片/图1.png"), error);
    QVERIFY2(saved, error.c_str());
    QCOMPARE(saved->width, 16);
    QCOMPARE(saved->height, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            QCOMPARE(saved->pixels[std::size_t(y * 16 + x)],
                     patch.pixels[std::size_t((y + 6) * 40 + x + 2)]);
        }
    }
    // Cancelled: nothing added, nothing saved.
    trigger(design::kAddPictureWaitItem);
    QCOMPARE(listItems(editor).size(), 2);
    QVERIFY(!std::filesystem::exists(session.dir.path() /
                                     std::filesystem::u8path("脚本/图片/图2.png")));

    // A point off the screen is told, and adds nothing.
    setPoint(QStringLiteral("9999"), QStringLiteral("17"));
    trigger(design::kAddColourWaitItem);
    QCOMPARE(listItems(editor).size(), 2);
    QCOMPARE(session.dialogs.messages.back().text,
             QStringLiteral("该处不在屏幕上，请重新输入坐标"));
}

void DesktopTest::aWaitWhosePictureCannotBeReadStopsThePlay() {
    Session session;
    session.script(u"a.jb", QStringLiteral("坐标:31-32\r\n找图:图片/nothere.png\r\n坐标:33-34\r\n"
                                           "鼠标:左键\r\n"));
    MainWindow& window = session.open();
    std::string error;
    auto screen = X11ScreenCapture::open(nullptr, error);
    QVERIFY2(screen, error.c_str());
    window.core().setScreen(screen.get());
    session.dialogs.messages.clear();

    session.user.tap(XK_F9);
    QTRY_VERIFY(!session.dialogs.messages.empty() && !session.running());
    QCOMPARE(session.movesTo(31, 32), 1);
    QCOMPARE(session.movesTo(33, 34), 0);
    QCOMPARE(
        session.dialogs.messages,
        (std::vector<ScriptedDialogs::Message>{
            {QStringLiteral("运行已停止：第 2 行：无法读取图片 图片/nothere.png（文件不存在）"),
             QStringLiteral("警告")}}));
    QCOMPARE(window.windowTitle(), kIdleTitle);
    QVERIFY(session.user.nothingHeld());
}

QObject* MakeDesktopTest() {
    return new DesktopTest;
}

#include "DesktopTest.moc"
