#!/usr/bin/env bash
# A message that dolvane.exe shows as it starts, under Wine on the X server of $DISPLAY: with an
# empty script folder it warns "未发现脚本文件，请编辑" while the splash is still up. The box must
# be seen: above the splash in the Z-order, and not covered by it on the screen. Return closes
# it, and the main window follows. A window manager (openbox) runs meanwhile, as on a user's
# desktop: it keeps a new window from coming up over the one in front unless Wine asks for it.
#
#   startup-message-test.sh BIN_DIR
set -euo pipefail
bin_dir=$1
export WINEDEBUG="${WINEDEBUG:--all}"

work=$(mktemp -d)
app_pid=""
wm_pid=""
cleanup() {
  for pid in $app_pid $wm_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "startup-message-test: $*" >&2
  echo "windows, top first:" >&2
  wine "$bin_dir/window-texts.exe" >&2 2>/dev/null || true
  exit 1
}
source "$(dirname "$0")/wait-for.sh"

# Its own configuration folder, so that no user's settings take part.
(export XDG_CONFIG_HOME="$work/config" && exec openbox </dev/null >"$work/openbox.log" 2>&1) &
wm_pid=$!
wait_for 100 xprop -root _NET_SUPPORTING_WM_CHECK || fail "openbox did not start"

# A portable copy with a script folder that holds nothing.
cp "$bin_dir/dolvane.exe" "$bin_dir/dolvane-guard.exe" "$work/"
mkdir "$work/脚本"
(cd "$work" && exec wine ./dolvane.exe </dev/null >"$work/dolvane.log" 2>&1) &
app_pid=$!

wait_for 300 xdotool search --onlyvisible --name '^警告$' || fail "no warning box"
box=$(xdotool search --onlyvisible --name '^警告$' | head -n 1)

# Above the splash in Wine's Z-order (the splash may be gone already, which is as good).
order=$(wine "$bin_dir/window-texts.exe" 2>/dev/null | tr -d '\r')
box_rank=$(printf '%s\n' "$order" | grep -nx '警告' | head -n 1 | cut -d: -f1 || true)
splash_rank=$(printf '%s\n' "$order" | grep -nx 'Form1' | head -n 1 | cut -d: -f1 || true)
[ -n "$box_rank" ] || fail "the warning box is not among the visible windows"
if [ -n "$splash_rank" ] && [ "$splash_rank" -lt "$box_rank" ]; then
  fail "the splash is above the warning box"
fi

# And on the screen: the window under the pointer at the box's centre is the box, or the frame
# the window manager put around it.
eval "$(xdotool getwindowgeometry --shell "$box")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
under=$(xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p')
tree=$(xwininfo -tree -id "$under")
[ "$under" = "$box" ] || grep -q "$(printf '0x%x ' "$box")" <<<"$tree" ||
  fail "the box is covered at its centre: $tree"

grep -qx '未发现脚本文件，请编辑' <(wine "$bin_dir/window-texts.exe" 警告 2>/dev/null | tr -d '\r') ||
  fail "the warning box does not say why"
xdotool windowfocus "$box" || true
sleep 0.3
xdotool key Return
wait_for 200 xdotool search --onlyvisible --name '^Dolvane$' || fail "no main window after the warning"
echo "startup-message-test: passed"
