// The main window on the real X server under a window manager, driven as a user would from
// another X client (XTEST): hotkeys, Esc, the folder play of the shipped demos, recordings and
// the save dialog, and the always-on-top switch.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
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
#include <thread>

#include "ForwardingDesktop.h"
#include "MainWindow.h"
#include "QtDialogs.h"
#include "ScriptFiles.h"
#include "ScriptLine.h"
#include "UnavailableCapture.h"
#include "UiTestSupport.h"
#include "X11Desktop.h"
#include "X11InputCapture.h"
#include "X11KeyWatch.h"

// Last: Xlib's macros (None, KeyPress, Status …) would break the Qt headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace dolvane;
using namespace dolvane::testing;

namespace {

// The test's own connection: what it injects reaches the server like a user's input.
class TestConnection {
  public:
    TestConnection() : m_display(XOpenDisplay(nullptr)) {}
    ~TestConnection() {
        if (m_display) {
            XCloseDisplay(m_display);
        }
    }
    Display* get() const { return m_display; }

    void key(KeySym keysym, bool down) {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), down, CurrentTime);
        XSync(m_display, False);
    }
    void moveTo(int x, int y) {
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XSync(m_display, False);
    }
    // X buttons: 1 left, 2 middle, 3 right, 4 and 5 the wheel up and down.
    void button(unsigned number, bool down) {
        XTestFakeButtonEvent(m_display, number, down, CurrentTime);
        XSync(m_display, False);
    }
    // A click with nothing between press and release, for code that cannot wait.
    void clickNow(const QPoint& global) {
        moveTo(global.x(), global.y());
        button(1, true);
        button(1, false);
    }
    // Held for `ms` while the window's event loop runs, as a user's finger would.
    void hold(KeySym keysym, int ms) {
        key(keysym, true);
        QTest::qWait(ms);
        key(keysym, false);
    }
    void clickAt(const QPoint& global) {
        moveTo(global.x(), global.y());
        QTest::qWait(50);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XSync(m_display, False);
        QTest::qWait(30);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
    }
    // A press and release with nothing between them.
    void tap(KeySym keysym) {
        key(keysym, true);
        key(keysym, false);
    }
    void click(QWidget* widget) { clickAt(widget->mapToGlobal(widget->rect().center())); }
    // No key and no button of the server is down.
    bool nothingHeld() {
        char keys[32] = {};
        XQueryKeymap(m_display, keys);
        Window root = 0, child = 0;
        int rx = 0, ry = 0, x = 0, y = 0;
        unsigned mask = 0;
        XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rx, &ry, &x, &y,
                      &mask);
        for (char k : keys) {
            if (k != 0) {
                return false;
            }
        }
        return (mask & (Button1Mask | Button2Mask | Button3Mask)) == 0;
    }
    bool hasState(unsigned long window, const char* state) {
        const Atom property = XInternAtom(m_display, "_NET_WM_STATE", False);
        const Atom wanted = XInternAtom(m_display, state, False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty(m_display, window, property, 0, 64, False, XA_ATOM, &type, &format,
                               &count, &after, &data) == Success &&
            data) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                found = found || atoms[i] == wanted;
            }
            XFree(data);
        }
        return found;
    }
    // Openbox announces itself before it handles map requests: a window of ours that it
    // takes over (gives a WM_STATE) shows that it is ready.
    bool windowManagerManages() {
        const Window probe =
            XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(m_display, probe);
        XSync(m_display, False);
        const Atom wmState = XInternAtom(m_display, "WM_STATE", False);
        bool managed = false;
        for (int i = 0; i < 100 && !managed; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(m_display, probe, wmState, 0, 2, False, AnyPropertyType, &type,
                               &format, &count, &after, &data);
            managed = data && count > 0;
            if (data) {
                XFree(data);
            }
            if (!managed) {
                usleep(50 * 1000);
            }
        }
        XDestroyWindow(m_display, probe);
        XSync(m_display, False);
        return managed;
    }

  private:
    Display* m_display;
};

// Forwards to the X11 desktop and keeps every cursor move.
class SpyDesktop final : public ForwardingDesktop {
  public:
    using ForwardingDesktop::ForwardingDesktop;
    std::vector<Point> moves;
    std::function<void()> onMove;

    bool moveTo(Point to) override {
        moves.push_back(to);
        const bool ok = m_inner.moveTo(to);
        if (onMove) {
            onMove();
        }
        return ok;
    }
};

