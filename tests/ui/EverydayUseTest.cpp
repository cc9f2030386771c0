// The main window in everyday use, on the real X server under a window manager, driven as a
// user would from another X client (XTEST): choosing the script F9 plays, a recording with
// keys that roll over, the pause slider moved by keys and the wheel, the line being played kept
// in view, and what the form says while a play runs.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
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
#include <memory>

#include "AppCore.h"
#include "DesignNames.h"
#include "ForwardingDesktop.h"
#include "MainWindow.h"
#include "ProbeHarness.h"
#include "UiTestSupport.h"
#include "X11Desktop.h"
#include "X11InputCapture.h"
#include "X11KeyWatch.h"

// Last: Xlib's macros (None, KeyPress, Status …) would break the Qt headers.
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
    void tap(KeySym keysym) {
        key(keysym, true);
        key(keysym, false);
    }
    void moveTo(const QPoint& global) {
        XTestFakeMotionEvent(m_display, -1, global.x(), global.y(), CurrentTime);
        XSync(m_display, False);
    }
    // X buttons: 1 left, 4 and 5 the wheel up and down. Each a press and a release where the
    // pointer is.
    void press(unsigned button, int times) {
        for (int i = 0; i < times; ++i) {
            XTestFakeButtonEvent(m_display, button, True, CurrentTime);
            XTestFakeButtonEvent(m_display, button, False, CurrentTime);
        }
        XSync(m_display, False);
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

// The program as a user meets it: the window under openbox on the X11 desktop, with the key
// watch and the capture, and a user at a keyboard and mouse of their own (another X client).
struct Session {
    TestConnection user;
    WindowManager openbox;
    std::unique_ptr<X11Desktop> x11;
    std::unique_ptr<SpyDesktop> desktop;
    std::unique_ptr<X11KeyWatch> keys;
    std::unique_ptr<X11InputCapture> capture;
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
        if (!keys) {
            qFatal("%s", error.c_str());
        }
        capture = X11InputCapture::create(nullptr, error);
        if (!capture) {
            qFatal("%s", error.c_str());
        }
        if (!user.windowManagerManages()) {
            qFatal("openbox did not start");
        }
    }
    ~Session() {
        for (KeySym k : {XK_F9, XK_F2, XK_Escape, XK_Shift_L, XK_t}) {
            user.key(k, false);
        }
    }
    void script(const char16_t* name, const QString& text) const {
        dir.write(std::filesystem::path(u"脚本") / name, gbkBytes(text));
    }
    // Shows the window, active, the way the program starts it.
    MainWindow& open() {
        window.reset();
        windowCore = std::make_unique<WindowCore>(*desktop, *capture, dir.path(), keys.get());
        window = std::make_unique<MainWindow>(windowCore->core, windowCore->loop, dialogs);
        window->load();
        window->showCentred();
        if (!QTest::qWaitForWindowActive(window.get())) {
            qFatal("the main window did not become active");
        }
        // Where the window manager put it is where the window thinks it is: points computed
        // from its widgets are where the user's pointer goes.
        const auto placed = [this] {
            Display* x = user.get();
            int left = 0, top = 0;
            Window child = 0;
            XTranslateCoordinates(x, window->winId(), DefaultRootWindow(x), 0, 0, &left, &top,
                                  &child);
            return window->mapToGlobal(QPoint(0, 0)) == QPoint(left, top);
        };
        if (!QTest::qWaitFor(placed)) {
            qFatal("the main window does not know where it is");
        }
        return *window;
    }
    // Moves the user's pointer to `global`, over `widget`, once the moves of the plays have
    // reached the server, and waits until the window has seen it arrive: the buttons pressed
    // next land on `widget`.
    bool pointAt(QWidget* widget, const QPoint& global) {
        XSync(x11->display(), False);
        user.moveTo(global);
        return QTest::qWaitFor([widget] { return widget->underMouse(); });
    }
    bool clickOn(QWidget* widget, int times = 1) {
        if (!pointAt(widget, widget->mapToGlobal(widget->rect().center()))) {
            return false;
        }
        user.press(1, times);
        return true;
    }
    int movesTo(int x, int y) const {
        return static_cast<int>(
            std::count(desktop->moves.begin(), desktop->moves.end(), Point{x, y}));
    }
    bool running() const { return window->player().depth() > 0; }
    template <typename T>
    T* get(const char* name) const {
        T* widget = window->findChild<T*>(QString::fromLatin1(name));
        if (!widget) {
            qFatal("no %s named %s", T::staticMetaObject.className(), name);
        }
        return widget;
    }
};

