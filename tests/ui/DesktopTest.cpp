// The main window on the real X server: hotkeys pressed through XTEST, the always-on-top switch
// under a window manager, and a recording of injected input.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <memory>

#include "ForwardingDesktop.h"
#include "MainWindow.h"
#include "SystemHook.h"
#include "UiTestSupport.h"
#include "X11Desktop.h"
#include "X11HookApi.h"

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

    bool SetCursorPos(std::int32_t x, std::int32_t y) override {
        moves.push_back({x, y});
        const bool ok = m_inner.SetCursorPos(x, y);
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

struct HookApiScope {
    explicit HookApiScope(HookApi* api) { HookModule::setHookApi(api); }
    ~HookApiScope() { HookModule::setHookApi(nullptr); }
};

}  // namespace

class DesktopTest : public QObject {
    Q_OBJECT

  private slots:
    void hotkeysReachTheWindowDuringAPlay();
    void alwaysOnTop();
    void recordsInjectedInput();
};

void DesktopTest::hotkeysReachTheWindowDuringAPlay() {
    std::string error;
    auto x11 = X11Desktop::open(nullptr, error);
    QVERIFY2(x11, error.c_str());
    SpyDesktop desktop(*x11);
    TestConnection keys;
    TempDir dir;
    dir.write(std::filesystem::path(u"脚本") / "a.jb",
              gbkBytes(QStringLiteral("坐标:11-11\r\n延迟:40\r\n坐标:22-22\r\n")));
    ScriptedDialogs dialogs;
    MainWindow window(desktop, dialogs, dir.path());
    window.load();
    window.showCentred();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // F9 is let go as soon as its play has begun, so each press starts one play; the second
    // press comes while the first play waits. F5 then hides the window during the waits.
    int deepest = 0;
    desktop.onMove = [&] {
        deepest = std::max(deepest, window.player().depth());
        if (desktop.moves.size() == 1) {
            keys.key(XK_F9, false);
            QTimer::singleShot(300, [&] { keys.key(XK_F9, true); });
        } else if (desktop.moves.size() == 2) {
            keys.key(XK_F9, false);
            QTimer::singleShot(200, [&] { keys.key(XK_F5, true); });
        }
    };
    struct ReleaseOnHide : QObject {
        TestConnection& keys;
        explicit ReleaseOnHide(TestConnection& k) : keys(k) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Hide) {
                keys.key(XK_F5, false);
            }
            return false;
        }
    } releaseOnHide(keys);
    window.installEventFilter(&releaseOnHide);

    keys.key(XK_F9, true);
    QTRY_VERIFY_WITH_TIMEOUT(desktop.moves.size() == 4 && window.player().depth() == 0, 15000);
    window.removeEventFilter(&releaseOnHide);
    desktop.onMove = nullptr;
    for (KeySym k : {XK_F9, XK_F5}) {
        keys.key(k, false);
    }

    const std::vector<Point> expected{{11, 11}, {11, 11}, {22, 22}, {22, 22}};
    QVERIFY(desktop.moves == expected);
    QCOMPARE(deepest, 2);
    QVERIFY(!window.isVisible());
}

void DesktopTest::alwaysOnTop() {
    TestConnection x;
    WindowManager openbox;
    QVERIFY(x.windowManagerManages());
    ClockedDesktop desktop;
    ScriptedDialogs dialogs;
    TempDir dir;
    MainWindow window(desktop, dialogs, dir.path());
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
    std::string error;
    auto hooks = X11HookApi::create(nullptr, error);
    QVERIFY2(hooks, error.c_str());
    HookApiScope scope(hooks.get());
    TestConnection input;
    ClockedDesktop desktop;
    ScriptedDialogs dialogs;
    TempDir dir;
    MainWindow window(desktop, dialogs, dir.path());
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
    QCOMPARE(HookModule::journalHook, HookHandle{0});
}

QObject* MakeDesktopTest() {
    return new DesktopTest;
}

#include "DesktopTest.moc"
