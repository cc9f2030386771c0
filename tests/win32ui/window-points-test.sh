#!/usr/bin/env bash
# dolvane.exe's 窗口坐标 under Wine, on the X server of $DISPLAY: turned on from the reader's
# menu (设置 → 窗口坐标), a recording of a click into Wine's Notepad starts with Notepad's
# 窗口 line and has the click in Notepad's client points; played after Notepad was moved, the
# click goes to the same place of the moved Notepad. The recording is read from its own file,
# which the program writes as it records, and played by dolvane-cli.exe beside it: the save
# dialog's part is the process test's.
#
#   window-points-test.sh BIN_DIR
set -euo pipefail
bin_dir=$1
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
  echo "window-points-test: $*" >&2
  echo "windows:" >&2
  xdotool search --name . getwindowname %@ >&2 2>/dev/null || true
  echo "dolvane.exe said:" >&2
  cat "$work/dolvane.log" >&2 2>/dev/null || true
  exit 1
}

# A portable copy with one script (GBK: 延迟:1), which the recording is appended to.
cp "$bin_dir/dolvane.exe" "$bin_dir/dolvane-guard.exe" "$work/"
mkdir "$work/脚本"
printf '\xd1\xd3\xb3\xd9:1\r\n' >"$work/脚本/a.jb"

source "$(dirname "$0")/wait-for.sh"
cursor_at() {
  [ "$(xdotool getmouselocation | sed -E 's/x:([0-9]+) y:([0-9]+).*/\1,\2/')" = "$1" ]
}
title_is() {
  xdotool search --onlyvisible --name "^$1\$" >/dev/null
}

xdotool mousemove 10 10
(exec wine notepad </dev/null >/dev/null 2>&1) &
notepad_pid=$!
(cd "$work" && exec wine ./dolvane.exe </dev/null >"$work/dolvane.log" 2>&1) &
app_pid=$!
wait_for 300 xdotool search --onlyvisible --name 'Notepad$' || fail "Notepad did not start"
notepad=$(xdotool search --onlyvisible --name 'Notepad$' | head -n 1)
notepad_title=$(xdotool getwindowname "$notepad")
wait_for 300 title_is Dolvane || fail "no main window titled Dolvane"
window=$(xdotool search --onlyvisible --name '^Dolvane$' | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$window")"

# 窗口坐标 as a user turns it on: the reader's menu, its last item 设置, the second item there.
# The setting is stored at once, beside the program.
xdotool windowfocus "$window" || true
sleep 0.5
# List1: 480, 600, 2535 × 1320 twips.
xdotool mousemove $((X + 116)) $((Y + 84)) click 3
sleep 1
xdotool key Up Right Down Return
wait_for 50 grep -q 'windowRelative=true' "$work/Dolvane.ini" ||
  fail "窗口坐标 was not turned on: $(cat "$work/Dolvane.ini" 2>/dev/null)"

# Notepad away from the screen's corner, so that its client points differ from the screen's.
xdotool windowmove "$notepad" 120 90
wait_for 50 sh -c "xdotool getwindowgeometry '$notepad' | grep -q 'Position: 120,90 '" ||
  fail "Notepad did not move"
eval "$(xdotool getwindowgeometry --shell --prefix NOTEPAD_ "$notepad")"

# 录制脚本: 240, 8160, 1215 × 255 twips.
xdotool mousemove $((X + 56)) $((Y + 552)) click 1
sleep 1
xdotool windowfocus "$notepad" || true
xdotool mousemove $((NOTEPAD_X + 100)) $((NOTEPAD_Y + 100)) click 1
sleep 0.3
xdotool key F2
wait_for 100 title_is 保存录制的脚本 || fail "F2 did not end the recording with the save dialog"
# Notepad's line, then the click in its client points: between the X window's corner and the
# client area's lie no more than Notepad's border, caption and menu bar.
recorded() {
  iconv -f GBK -t UTF-8 "$work"/脚本/录制-*.jb | tr -d '\r' >"$work/a.txt"
  grep -qxF "窗口：$notepad_title" "$work/a.txt" &&
    grep -A3 -xF "窗口：$notepad_title" "$work/a.txt" | grep -v '^延迟:' |
    grep -B1 -x '鼠标:左键' | grep -E '^坐标:' >"$work/click.txt"
}
wait_for 100 recorded || fail "no click into Notepad's window was recorded: $(cat "$work/a.txt")"
read -r client_x client_y <<<"$(sed -E 's/^坐标: ?([0-9]+)- ?([0-9]+)$/\1 \2/' "$work/click.txt")"
frame_x=$((100 - client_x))
frame_y=$((100 - client_y))
if [ "$frame_x" -lt 0 ] || [ "$frame_x" -gt 20 ] || [ "$frame_y" -lt 0 ] ||
  [ "$frame_y" -gt 70 ]; then
  fail "the click was not recorded in Notepad's client points: $(cat "$work/click.txt")"
fi

# Notepad elsewhere, its click point clear of the program's windows; dolvane-cli.exe plays the
# recording's own file.
xdotool windowmove "$notepad" 20 300
wait_for 50 sh -c "xdotool getwindowgeometry '$notepad' | grep -q 'Position: 20,300 '" ||
  fail "Notepad did not move again"
[ $((20 + 100)) -lt "$X" ] || fail "the program's window covers the moved Notepad"
recording=$(compgen -G "$work/脚本/录制-*.jb" | head -n 1)
(cd "$work/脚本" && wine "$bin_dir/dolvane-cli.exe" play "$(basename "$recording")" \
  </dev/null >"$work/play.log" 2>&1) || fail "the play failed: $(cat "$work/play.log")"
cursor_at $((20 + 100)),$((300 + 100)) ||
  fail "the click did not go to the moved Notepad: $(xdotool getmouselocation)"
echo "window-points-test: passed"