// Where to point at a row of a list: the middle of what shows of it.
QPoint rowPoint(QAbstractItemView* list, int row) {
    const QRect shown = list->visualRect(list->model()->index(row, 0)) & list->viewport()->rect();
    return list->viewport()->mapToGlobal(shown.center());
}

bool rowInView(ListBox* list, int row) {
    return list->viewport()->rect().contains(list->visualRect(list->model()->index(row, 0)));
}

QString waits(int lines) {
    QString text;
    for (int i = 0; i < lines; ++i) {
        text += QStringLiteral("延迟:2\r\n");
    }
    return text;
}

// Opens `list`'s menu with the right button and chooses `item` with the left, as a user does.
// The menu holds the event loop while it is open: the user's steps there run from a timer.
bool chooseFromMenu(Session& session, ListBox* list, const char* menuName, const char* itemName) {
    auto* menu = session.get<QMenu>(menuName);
    QAction* item = session.get<QAction>(itemName);
    enum class Step { Opening, Pointing, Chosen };
    Step step = Step::Opening;
    QTimer user;
    user.setInterval(10);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (step == Step::Opening && QApplication::activePopupWidget() == menu) {
            session.user.moveTo(menu->mapToGlobal(menu->actionGeometry(item).center()));
            step = Step::Pointing;
        } else if (step == Step::Pointing && menu->activeAction() == item) {
            session.user.press(1, 1);
            step = Step::Chosen;
        }
    });
    user.start();
    QWidget* rows = list->viewport();
    if (!session.pointAt(rows, rows->mapToGlobal(rows->rect().center()))) {
        return false;
    }
    session.user.press(3, 1);
    return QTest::qWaitFor([&] { return step == Step::Chosen && !menu->isVisible(); });
}

}  // namespace

class EverydayUseTest : public QObject {
    Q_OBJECT

  private slots:
    void theFileChosenInTheListIsTheOneF9Plays();
    void rolledOverShiftInAClassicRecordingTypesACapital();
    void aPlayDuringARecordingIsLeftOutOfIt();
    void pauseLabelFollowsTheSliderAndThePauseIsRemembered();
    void theLineBeingPlayedStaysInView();
    void theUsersOwnScrollingIsLeftAloneForAWhile();
    void theFormSaysWhileAPlayRuns();
    void theReadersMenuLoadingTheEditorFileUnmarksTheFileList();
    void anEditorLineIsEditedInPlaceAndMovedWithTheKeys();
    void pickAndSaveAsFromTheEditorsMenu();
};

