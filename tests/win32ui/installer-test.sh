#!/usr/bin/env bash
# The installer under Wine: dolvane-<version>-setup.exe installs silently (/S) for the current
# user, the installed dolvane.exe starts and opens its main window (scripts and demos under
# %LOCALAPPDATA%\Dolvane), and the uninstaller removes it again. Needs $DISPLAY and $WINEPREFIX.
#
#   installer-test.sh SETUP_EXE
set -euo pipefail
setup=$1
export WINEDEBUG="${WINEDEBUG:--all}"

fail() {
  echo "installer-test: $*" >&2
  exit 1
}
source "$(dirname "$0")/wait-for.sh"

local_app_data=$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
unix_local=$(winepath -u "$local_app_data" 2>/dev/null)
installed="$unix_local/Programs/Dolvane"

wine "$setup" /S </dev/null >/dev/null 2>&1
[ -f "$installed/bin/dolvane.exe" ] || fail "dolvane.exe was not installed in $installed/bin"
[ -f "$installed/bin/dolvane-guard.exe" ] || fail "dolvane-guard.exe was not installed"
[ -x "$installed/Uninstall.exe" ] || [ -f "$installed/Uninstall.exe" ] || fail "no uninstaller"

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
