#!/usr/bin/env bash
# Cross-builds the Windows binaries with mingw-w64 and runs their tests under Wine, on a private
# X server: the desktop layer, dolvane-cli.exe, the native window's form in-process, and
# dolvane.exe as a process driven by xdotool from another X client (its screenshot is left in
# BUILD_DIR/dolvane-window-96dpi.png); then it packs the installer and the portable ZIP and
# installs, starts and uninstalls the installer's copy. Installs the cross compiler, Wine and a Chinese font when
# missing (apt-get, as root).
#
#   tools/test-windows.sh [BUILD_DIR]      BUILD_DIR defaults to build-win
#
# The Wine prefix lives in BUILD_DIR/wineprefix; the X server and the Wine server started here
# are stopped again at the end, whatever happens.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir="$(pwd)"
build_dir="$(realpath -m "${1:-build-win}")"

"$source_dir/tools/install-deps.sh" \
  cmake make mingw-w64 g++-mingw-w64-x86-64-posix wine wine64 googletest xvfb xauth \
  xdotool imagemagick fonts-wqy-zenhei nsis openbox x11-utils

cmake -S "$source_dir" -B "$build_dir" \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" -j2

export WINEPREFIX="$build_dir/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko: their installers would ask with a dialog, and nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="

xvfb_pid=""
display_file="$(mktemp)"
cleanup() {
  # Only this prefix's server, and only the X server started here.
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -f "$display_file"
}
trap cleanup EXIT

# The test windows need a display; -noreset keeps the server up between Wine's clients.
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 3>"$display_file" </dev/null \
  >"$build_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  if [ -s "$display_file" ]; then
    break
  fi
  sleep 0.1
done
if [ ! -s "$display_file" ]; then
  echo "Xvfb did not start; see $build_dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$display_file")"

# A Wine server that stays up across the test runs, and the prefix set up once (its first start
# takes a while), both detached from this script's pipes: Wine's helper processes inherit them
# and would keep a reader waiting.
setsid wineserver -p </dev/null >/dev/null 2>&1 &
setsid wineboot -i </dev/null >"$build_dir/wineboot.log" 2>&1
# Wine's dialog and menu fonts have no Chinese: link them to the Chinese font installed above,
# as Windows links its own to its East Asian fonts, so message boxes and menus show their texts.
for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif"; do
  setsid wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v "$face" /t REG_MULTI_SZ /d 'wqy-zenhei.ttc,WenQuanYi Zen Hei' /f \
    </dev/null >>"$build_dir/wineboot.log" 2>&1
done

# The tests that use the desktop are RUN_SERIAL; the others share the two cores.
ctest --test-dir "$build_dir" --output-on-failure --timeout 300 -j2

# The installer and the portable archive (cpack: NSIS and ZIP), then the installer under Wine:
# a silent install for the current user, the installed program's first start, the uninstaller.
(cd "$build_dir" && cpack)
setup=("$build_dir"/dolvane-*-setup.exe)
"$source_dir/tests/win32ui/installer-test.sh" "${setup[0]}" "$build_dir/bin"
