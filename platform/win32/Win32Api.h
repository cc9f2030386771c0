#pragma once

// <windows.h> for every file of the Windows build: include this instead.
//
// HookApi.h declares the hook constants and messages by their Windows names (WM_KEYDOWN,
// WH_JOURNALRECORD, PM_REMOVE...), which <windows.h> defines as macros; once the macros exist,
// that header no longer compiles. So it goes first, and the macros, of the same values, take
// over after it. SetWindowsHookEx is <windows.h>'s alias of SetWindowsHookExA or W; the name
// stays HookApi's member, and Windows code calls the A or W form by name.
// clang-format off
#include "HookApi.h"
#include <windows.h>
// clang-format on
#undef SetWindowsHookEx