void EverydayUseTest::theFileChosenInTheListIsTheOneF9Plays() {
    Session session;
    session.script(u"a.jb", QStringLiteral("坐标:11-11\r\n"));
    session.script(u"b.jb", QStringLiteral("坐标:12-12\r\n"));
    session.script(u"c.jb", QStringLiteral("坐标:13-13\r\n"));
    session.open();
    auto* files = session.get<ListBox>(design::kFileList);
    auto* reader = session.get<ListBox>(design::kReaderList);
    QWidget* names = files->viewport();
    QCOMPARE(files->selectedRow(), 0);
    QCOMPARE(listItems(reader), QStringList{"坐标:11-11"});

    // The wheel brings the last name into sight; a double-click on it loads it. It is the
    // window's first click: an earlier one close before would make its first half a double.
    QVERIFY(session.pointAt(names, names->mapToGlobal(names->rect().center())));
    session.user.press(5, 3);
    QTRY_VERIFY(rowInView(files, 2));
    QVERIFY(session.pointAt(names, rowPoint(files, 2)));
    session.user.press(1, 2);
    QTRY_COMPARE(listItems(reader), QStringList{"坐标:13-13"});
    QCOMPARE(files->selectedRow(), 2);
    session.user.tap(XK_F9);
    QTRY_COMPARE(session.movesTo(13, 13), 1);
    QTRY_VERIFY(!session.running());

    // The arrow key only selects the name before it; Enter loads it.
    QVERIFY(files->hasFocus());
    session.user.tap(XK_Up);
    QTRY_COMPARE(files->selectedRow(), 1);
    QCOMPARE(listItems(reader), QStringList{"坐标:13-13"});
    session.user.tap(XK_Return);
    QTRY_COMPARE(listItems(reader), QStringList{"坐标:12-12"});
    QCOMPARE(files->selectedRow(), 1);
    session.user.tap(XK_F9);
    QTRY_COMPARE(session.movesTo(12, 12), 1);
    QTRY_VERIFY(!session.running());

    // A single click only selects: F9 still plays the file loaded. The plays moved the
    // pointer away.
    QVERIFY(session.pointAt(names, names->mapToGlobal(names->rect().center())));
    session.user.press(4, 3);
    QTRY_VERIFY(rowInView(files, 0));
    QVERIFY(session.pointAt(names, rowPoint(files, 0)));
    session.user.press(1, 1);
    QTRY_COMPARE(files->selectedRow(), 0);
    session.user.tap(XK_F9);
    QTRY_COMPARE(session.movesTo(12, 12), 2);
    QTRY_VERIFY(!session.running());
    QCOMPARE(session.movesTo(11, 11), 0);
    QCOMPARE(listItems(reader), QStringList{"坐标:12-12"});

    // 运行脚本 plays the whole folder, the file list showing each file as the reader holds it;
    // 刷新 loads the first file and selects it.
    QVERIFY(session.clickOn(session.get<QPushButton>(design::kPlayFolderButton)));
    QTRY_COMPARE(session.movesTo(13, 13), 2);
    QTRY_VERIFY(!session.running());
    QCOMPARE(session.movesTo(11, 11), 1);
    QCOMPARE(session.movesTo(12, 12), 3);
    QCOMPARE(listItems(reader), QStringList{"坐标:13-13"});
    QCOMPARE(files->selectedRow(), 2);
    QVERIFY(session.clickOn(session.get<QPushButton>(design::kRefreshButton)));
    QTRY_COMPARE(listItems(reader), QStringList{"坐标:11-11"});
    QCOMPARE(files->selectedRow(), 0);
}

void EverydayUseTest::rolledOverShiftInAClassicRecordingTypesACapital() {
    Session session;
    MainWindow& window = session.open();
    session.dialogs.messages.clear();

    QVERIFY(session.clickOn(session.get<QPushButton>(design::kRecordButton)));
    QTRY_VERIFY(!window.isVisible());
    // Shift goes up before the letter does.
    session.user.key(XK_Shift_L, true);
    session.user.key(XK_t, true);
    session.user.key(XK_Shift_L, false);
    session.user.key(XK_t, false);
    auto* text = session.get<QPlainTextEdit>(design::kRecordingText);
    QTRY_VERIFY2(text->toPlainText().contains(QStringLiteral("键盘:")),
                 qPrintable(text->toPlainText()));
    const auto file = session.dir.path() / u"脚本" / "take.jb";
    session.dialogs.saveAnswers.push_back(QString::fromStdU16String(file.u16string()));
    session.user.tap(XK_F2);
    QTRY_VERIFY(!session.dialogs.saveFolders.empty());
    QTRY_VERIFY(window.isVisible());
    QVERIFY(std::filesystem::exists(file));

    QVERIFY(session.clickOn(session.get<QPushButton>(design::kRefreshButton)));
    auto* reader = session.get<ListBox>(design::kReaderList);
    QTRY_VERIFY(listItems(reader).join(u'|').contains(QStringLiteral("键盘:")));
    QVERIFY2(session.dialogs.messages.empty(),
             qPrintable(session.dialogs.messages.empty() ? QString()
                                                         : session.dialogs.messages[0].text));

    // The replay goes to a window that shows what it receives, which has the focus.
    std::string error;
    auto probe = probe::Probe::start(DOLVANE_XPROBE, qgetenv("DISPLAY").toStdString(), error, 60);
    QVERIFY2(probe, error.c_str());
    session.user.tap(XK_F9);
    QTRY_VERIFY_WITH_TIMEOUT(!probe::typedText(probe->events()).empty() && !session.running(),
                             10000);
    QCOMPARE(QString::fromStdString(probe::typedText(probe->events())), QStringLiteral("T"));
}

