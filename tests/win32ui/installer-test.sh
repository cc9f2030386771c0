#!/usr/bin/env bash
# The installer under Wine. Clicked through with Return, it speaks Simplified Chinese, shows the
# project's licence, and its finish page starts Dolvane. Then it installs silently (/S) for the
# current user, stripped programs, the installed dolvane.exe starts and opens its main window
# (scripts and demos under %LOCALAPPDATA%\Dolvane), and the uninstaller removes it again. Needs
# $DISPLAY and $WINEPREFIX.
#
#   installer-test.sh SETUP_EXE BIN_DIR     BIN_DIR holds window-texts.exe
set -euo pipefail
setup=$1
window_texts="$2/window-texts.exe"
export WINEDEBUG="${WINEDEBUG:--all}"

fail() {
  echo "installer-test: $*" >&2
  exit 1
}
source "$(dirname "$0")/wait-for.sh"

local_app_data=$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
unix_local=$(winepath -u "$local_app_data" 2>/dev/null)
installed="$unix_local/Programs/Dolvane"

# The installer's pages, by the texts of their controls.
page() {
  wine "$window_texts" 'Dolvane 安装' 2>/dev/null | tr -d '\r'
}
shows() {
  page | grep -F -- "$1" >/dev/null
}
next_page() {
  local before window
  before=$(page)
  # The page's texts can be read before its window has the keyboard: a Return sent then is
  # lost. The window is focused first.
  window=$(xdotool search --onlyvisible --name '^Dolvane 安装$' 2>/dev/null | head -n 1)
  if [ -n "$window" ]; then
    timeout 5 xdotool windowfocus --sync "$window" >/dev/null 2>&1 || true
  fi
  xdotool key Return
  wait_for 100 sh -c '[ "$(wine "$1" "Dolvane 安装" 2>/dev/null | tr -d "\r")" != "$2" ]' _ \
    "$window_texts" "$before"
}
stop_dolvane() {
  wine taskkill /IM dolvane.exe /F </dev/null >/dev/null 2>&1 || true
  wait_for 100 sh -c '! xdotool search --onlyvisible --name "^Dolvane\$"' || true
}

(exec wine "$setup" </dev/null >/dev/null 2>&1) &
setup_pid=$!
wait_for 300 shows '欢迎使用 Dolvane 安装程序' || fail "no Chinese welcome page: $(page)"
wait_for 300 xdotool search --onlyvisible --name '^Dolvane 安装$' || fail "the installer's window is not shown"
next_page || fail "Return did not leave the welcome page"
shows '许可证协议' || fail "no licence page after the welcome page: $(page)"
shows 'Copyright (c) 2026 the Dolvane developers' || fail "the licence page lacks the licence: $(page)"
# Accept, then every page with its default until the finish page.
for _ in 1 2 3 4 5 6; do
  # While it installs the page turns by itself, and a Return sent then would close the finish
  # page that follows.
  wait_for 600 sh -c '! wine "$1" "Dolvane 安装" 2>/dev/null | grep -F -q "正在安装"' _ \
    "$window_texts" || true
  shows '运行 Dolvane' && break
  next_page || fail "the installer stopped on: $(page)"
done
shows '运行 Dolvane' || fail "the finish page does not offer to start Dolvane: $(page)"
xdotool key Return
wait_for 400 xdotool search --onlyvisible --name '^Dolvane$' ||
  fail "the finish page did not start Dolvane"
wait "$setup_pid" 2>/dev/null || true
stop_dolvane
wine "$installed/Uninstall.exe" /S </dev/null >/dev/null 2>&1
wait_for 300 test ! -e "$installed/bin/dolvane.exe" || fail "the uninstaller left dolvane.exe"

wine "$setup" /S </dev/null >/dev/null 2>&1
[ -f "$installed/bin/dolvane.exe" ] || fail "dolvane.exe was not installed in $installed/bin"
[ -f "$installed/bin/dolvane-guard.exe" ] || fail "dolvane-guard.exe was not installed"
[ -x "$installed/Uninstall.exe" ] || [ -f "$installed/Uninstall.exe" ] || fail "no uninstaller"
# What is shipped carries no debugging sections; the build's own programs keep theirs.
for program in dolvane dolvane-cli dolvane-guard; do
  if x86_64-w64-mingw32-objdump -h "$installed/bin/$program.exe" | grep -F .debug_ >/dev/null; then
    fail "$program.exe was installed with its debugging sections"
  fi
done

(exec wine "$installed/bin/dolvane.exe" </dev/null >/dev/null 2>&1) &
app_pid=$!
started=0
wait_for 400 xdotool search --onlyvisible --name '^Dolvane$' && started=1
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
wine taskkill /IM dolvane.exe /F </dev/null >/dev/null 2>&1 || true
[ "$started" = 1 ] || fail "the installed dolvane.exe showed no main window"
ls "$unix_local/Dolvane/脚本/"*.jb >/dev/null 2>&1 || fail "no demo scripts in %LOCALAPPDATA%\\Dolvane"

wine "$installed/Uninstall.exe" /S </dev/null >/dev/null 2>&1
# The uninstaller copies itself away and finishes in the background.
wait_for 300 test ! -e "$installed/bin/dolvane.exe" || fail "the uninstaller left dolvane.exe"
echo "installer-test: passed"
