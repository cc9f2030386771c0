// dolvane.exe: the windowed program on Windows. The splash window comes first and hands over
// to the main window, a native view of the same application core as the Linux window.

#include "Win32Api.h"

#include <commctrl.h>
#include <objbase.h>

#include <string>

#include "AppCore.h"
#include "DesktopBackend.h"
#include "IniSettingsStore.h"
#include "ProgramFolder.h"
#include "Win32Api.h"
#include "Win32EventLoop.h"
#include "Win32MainWindow.h"
#include "Win32SplashWindow.h"
#include "WindowPlayStop.h"

namespace {

std::wstring fromUtf8(const std::string& text) {
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    using namespace dolvane;
    // The save dialog and the pictures' decoder are COM.
    OleInitialize(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);

    std::string error;
    DesktopBackend backend = openDesktopBackend(error);
    if (!backend.desktop) {
        MessageBoxW(nullptr, (L"无法使用桌面：" + fromUtf8(error)).c_str(), L"Dolvane",
                    MB_OK | MB_ICONERROR);
        return 1;
    }
    // A copy in a folder of its own that it may write keeps its scripts and settings beside
    // it; an installed one keeps them under %LOCALAPPDATA%\Dolvane, demos copied in once.
    const ScriptHome home = locateScriptHome(error);
    if (!error.empty()) {
        MessageBoxW(nullptr, (L"无法准备脚本文件夹：" + fromUtf8(error)).c_str(), L"Dolvane",
                    MB_OK | MB_ICONWARNING);
    }
    IniSettingsStore settings(home.folder / IniSettingsStore::kFileName);

    int status = 0;
    {
        Win32EventLoop loop;
        // Before the window: it outlives the window's last play.
        WindowPlayStop playStop;
        // The core, on the desktop opened above; the window attaches to it as its view.
        AppCore core({*backend.desktop, *backend.capture, backend.keys.get(), loop, &settings,
                      backend.pointer.get()},
                     home.folder);
        playStop.onStop = [&core] { core.onStopPlaysPressed(); };
        core.onPlayingChanged = [&playStop](bool playing) { playStop.setPlaying(playing); };
        core.onStopCheck = [&playStop] { playStop.poll(); };
        // What the colour and picture waits of the window's plays look at.
        core.setScreen(backend.screen.get());
        core.setWindowTargets(backend.windows);
        Win32MainWindow frm3(core, loop);
        frm3.onClosed = [] { PostQuitMessage(0); };
        Win32SplashWindow frm1([&frm3] {
            frm3.load();
            frm3.showCentred();
        });
        // A message of the main window's load comes while the splash is up, in front.
        frm3.beforeStandAloneDialog = [&frm1] { frm1.stepAside(); };
        frm1.start();
        status = loop.run();
    }
    backend.desktop->releaseAll();
    OleUninitialize();
    return status;
}
