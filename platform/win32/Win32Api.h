#pragma once

// <windows.h> for every file of the Windows build: include this instead.
#include <windows.h>

// <windows.h> defines SetWindowsHookEx as the name of its A or W form. Windows code calls the
// form it means by name, and the bare name stays the hook module's (HookApi's member).
#undef SetWindowsHookEx