class WindowManager {
  public:
    WindowManager() {
        m_pid = fork();
        if (m_pid == 0) {
            execlp("openbox", "openbox", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~WindowManager() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

  private:
    pid_t m_pid = -1;
};

// The desktop's input, for the tests that record.
std::unique_ptr<X11InputCapture> openCapture() {
    std::string error;
    auto capture = X11InputCapture::create(nullptr, error);
    if (!capture) {
        qFatal("%s", error.c_str());
    }
    return capture;
}

// The program as a user meets it: the window under openbox on the X11 desktop, with the key
// watch, and a user at a keyboard and mouse of their own (another X client).
struct Session {
    TestConnection user;
    WindowManager openbox;
    std::unique_ptr<X11Desktop> x11;
    std::unique_ptr<SpyDesktop> desktop;
    std::unique_ptr<X11KeyWatch> keys;
    std::unique_ptr<X11InputCapture> capture = openCapture();
    TempDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<MainWindow> window;

    Session() {
        std::string error;
        x11 = X11Desktop::open(nullptr, error);
        if (!x11) {
            qFatal("%s", error.c_str());
        }
        desktop = std::make_unique<SpyDesktop>(*x11);
        keys = X11KeyWatch::open(nullptr, error);
        if (!keys) {
            qFatal("%s", error.c_str());
        }
        if (!user.windowManagerManages()) {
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
        window = std::make_unique<MainWindow>(*desktop, *capture,
                                              dialogsToUse ? *dialogsToUse : dialogs, dir.path(),
                                              keys.get());
        window->load();
        window->showCentred();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            qFatal("the main window was not exposed");
        }
        QTest::qWait(200);
        return *window;
    }
    int movesTo(int x, int y) const {
        return static_cast<int>(
            std::count(desktop->moves.begin(), desktop->moves.end(), Point{x, y}));
    }
    bool running() const { return window->player().depth() > 0; }
    template <typename T>
    T* get(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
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
};

void DesktopTest::eachPressActsOnce() {
    Session session;
    session.script(u"a.jb", QStringLiteral("坐标:11-11\r\n延迟:5\r\n"));
    MainWindow& window = session.open();

    // Held far longer than autorepeat takes to begin: one play.
    session.user.hold(XK_F9, 600);
    QTRY_VERIFY(!session.running());
    QTest::qWait(300);
    QCOMPARE(session.movesTo(11, 11), 1);

    // A tap shorter than any poll interval: one play.
    session.user.hold(XK_F9, 20);
    QTRY_COMPARE(session.movesTo(11, 11), 2);
    QTRY_VERIFY(!session.running());
    QTest::qWait(300);
    QCOMPARE(session.movesTo(11, 11), 2);

    // F5 held: one flip each press.
    session.user.hold(XK_F5, 300);
    QTest::qWait(300);
    QVERIFY(!window.isVisible());
    session.user.hold(XK_F5, 300);
    QTRY_VERIFY(window.isVisible());
    QTest::qWait(300);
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
    QTRY_VERIFY(!session.running());
    QTest::qWait(500);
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
    // The user's steps run inside the plays' waits, from timers.
    QStringList titles{window.windowTitle()};
    int deepest = 0;
    QTimer probe;
    probe.setInterval(20);
    connect(&probe, &QTimer::timeout, [&] {
        deepest = std::max(deepest, window.player().depth());
        if (titles.constLast() != window.windowTitle()) {
            titles << window.windowTitle();
        }
    });
    probe.start();
    bool escaped = false;
    QTimer::singleShot(300, [&] { session.user.tap(XK_F9); });
    QTimer::singleShot(700, [&] {
        session.user.tap(XK_Escape);
        escaped = true;
    });
    session.user.tap(XK_F9);
    QTRY_VERIFY_WITH_TIMEOUT(escaped && !session.running(), 3000);
    QTest::qWait(100);
    QCOMPARE(deepest, 2);
    QCOMPARE(titles, (QStringList{kIdleTitle, kRunningTitle, kIdleTitle}));
    QCOMPARE(session.movesTo(31, 31), 2);
    QCOMPARE(session.movesTo(32, 32), 0);
    QVERIFY(session.user.nothingHeld());

    // The folder play, stopped in its 3 s pause between files: the second file never plays.
    session.script(u"a.jb", QStringLiteral("坐标:34-34\r\n"));
    session.script(u"b.jb", QStringLiteral("坐标:33-33\r\n"));
    window.refreshScripts();
    session.get<QSlider>("Slider1")->setValue(30);
    // The pause dispatches no events: the user's Esc comes from a thread with its own
    // connection, as from another program.
    QString titleDuringPlay;
    std::thread escKey;
    session.desktop->onMove = [&] {
        titleDuringPlay = window.windowTitle();
        escKey = std::thread([] {
            Display* display = XOpenDisplay(nullptr);
            usleep(500 * 1000);
            const KeyCode esc = XKeysymToKeycode(display, XK_Escape);
            XTestFakeKeyEvent(display, esc, True, CurrentTime);
            XTestFakeKeyEvent(display, esc, False, CurrentTime);
            XSync(display, False);
            XCloseDisplay(display);
        });
    };
    session.user.click(session.get<QPushButton>("Command2"));
    QTRY_COMPARE(session.movesTo(34, 34), 1);
    session.desktop->onMove = nullptr;
    QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), kIdleTitle, 2000);
    escKey.join();
    QCOMPARE(titleDuringPlay, kRunningTitle);
    QTest::qWait(3000);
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
    session.user.click(session.get<QPushButton>("Command2"));
    QTRY_VERIFY_WITH_TIMEOUT(sawRunning && window.windowTitle() == kIdleTitle, 20000);
    QTest::qWait(1000);
    QCOMPARE(window.windowTitle(), kIdleTitle);
    QCOMPARE(static_cast<int>(session.desktop->moves.size()), lines);
}

void DesktopTest::recordingLeavesOutTheWayItWasStopped() {
    Session session;
    MainWindow& window = session.open();

    session.user.click(session.get<QPushButton>("luzhiscript"));
    QTRY_VERIFY(!window.isVisible());
    session.user.moveTo(40, 50);
    QTest::qWait(100);
    // F5 shows the window; the user clicks 停止录制 in it.
    session.user.hold(XK_F5, 120);
    QTRY_VERIFY(window.isVisible());
    QTest::qWait(300);
    const auto file = session.dir.path() / "take.jb";
    session.dialogs.saveAnswers.push_back(QString::fromStdU16String(file.u16string()));
    auto* stop = session.get<QPushButton>("tingzhi");
    const QRect frame = window.frameGeometry();
    session.user.click(stop);
    QTRY_VERIFY(!session.dialogs.saveFolders.empty());
    const std::string saved = TempDir::read(file);
    QVERIFY2(saved.find(gbkBytes(QStringLiteral("坐标: 40- 50\r\n延迟:"))) != std::string::npos,
             saved.c_str());
    QVERIFY2(saved.find(gbkBytes(QStringLiteral("键盘:"))) == std::string::npos, saved.c_str());
    QVERIFY2(saved.find(gbkBytes(QStringLiteral("鼠标:"))) == std::string::npos, saved.c_str());
    // No move onto the window either.
    VectorLineList lines;
    QVERIFY(loadScriptFile(file, lines).ok());
    for (int i = 0; i < lines.count(); ++i) {
        const ParsedLine line = parseScriptLine(lines.item(i));
        if (line.point) {
            QVERIFY2(!frame.contains(QPoint(line.point->x, line.point->y)),
                     qPrintable(QString::fromStdU16String(lines.item(i))));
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

    session.user.click(session.get<QPushButton>("luzhiscript"));
    QTRY_VERIFY(!window.isVisible());
    session.user.moveTo(60, 70);
    QTest::qWait(100);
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
                    session.user.key(k, true);
                    session.user.key(k, false);
                }
            }
        }
    });
    user.start();
    session.user.key(XK_F2, true);
    session.user.key(XK_F2, false);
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
    TestConnection x;
    WindowManager openbox;
    QVERIFY(x.windowManagerManages());
    ClockedDesktop desktop;
    ScriptedDialogs dialogs;
    TempDir dir;
    UnavailableCapture noCapture("not recording here");
    MainWindow window(desktop, noCapture, dialogs, dir.path());
    window.load();
    window.showCentred();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(300);
    const QRect before = window.geometry();
    auto* check = window.findChild<QCheckBox*>(QStringLiteral("Check1"));
    auto* caption = window.findChild<QLabel*>(QStringLiteral("Label10"));
    auto above = [&] { return x.hasState(window.windowHandle()->winId(), "_NET_WM_STATE_ABOVE"); };
    QVERIFY(!above());

    for (bool expected : {true, false, true}) {
        QTest::mouseClick(check, Qt::LeftButton);
        QCOMPARE(check->isChecked(), expected);
        QTRY_COMPARE(above(), expected);
        QTRY_COMPARE(window.geometry(), before);
        QVERIFY(window.isVisible());
    }
    QTest::mouseClick(caption, Qt::LeftButton);
    QTest::qWait(200);
    QVERIFY(check->isChecked());
    QVERIFY(above());
}

