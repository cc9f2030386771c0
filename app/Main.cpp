// dolvane: the windowed program. The splash window comes first and hands over to the main
// window, which records, edits and plays scripts on the X11 desktop.

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <memory>
#include <string>

#include "MainWindow.h"
#include "ProgramFolder.h"
#include "QtDialogs.h"
#include "SplashWindow.h"
#include "SystemHook.h"
#include "UnavailableHookApi.h"
#include "X11Desktop.h"
#include "X11HookApi.h"

int main(int argc, char** argv) {
    using namespace dolvane;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dolvane"));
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

    std::string error;
    std::unique_ptr<X11Desktop> desktop = X11Desktop::open(nullptr, error);
    if (!desktop) {
        QMessageBox::critical(
            nullptr, QStringLiteral("Dolvane"),
            QStringLiteral("无法使用桌面：%1").arg(QString::fromStdString(error)));
        return 1;
    }
    // Without RECORD the program still plays and edits; recording then says why it cannot.
    std::unique_ptr<HookApi> hooks = X11HookApi::create(nullptr, error);
    if (!hooks) {
        hooks = std::make_unique<UnavailableHookApi>(error);
    }
    HookModule::setHookApi(hooks.get());

    int status = 0;
    {
        QtDialogs dialogs;
        MainWindow frm3(*desktop, dialogs, executableFolder());
        dialogs.setParentWindow(&frm3);
        QObject::connect(&frm3, &MainWindow::closed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        auto* frm1 = new SplashWindow([&frm3] {
            frm3.load();
            frm3.showCentred();
        });
        frm1->setAttribute(Qt::WA_DeleteOnClose);
        frm1->start();
        status = QApplication::exec();
    }
    HookModule::setHookApi(nullptr);
    desktop->releaseAll();
    return status;
}