void EverydayUseTest::aPlayDuringARecordingIsLeftOutOfIt() {
    Session session;
    // A play that moves, clicks and types Chinese, Enter and a capital, and waits a second.
    session.script(u"play.jb", QStringLiteral("坐标:701-501\r\n鼠标:左键\r\n键盘:你好{ENTER}Ok\r\n"
                                              "延迟:50\r\n坐标:702-502\r\n"));
    MainWindow& window = session.open();
    session.dialogs.messages.clear();
    QVERIFY(session.clickOn(session.get<QPushButton>(design::kRecordButton)));
    QTRY_VERIFY(!window.isVisible());
    auto* text = session.get<QPlainTextEdit>(design::kRecordingText);
    const auto recorded = [text] {
        QStringList lines = text->toPlainText().split(QStringLiteral("\n"), Qt::SkipEmptyParts);
        lines.removeIf([](const QString& line) { return line.startsWith(QStringLiteral("延迟")); });
        return lines;
    };

    // The user's input before the play, during its wait and after it.
    session.user.moveTo(QPoint(301, 201));
    session.user.tap(XK_a);
    QTRY_COMPARE(recorded().size(), 2);
    session.user.tap(XK_F9);
    QTRY_COMPARE(session.movesTo(701, 501), 1);
    session.user.moveTo(QPoint(302, 202));
    QTRY_COMPARE(session.movesTo(702, 502), 1);
    QTRY_VERIFY(!session.running());
    session.user.moveTo(QPoint(303, 203));
    session.user.tap(XK_b);
    const QStringList users{QStringLiteral("坐标: 301- 201"), QStringLiteral("键盘:a"),
                            QStringLiteral("坐标: 302- 202"), QStringLiteral("坐标: 303- 203"),
                            QStringLiteral("键盘:b")};
    QTRY_COMPARE(recorded(), users);

    const auto file = session.dir.path() / u"脚本" / "take.jb";
    session.dialogs.saveAnswers.push_back(QString::fromStdU16String(file.u16string()));
    session.user.tap(XK_F2);
    QTRY_VERIFY(window.isVisible());
    QTRY_VERIFY(std::filesystem::exists(file));
    QCOMPARE(recorded(), users);
}

void EverydayUseTest::pauseLabelFollowsTheSliderAndThePauseIsRemembered() {
    Session session;
    const auto defaults = qScopeGuard([] { QSettings().clear(); });
    session.open();
    auto* slider = session.get<QSlider>(design::kPauseSlider);
    auto* label = session.get<QLabel>(design::kPauseLabel);
    slider->setFocus();
    QTRY_VERIFY(slider->hasFocus());

    struct Step {
        KeySym key;
        int value;
        const char16_t* label;
    };
    const Step steps[] = {
        {XK_End, 30, u"3秒"},    {XK_Home, 0, u"0秒"},   {XK_Right, 1, u"0.1秒"},
        {XK_Prior, 6, u"0.6秒"}, {XK_Left, 5, u"0.5秒"}, {XK_Next, 0, u"0秒"},
        {XK_End, 30, u"3秒"},
    };
    for (const Step& step : steps) {
        session.user.tap(step.key);
        QTRY_COMPARE(slider->value(), step.value);
        QCOMPARE(label->text(), QString::fromUtf16(step.label));
    }

    // The wheel over the slider, from where End left it.
    QVERIFY(session.pointAt(slider, slider->mapToGlobal(slider->rect().center())));
    session.user.press(5, 1);
    QTRY_VERIFY(slider->value() < 30);
    const int wheeled = slider->value();
    QCOMPARE(label->text(), QString::fromStdU16String(AppCore::pauseText(wheeled)));

    // The next start of the window has the pause the user set.
    session.open();
    QCOMPARE(session.get<QSlider>(design::kPauseSlider)->value(), wheeled);
    QCOMPARE(session.get<QLabel>(design::kPauseLabel)->text(),
             QString::fromStdU16String(AppCore::pauseText(wheeled)));
}