void DesktopTest::recordsInjectedInput() {
    TestConnection input;
    ClockedDesktop desktop;
    ScriptedDialogs dialogs;
    TempDir dir;
    auto capture = openCapture();
    MainWindow window(desktop, *capture, dialogs, dir.path());
    window.load();
    window.showCentred();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("luzhiscript")),
                      Qt::LeftButton);
    QVERIFY(!window.isVisible());
    input.moveTo(300, 200);
    auto* text = window.findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    QTRY_VERIFY(text->toPlainText().contains(QStringLiteral("坐标: 300- 200")));
    input.moveTo(310, 210);
    QTest::qWait(100);

    const auto file = dir.path() / "take.jb";
    dialogs.saveAnswers.push_back(QString::fromStdU16String(file.u16string()));
    window.findChild<QPushButton*>(QStringLiteral("tingzhi"))->click();
    const std::string saved = TempDir::read(file);
    QVERIFY2(saved.find(gbkBytes(QStringLiteral("坐标: 300- 200\r\n延迟:"))) != std::string::npos,
             saved.c_str());
    QVERIFY2(saved.find(gbkBytes(QStringLiteral("坐标: 310- 210\r\n延迟:"))) != std::string::npos,
             saved.c_str());
    QVERIFY(window.findChild<QPushButton*>(QStringLiteral("luzhiscript"))->isEnabled());
    QVERIFY(!capture->running());
}

