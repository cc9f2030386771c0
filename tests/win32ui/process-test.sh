#!/usr/bin/env bash
# dolvane.exe as a user meets it, under Wine on the X server of $DISPLAY: the splash, then the
# main window "Dolvane"; F9 from another X client (XTEST) plays the loaded script and moves the
# X server's cursor, Esc stops it, a click on 运行脚本 plays the folder; 录制脚本 records what
# is sent to another program of the desktop until F2, and the save dialog appends the recording
# to the file chosen there. A screenshot of the window is left in the build folder.
#
#   process-test.sh BIN_DIR OUTPUT_DIR
set -euo pipefail
bin_dir=$1
out_dir=$2
export WINEDEBUG="${WINEDEBUG:--all}"

work=$(mktemp -d)
app_pid=""
notepad_pid=""
cleanup() {
  for pid in $app_pid $notepad_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "process-test: $*" >&2
  echo "windows:" >&2
  xdotool search --name . getwindowname %@ >&2 2>/dev/null || true
  echo "dolvane.exe said:" >&2
  cat "$work/dolvane.log" >&2 2>/dev/null || true
  exit 1
}

# A portable copy: the program, its guard and a script folder of two files (GBK: 坐标, 延迟).
# The first waits 8 s: long enough to be seen playing on a loaded machine.
cp "$bin_dir/dolvane.exe" "$bin_dir/dolvane-guard.exe" "$work/"
mkdir "$work/脚本"
printf '\xd7\xf8\xb1\xea:100-100\r\n\xd1\xd3\xb3\xd9:400\r\n\xd7\xf8\xb1\xea:321-234\r\n' \
  >"$work/脚本/a.jb"
printf '\xd7\xf8\xb1\xea:400-300\r\n' >"$work/脚本/b.jb"

source "$(dirname "$0")/wait-for.sh"
cursor_at() {
  [ "$(xdotool getmouselocation | sed -E 's/x:([0-9]+) y:([0-9]+).*/\1,\2/')" = "$1" ]
}
title_is() {
  xdotool search --onlyvisible --name "^$1\$" >/dev/null
}

xdotool mousemove 10 10
# With the program's own settings: Wine calls a journal hook only for input to the recording
# process's own windows, so only the low-level hooks see what Notepad is sent.
(cd "$work" && exec wine ./dolvane.exe </dev/null >"$work/dolvane.log" 2>&1) &
app_pid=$!

wait_for 300 xdotool search --name '^Form1$' || fail "no splash window"
wait_for 200 title_is Dolvane || fail "no main window titled Dolvane after the splash"
sleep 1
# The splash has gone.
if xdotool search --onlyvisible --name '^Form1$' >/dev/null 2>&1; then
  fail "the splash is still shown"
fi
window=$(xdotool search --onlyvisible --name '^Dolvane$' | head -n 1)
import -window root "$out_dir/dolvane-window-96dpi.png"

# F9 plays the loaded script (a.jb): the title says it runs, the cursor goes to 100,100 and waits
# there 8 s; Esc ends the play well before that (the title is "Dolvane" again) and before it
# reaches 321,234.
xdotool windowfocus "$window" || true
sleep 0.5
xdotool key F9
wait_for 100 title_is 'Dolvane - 正在运行 \(Esc 停止\)' || fail "no running title after F9"
wait_for 100 cursor_at 100,100 || fail "F9 did not play the script"
xdotool key Escape
wait_for 50 title_is Dolvane || fail "Esc did not stop the play"
cursor_at 100,100 || fail "the play went on after Esc"

# A click on 运行脚本 (Command2: 240, 2280, 2775 × 255 twips) plays both files in turn.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + 108)) $((Y + 160)) click 1
wait_for 100 cursor_at 100,100 || fail "运行脚本 did not play the folder"
wait_for 200 cursor_at 400,300 || fail "运行脚本 did not play the folder's second file"
wait_for 50 title_is Dolvane || fail "the folder play did not end"

# Recording: a click and two keys in Wine's Notepad, then F2 there; the save dialog is given the
# name of a script that exists (GBK: 坐标:1-1), and the recording is appended to it.
printf '\xd7\xf8\xb1\xea:1-1\r\n' >"$work/脚本/rec.jb"
(exec wine notepad </dev/null >/dev/null 2>&1) &
notepad_pid=$!
wait_for 300 xdotool search --onlyvisible --name 'Notepad$' || fail "Notepad did not start"
notepad=$(xdotool search --onlyvisible --name 'Notepad$' | head -n 1)
# 录制脚本: 240, 8160, 1215 × 255 twips.
xdotool mousemove $((X + 56)) $((Y + 552)) click 1
sleep 1
eval "$(xdotool getwindowgeometry --shell --prefix NOTEPAD_ "$notepad")"
xdotool windowfocus "$notepad" || true
xdotool mousemove $((NOTEPAD_X + 100)) $((NOTEPAD_Y + 100)) click 1
sleep 0.3
xdotool type ab
sleep 0.3
xdotool key F2
wait_for 100 title_is 保存录制的脚本 || fail "F2 did not end the recording with the save dialog"
# The dialog fills its list and focuses its name box once it is shown; on a loaded machine that
# may take a while, so the name is typed again (over what the box holds) until the dialog goes.
for _ in 1 2 3 4 5; do
  sleep 1
  xdotool windowfocus "$(xdotool search --onlyvisible --name '^保存录制的脚本$' | head -n 1)" || true
  sleep 0.3
  xdotool key End shift+Home
  xdotool type rec.jb
  xdotool key Return
  if wait_for 30 sh -c '! xdotool search --onlyvisible --name "^保存录制的脚本\$"'; then
    break
  fi
done
# The click where it went into Notepad, then the two keys.
click_at="坐标: $((NOTEPAD_X + 100))- $((NOTEPAD_Y + 100))"
recorded() {
  iconv -f GBK -t UTF-8 "$work/脚本/rec.jb" | tr -d '\r' >"$work/rec.txt"
  [ "$(head -n 1 "$work/rec.txt")" = "坐标:1-1" ] &&
    grep -v '^延迟:' "$work/rec.txt" | grep -A1 -xF "$click_at" | grep -qx "鼠标:左键" &&
    grep -qx "键盘:a" "$work/rec.txt" && grep -qx "键盘:b" "$work/rec.txt"
}
wait_for 100 recorded ||
  fail "the recording was not appended to rec.jb: $(cat "$work/rec.txt"); the folder: $(ls "$work/脚本")"
if compgen -G "$work/脚本/录制-*" >/dev/null; then
  fail "the recording's own file is left after the save"
fi
wait_for 50 title_is Dolvane || fail "the window did not come back after the recording"
echo "process-test: passed"
