// Runs one test class of the windows (named by the first argument) on the private X server
// that the CTest fixture started (its display is in the file $DOLVANE_XVFB_STATE).

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "GbkCodec.h"
#include "UiTestSupport.h"

namespace dolvane::testing {

std::string gbkBytes(const QString& text) {
    return encodeGbk(text.toStdU16String()).bytes;
}

}  // namespace dolvane::testing

QObject* MakeMainWindowTest();
QObject* MakeSplashTest();
QObject* MakeDesktopTest();
QObject* MakeEverydayUseTest();

namespace {

bool useFixtureDisplay() {
    const char* state = std::getenv("DOLVANE_XVFB_STATE");
    if (!state) {
        return std::getenv("DISPLAY") != nullptr;
    }
    std::ifstream in(state);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("display=", 0) == 0) {
            setenv("DISPLAY", line.substr(8).c_str(), 1);
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::map<std::string, QObject* (*)()> classes = {
        {"MainWindowTest", MakeMainWindowTest},
        {"SplashTest", MakeSplashTest},
        {"DesktopTest", MakeDesktopTest},
        {"EverydayUseTest", MakeEverydayUseTest},
    };
    if (argc < 2 || !classes.count(argv[1])) {
        std::fprintf(stderr,
                     "usage: %s MainWindowTest|SplashTest|DesktopTest|EverydayUseTest "
                     "[QtTest options]\n",
                     argv[0]);
        return 2;
    }
    if (!useFixtureDisplay()) {
        std::fprintf(stderr, "no X server: set DOLVANE_XVFB_STATE or DISPLAY\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    // Remembered settings go to a folder of this run, never the user's own, and each test
    // program starts from the defaults.
    QTemporaryDir settingsFolder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
    QApplication::setApplicationName(QStringLiteral("Dolvane"));
    QApplication::setQuitOnLastWindowClosed(false);
    QObject* test = classes.at(argv[1])();
    argv[1] = argv[0];
    const int status = QTest::qExec(test, argc - 1, argv + 1);
    delete test;
    return status;
}