void DesktopTest::preciseRecordingTurnedOnInTheMenu() {
    Session session;
    MainWindow& window = session.open();
    const auto defaults = qScopeGuard([] { QSettings().clear(); });

    // The user right-clicks the reader list and picks 设置, then 精确录制, with the mouse.
    auto* reader = session.get<QAbstractItemView>("List1");
    auto* menu = session.get<QMenu>("caidan");
    auto* settings = session.get<QMenu>("mnusettings");
    auto* precise = session.get<QAction>("mnuprecise");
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
            session.user.clickNow(settings->mapToGlobal(settings->actionGeometry(precise).center()));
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
    // desktop switch.
    Display* x = session.user.get();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask;
    const Window pad = XCreateWindow(x, DefaultRootWindow(x), 40, 40, 400, 300, 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask,
                                     &attributes);
    XMapRaised(x, pad);
    XSync(x, False);
    QTest::qWait(300);

    session.user.click(session.get<QPushButton>("luzhiscript"));
    QTRY_VERIFY(!window.isVisible());
    // A drag, a middle click, a notch up and a capital typed with Shift held.
    session.user.moveTo(100, 100);
    QTest::qWait(40);
    session.user.button(1, true);
    for (int i = 1; i <= 3; ++i) {
        QTest::qWait(30);
        session.user.moveTo(100 + 40 * i, 100 + 20 * i);
    }
    QTest::qWait(30);
    session.user.button(1, false);
    QTest::qWait(40);
    session.user.button(2, true);
    QTest::qWait(40);
    session.user.button(2, false);
    QTest::qWait(40);
    session.user.button(4, true);
    session.user.button(4, false);
    QTest::qWait(40);
    session.user.key(XK_Shift_L, true);
    QTest::qWait(40);
    session.user.hold(XK_a, 40);
    QTest::qWait(40);
    session.user.key(XK_Shift_L, false);
    QTest::qWait(100);

    const auto file = session.dir.path() / "take.jb";
    session.dialogs.saveAnswers.push_back(QString::fromStdU16String(file.u16string()));
    session.user.hold(XK_F2, 50);
    QTRY_VERIFY(!session.dialogs.saveFolders.empty());
    XDestroyWindow(x, pad);
    XSync(x, False);

    VectorLineList lines;
    QVERIFY(loadScriptFile(file, lines).ok());
    // All but the waits and positions; the moves while the left button is down as one entry.
    const QString drag = QStringLiteral("<moves>");
    QStringList events;
    for (int i = 0; i < lines.count(); ++i) {
        const QString line = QString::fromStdU16String(lines.item(i));
        const bool dragging = !events.isEmpty() && (events.constLast() == u"按下:左键" ||
                                                    events.constLast() == drag);
        if (line.startsWith(u"坐标:") && dragging) {
            if (events.constLast() != drag) {
                events << drag;
            }
        } else if (!line.startsWith(u"延迟:") && !line.startsWith(u"坐标:") && !line.isEmpty()) {
            events << line;
        }
    }
    const QStringList expected = {
        QStringLiteral("按下:左键"),    drag,
        QStringLiteral("松开:左键"),    QStringLiteral("按下:中键"),
        QStringLiteral("松开:中键"),    QStringLiteral("滚轮:1"),
        QStringLiteral("按住:{SHIFT}"), QStringLiteral("按住:a"),
        QStringLiteral("放开:a"),       QStringLiteral("放开:{SHIFT}")};
    QCOMPARE(events, expected);
    QVERIFY(session.user.nothingHeld());
}

QObject* MakeDesktopTest() {
    return new DesktopTest;
}

#include "DesktopTest.moc"
