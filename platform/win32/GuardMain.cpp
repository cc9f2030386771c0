// dolvane-guard.exe: releases what a Dolvane program held down when that program is ended
// outright. The program starts it; see Win32InjectionGuard.h.

#include "Win32Api.h"
#include "Win32InjectionGuard.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
    return dolvane::runInjectionWatcher(commandLine);
}
