# Cross-builds the Windows binaries with Debian's mingw-w64 (posix threads) and runs them
# through Wine: tests and tools then work as on Linux, with CTest calling Wine for each run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DOLVANE_MINGW_PREFIX x86_64-w64-mingw32)
# The -posix flavour: libstdc++'s std::thread and friends need it; the -win32 one lacks them.
set(CMAKE_C_COMPILER ${DOLVANE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DOLVANE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${DOLVANE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DOLVANE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Fully static: otherwise every executable needs libwinpthread-1.dll, libstdc++-6.dll and
# libgcc_s_seh-1.dll beside it, which Wine does not find.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# `wine`, not `wine64`: the wrapper picks the loader for the binary and sets up the prefix.
find_program(DOLVANE_WINE wine)
if(DOLVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
endif()
