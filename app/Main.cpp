// dolvane: the windowed program. The splash window comes first and hands over to the main
// window, which records, edits and plays scripts on the desktop of this system.

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSettings>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "AppCore.h"
#include "DesktopBackend.h"
#include "DesktopSession.h"
#include "MainWindow.h"
#include "ProgramFolder.h"
#include "QtDialogs.h"
#include "QtEventLoop.h"
#include "SplashWindow.h"
#include "WindowPlayStop.h"

int main(int argc, char** argv) {
    using namespace dolvane;
    // First of all: a stop request that comes while the window starts must not end it.
    WindowPlayStop::catchStopRequests();

    const SessionKind session = classifySession(readSessionEnvironment());
    if (session == SessionKind::WaylandWithXwayland && std::getenv("QT_QPA_PLATFORM") == nullptr) {
        // The window's always-on-top switch, opacity and hotkey poll go through X11: the window
        // itself must be an Xwayland one, not a native Wayland surface.
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    if (session == SessionKind::WaylandOnly) {
        std::fprintf(stderr, "dolvane: %s\n", kWaylandOnlyError);
        // Without Qt's Wayland plugin Qt cannot open even a message box there (it would abort).
        const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                           QStringLiteral("/platforms"));
        if (plugins.entryList({QStringLiteral("*wayland*")}, QDir::Files).isEmpty()) {
            return 1;
        }
    }
    if (session != SessionKind::WaylandOnly) {
        // Qt aborts when it finds no display; the user is told what to do instead.
        const std::string unreachable = desktopUnreachable();
        if (!unreachable.empty()) {
            std::fprintf(stderr, "dolvane: %s\n%s", unreachable.c_str(), kNoDisplayAdvice);
            return 1;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dolvane"));
    // Remembered settings: ~/.config/Dolvane/Dolvane.conf, or the registry under Dolvane.
    QApplication::setOrganizationName(QStringLiteral("Dolvane"));
    // The program ends with the main window, not with the last window that happens to close
    // (a message box while the main window is hidden, say).
    QApplication::setQuitOnLastWindowClosed(false);
    QIcon icon;
    for (int size : {16, 20, 24, 32, 40, 48, 64, 96, 128}) {
        icon.addFile(QStringLiteral(":/icon/dolvane-%1.png").arg(size), QSize(size, size));
    }
    QApplication::setWindowIcon(icon);
    // Every caption of the program is Chinese; so are Qt's own dialogs (the save dialog's
    // buttons and labels) where the system has Qt's translations.
    QTranslator qtChinese;
    if (qtChinese.load(QStringLiteral("qtbase_zh_CN"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtChinese);
    }

    if (session == SessionKind::WaylandOnly) {
        // Qt itself would run on Wayland, but nothing the program does would reach the desktop.
        QMessageBox::critical(nullptr, QStringLiteral("Dolvane"),
                              QStringLiteral("尚不支持只有 Wayland 的桌面（没有 X 显示）。"
                                             "请在 X11 会话中，或启用 Xwayland 后再运行。"));
        return 1;
    }
    std::string error;
    // The desktop the settings menu chose (回放桌面), read before the window that offers it.
    const std::string backendName =
        QSettings().value(QStringLiteral("play/backend")).toString().toStdString();
    DesktopBackend backend = openDesktopBackend(error, backendName);
    if (!backend.desktop) {
        QMessageBox::critical(
            nullptr, QStringLiteral("Dolvane"),
            QStringLiteral("无法使用桌面：%1").arg(QString::fromStdString(error)));
        return 1;
    }
    Desktop& desktop = *backend.desktop;
    if (!backend.notice.empty()) {
        QMessageBox::warning(nullptr, QStringLiteral("Dolvane"),
                             QString::fromStdString(backend.notice));
    }
    if (backend.wayland) {
        QMessageBox::information(nullptr, QStringLiteral("Dolvane"),
                                 QStringLiteral("这是 Wayland 会话：回放能到达所有窗口，"
                                                "但录制和热键（F9、F5、F2、Esc）只能看到 X11"
                                                "（Xwayland）窗口。"));
    } else if (session == SessionKind::WaylandWithXwayland) {
        QMessageBox::warning(nullptr, QStringLiteral("Dolvane"),
                             QStringLiteral("这是 Wayland 会话：只有 X11（Xwayland）窗口能收到"
                                            "回放的鼠标移动和按键，录制也只能看到这些窗口。"));
    }
    // An installed program keeps its scripts in the user's data folder; when that cannot be
    // made ready the window still opens, and each file operation names what fails.
    const ScriptHome home = locateScriptHome(error);
    if (!error.empty()) {
        QMessageBox::warning(
            nullptr, QStringLiteral("Dolvane"),
            QStringLiteral("无法准备脚本文件夹：%1").arg(QString::fromStdString(error)));
    }

    int status = 0;
    {
        // Before the window: it outlives the window's last play.
        WindowPlayStop playStop;
        // The core, on the desktop opened above; the window attaches to it as its view.
        QtEventLoop loop;
        QtSettingsStore settings;
        AppCore core(
            {desktop, *backend.capture, backend.keys.get(), loop, &settings, backend.pointer.get()},
            home.folder);
        playStop.onStop = [&core] { core.onStopPlaysPressed(); };
        core.onPlayingChanged = [&playStop](bool playing) { playStop.setPlaying(playing); };
        core.onStopCheck = [&playStop] { playStop.poll(); };
        core.setScreen(backend.screen.get());
        core.setWindowTargets(backend.windows);
        QtDialogs dialogs;
        MainWindow frm3(core, loop, dialogs);
        dialogs.setParentWindow(&frm3);
        QObject::connect(&frm3, &MainWindow::closed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        QObject::connect(
            &frm3, &MainWindow::programEndsWithDesktop, &app, [] { QCoreApplication::exit(1); },
            Qt::QueuedConnection);
        auto* frm1 = new SplashWindow([&frm3] {
            frm3.load();
            frm3.showCentred();
        });
        frm1->setAttribute(Qt::WA_DeleteOnClose);
        frm1->start();
        status = QApplication::exec();
    }
    desktop.releaseAll();
    return status;
}