void EverydayUseTest::theLineBeingPlayedStaysInView() {
    Session session;
    session.script(u"a.jb", waits(100));
    session.open();
    auto* reader = session.get<ListBox>(design::kReaderList);
    QVERIFY(!rowInView(reader, 49));

    // Looked at while line 50 plays, once it is marked.
    bool looked = false;
    bool inView = false;
    const QMetaObject::Connection marking =
        connect(&reader->lines(), &LineListModel::playingRowChanged, reader, [&] {
            if (reader->lines().playingRow() == 49 && !looked) {
                looked = true;
                QTimer::singleShot(0, reader, [&] { inView = rowInView(reader, 49); });
            }
        });
    const auto disconnect = qScopeGuard([&] { QObject::disconnect(marking); });
    session.user.tap(XK_F9);
    QTRY_VERIFY_WITH_TIMEOUT(looked && !session.running(), 10000);
    QVERIFY(inView);
}

void EverydayUseTest::theUsersOwnScrollingIsLeftAloneForAWhile() {
    Session session;
    session.script(u"a.jb", waits(300));
    session.open();
    auto* reader = session.get<ListBox>(design::kReaderList);
    QScrollBar* bar = reader->verticalScrollBar();
    const auto marked = [reader] { return reader->lines().playingRow(); };

    // The user's steps run inside the play's waits, from a timer: the play holds the event
    // loop until it is over.
    enum class Step { Playing, Scrolled, Held, Followed, Stopped };
    Step step = Step::Playing;
    bool inViewBeforeScrolling = false;
    QElapsedTimer sinceScrolled;
    int rowWhenScrolled = -1;
    qint64 heldAt = -1;
    int valueWhileHeld = -1;
    bool markedInViewWhileHeld = true;
    qint64 followedAt = -1;
    QTimer user;
    user.setInterval(10);
    connect(&user, &QTimer::timeout, [&] {
        switch (step) {
            case Step::Playing:
                if (marked() >= 20) {
                    inViewBeforeScrolling = rowInView(reader, marked());
                    // The wheel turned back to the top of the list.
                    session.user.press(4, 10);
                    step = Step::Scrolled;
                }
                break;
            case Step::Scrolled:
                if (bar->value() == 0) {
                    sinceScrolled.start();
                    rowWhenScrolled = marked();
                    step = Step::Held;
                }
                break;
            case Step::Held:
                if (marked() >= rowWhenScrolled + 5 && heldAt < 0) {
                    heldAt = sinceScrolled.elapsed();
                    valueWhileHeld = bar->value();
                    markedInViewWhileHeld = rowInView(reader, marked());
                }
                if (heldAt >= 0 && rowInView(reader, marked())) {
                    followedAt = sinceScrolled.elapsed();
                    session.user.tap(XK_Escape);
                    step = Step::Followed;
                }
                break;
            case Step::Followed:
            case Step::Stopped:
                break;
        }
    });
    user.start();
    QWidget* lines = reader->viewport();
    QVERIFY(session.pointAt(lines, lines->mapToGlobal(lines->rect().center())));
    session.user.tap(XK_F9);
    QTRY_VERIFY_WITH_TIMEOUT(step == Step::Followed && !session.running(), 20000);
    QVERIFY(inViewBeforeScrolling);
    // Lines later, within the respite, the list stays where the user put it; then it follows
    // the play again.
    QVERIFY2(heldAt < ListBox::kUserScrollRespiteMs, qPrintable(QString::number(heldAt)));
    QCOMPARE(valueWhileHeld, 0);
    QVERIFY(!markedInViewWhileHeld);
    QVERIFY2(followedAt >= ListBox::kUserScrollRespiteMs - 200,
             qPrintable(QString::number(followedAt)));
}

