#pragma once

// <windows.h> for every file of the Windows build: include this instead.
#include <windows.h>