void EverydayUseTest::theFormSaysWhileAPlayRuns() {
    Session session;
    const auto defaults = qScopeGuard([] { QSettings().clear(); });
    session.script(u"a.jb", QStringLiteral("延迟:25\r\n"));
    MainWindow& window = session.open();
    auto* label = session.get<QLabel>(design::kRunningLabel);
    QVERIFY(!label->isVisible());

    // In the form's free space, over no other control.
    QVERIFY(window.rect().contains(label->geometry()));
    for (QWidget* control : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (control != label && control->isVisible()) {
            QVERIFY2(!control->geometry().intersects(label->geometry()),
                     qPrintable(control->objectName()));
        }
    }

    // What the form and the title say, each time it changes: the label (when shown), whether
    // it is read whole, and the title. The play holds the event loop until it is over, so a
    // timer looks.
    const auto now = [&] {
        const QString text = label->isVisible() ? label->text() : QString();
        const bool whole = label->fontMetrics().horizontalAdvance(text) <= label->width();
        return text + (whole ? QStringLiteral(" | ") : QStringLiteral(" (cut) | ")) +
               window.windowTitle();
    };
    const QString idle = now();
    QCOMPARE(idle, QStringLiteral(" | Dolvane"));
    QStringList seen;
    QTimer look;
    look.setInterval(10);
    connect(&look, &QTimer::timeout, [&] {
        if (seen.constLast() != now()) {
            seen << now();
        }
    });
    look.start();
    const auto play = [&](qsizetype changes) {
        seen = QStringList{idle};
        session.user.tap(XK_F9);
        QTRY_VERIFY(seen.size() >= changes && !session.running() && seen.constLast() == idle);
    };

    play(3);
    QCOMPARE(seen, (QStringList{
                       idle, QStringLiteral("正在运行 — Esc 停止 | Dolvane - 正在运行 (Esc 停止)"),
                       idle}));

    session.get<QAction>("mnurepeat_3")->trigger();
    play(5);
    QStringList rounds{idle};
    for (int n = 1; n <= 3; ++n) {
        rounds << QStringLiteral(
                      "正在运行 第 %1/3 遍 — Esc 停止 | Dolvane - 正在运行 (Esc 停止) - 第 %1/3 遍")
                      .arg(n);
    }
    rounds << idle;
    QCOMPARE(seen, rounds);
}

void EverydayUseTest::theReadersMenuLoadingTheEditorFileUnmarksTheFileList() {
    Session session;
    session.script(u"a.jb", QStringLiteral("坐标:11-11\r\n"));
    session.script(u"b.jb", QStringLiteral("坐标:12-12\r\n"));
    session.dir.write("sword.jb", gbkBytes(QStringLiteral("坐标:14-14\r\n")));
    session.open();
    auto* files = session.get<ListBox>(design::kFileList);
    auto* reader = session.get<ListBox>(design::kReaderList);

    // The second file chosen in the file list is loaded into the reader.
    QVERIFY(session.pointAt(files->viewport(), rowPoint(files, 1)));
    session.user.press(1, 2);
    QTRY_COMPARE(listItems(reader), QStringList{"坐标:12-12"});
    QCOMPARE(files->selectedRow(), 1);

    // 刷新脚本 of the reader's menu, opened and chosen with the mouse.
    QVERIFY(chooseFromMenu(session, reader, design::kReaderMenu, design::kReloadEditorFileItem));
    QTRY_COMPARE(listItems(reader), QStringList{"坐标:14-14"});
    QCOMPARE(files->selectedRow(), -1);
    QVERIFY(!files->currentIndex().isValid());
    QVERIFY(session.dialogs.messages.empty());
}

void EverydayUseTest::anEditorLineIsEditedInPlaceAndMovedWithTheKeys() {
    Session session;
    session.script(u"a.jb", QStringLiteral("坐标:11-11\r\n"));
    session.open();
    auto* editor = session.get<ListBox>(design::kEditorList);
    for (const char16_t* line : {u"坐标：1-2", u"鼠标：左键", u"延迟:5"}) {
        editor->lines().add(line);
    }

    // A double-click opens the line in a box of its own place; Enter keeps what was typed.
    QVERIFY(session.pointAt(editor->viewport(), rowPoint(editor, 0)));
    session.user.press(1, 2);
    const auto inPlaceBox = [editor] {
        auto* box = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        return box && box->parentWidget() == editor->viewport() ? box : nullptr;
    };
    QTRY_VERIFY(inPlaceBox());
    QCOMPARE(inPlaceBox()->text(), QStringLiteral("坐标：1-2"));
    QCOMPARE(inPlaceBox()->geometry(), editor->visualRect(editor->model()->index(0, 0)));
    session.user.tap(XK_End);
    session.user.tap(XK_9);
    session.user.tap(XK_Return);
    QTRY_COMPARE(listItems(editor), (QStringList{"坐标：1-29", "鼠标：左键", "延迟:5"}));
    QTRY_VERIFY(editor->hasFocus());
    // Esc leaves the line as it was.
    QVERIFY(session.pointAt(editor->viewport(), rowPoint(editor, 1)));
    session.user.press(1, 2);
    QTRY_VERIFY(inPlaceBox());
    session.user.tap(XK_3);
    session.user.tap(XK_Escape);
    QTRY_VERIFY(!inPlaceBox());
    QCOMPARE(listItems(editor), (QStringList{"坐标：1-29", "鼠标：左键", "延迟:5"}));

    // Ctrl+Up and Ctrl+Down move the selected line, which stays selected; at an end it stays.
    QTRY_VERIFY(editor->hasFocus());
    QCOMPARE(editor->selectedRow(), 1);
    const auto withControl = [&](KeySym key) {
        session.user.key(XK_Control_L, true);
        session.user.tap(key);
        session.user.key(XK_Control_L, false);
    };
    withControl(XK_Up);
    QTRY_COMPARE(listItems(editor), (QStringList{"鼠标：左键", "坐标：1-29", "延迟:5"}));
    QCOMPARE(editor->selectedRow(), 0);
    withControl(XK_Up);
    withControl(XK_Down);
    withControl(XK_Down);
    withControl(XK_Down);
    QTRY_COMPARE(listItems(editor), (QStringList{"坐标：1-29", "延迟:5", "鼠标：左键"}));
    QTRY_COMPARE(editor->selectedRow(), 2);
    // The menu's 上移 does the same.
    QVERIFY(chooseFromMenu(session, editor, design::kEditorMenu, design::kMoveLineUpItem));
    QTRY_COMPARE(listItems(editor), (QStringList{"坐标：1-29", "鼠标：左键", "延迟:5"}));
    QCOMPARE(editor->selectedRow(), 1);
    QVERIFY(session.dialogs.messages.empty());
}

void EverydayUseTest::pickAndSaveAsFromTheEditorsMenu() {
    Session session;
    session.script(u"a.jb", QStringLiteral("坐标:11-11\r\n"));
    MainWindow& window = session.open();
    auto* editor = session.get<ListBox>(design::kEditorList);
    auto* countdown = session.get<QLabel>(design::kCountdownLabel);
    auto* x = session.get<QLineEdit>(design::kXBox);
    auto* y = session.get<QLineEdit>(design::kYBox);
    QVERIFY(!countdown->isVisible());

    // 取点: the form counts down, the user takes the pointer where the point is, and the boxes
    // get it; the countdown is read whole and covers nothing else of the form.
    QVERIFY(chooseFromMenu(session, editor, design::kEditorMenu, design::kPickPointItem));
    QTRY_VERIFY(countdown->isVisible());
    QCOMPARE(countdown->text(), QStringLiteral("取点：3 秒后读取光标位置"));
    QVERIFY(countdown->fontMetrics().horizontalAdvance(countdown->text()) <= countdown->width());
    QVERIFY(window.rect().contains(countdown->geometry()));
    for (QWidget* other : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (other != countdown && other->isVisible()) {
            QVERIFY2(!other->geometry().intersects(countdown->geometry()),
                     qPrintable(other->objectName()));
        }
    }
    session.user.moveTo(QPoint(321, 123));
    QTRY_COMPARE(countdown->text(), QStringLiteral("取点：1 秒后读取光标位置"));
    QTRY_VERIFY_WITH_TIMEOUT(!countdown->isVisible(), 3000);
    QCOMPARE(x->text(), QStringLiteral("321"));
    QCOMPARE(y->text(), QStringLiteral("123"));

    // 另存为…: the editor's lines as a script of the folder, in the file list at once.
    QVERIFY(session.clickOn(session.get<QPushButton>(design::kAddMoveButton)));
    QTRY_COMPARE(listItems(editor), QStringList{"坐标：321-123"});
    session.dialogs.textAnswers = {QStringLiteral("取点")};
    QVERIFY(chooseFromMenu(session, editor, design::kEditorMenu, design::kSaveEditorAsItem));
    QTRY_COMPARE(listItems(session.get<ListBox>(design::kFileList)),
                 (QStringList{"a.jb", "取点.jb"}));
    QCOMPARE(TempDir::read(session.dir.path() / u"脚本" / u"取点.jb"),
             gbkBytes(QStringLiteral("坐标：321-123\r\n")));
    QCOMPARE(session.dialogs.messages,
             (std::vector<ScriptedDialogs::Message>{
                 {QStringLiteral("保存成功"), QStringLiteral("O(∩_∩)O哈哈~")}}));
}

QObject* MakeEverydayUseTest() {
    return new EverydayUseTest;
}

#include "EverydayUseTest.moc"
