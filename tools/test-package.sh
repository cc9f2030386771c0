#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, installs it with apt-get, checks the
# installed program and files, and removes the package again, whatever happens.
#
#   tools/test-package.sh [BUILD_DIR]      BUILD_DIR defaults to build (already built)
#
# Installing needs root (or sudo). The installed window is started as an ordinary user (nobody,
# when run as root), so /usr/bin cannot be written, with a temporary HOME, on a private X
# server: it must make the user's script folder and copy the demo scripts into it.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="$(realpath "${1:-build}")"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi

fail() {
  echo "test-package: $*" >&2
  exit 1
}

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")"
deb="$build_dir/dolvane_${version}_amd64.deb"
rm -f "$deb"
(cd "$build_dir" && cpack -G DEB >/dev/null)
[ -f "$deb" ] || fail "cpack wrote no $deb"
echo "== built $(basename "$deb")"

echo "== lintian"
# Errors fail the test; warnings are shown.
lintian --fail-on error "$deb"

work="$(mktemp -d)"
xvfb_pid=""
app_pid=""
installed=""
cleanup() {
  if [ -n "$app_pid" ]; then
    kill "$app_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  if [ -n "$installed" ]; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y --purge dolvane >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== apt-get install"
# apt-get reads a local file only by a path holding a slash, and as its _apt user: give it a
# copy it can read.
cp "$deb" "$work/" && chmod 755 "$work" && chmod 644 "$work/$(basename "$deb")"
installed=yes
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends \
  "$work/$(basename "$deb")" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get install failed"; }

echo "== installed files"
[ "$(dolvane-cli --version)" = "dolvane-cli $version" ] || fail "dolvane-cli --version says '$(dolvane-cli --version)'"
expected=(
  /usr/bin/dolvane
  /usr/bin/dolvane-cli
  /usr/share/applications/org.dolvane.Dolvane.desktop
  /usr/share/metainfo/org.dolvane.Dolvane.metainfo.xml
  /usr/share/bash-completion/completions/dolvane-cli
  /usr/share/man/man1/dolvane.1.gz
  /usr/share/man/man1/dolvane-cli.1.gz
  /usr/share/doc/dolvane/copyright
  /usr/share/doc/dolvane/changelog.gz
)
for size in 16 24 32 48 64 96 128; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/dolvane.png")
done
for demo in resources/demo/*.jb; do
  expected+=("/usr/share/dolvane/$(basename "$demo")")
done
for file in "${expected[@]}"; do
  [ -f "$file" ] || fail "not installed: $file"
  dpkg -S "$file" >/dev/null 2>&1 || fail "not owned by the package: $file"
done
for size in 16 24 32 48 64 96 128; do
  file -b "/usr/share/icons/hicolor/${size}x${size}/apps/dolvane.png" | grep -q "${size} x ${size}" ||
    fail "the ${size}x${size} icon has another size"
done
bash -c 'source /usr/share/bash-completion/completions/dolvane-cli && complete -p dolvane-cli' >/dev/null ||
  fail "the bash completion does not load"

echo "== desktop-file-validate, appstreamcli, man"
desktop-file-validate /usr/share/applications/org.dolvane.Dolvane.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.dolvane.Dolvane.metainfo.xml
for page in dolvane dolvane-cli; do
  # groff's warnings come on stderr: a clean page prints none.
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "/usr/share/man/man1/$page.1.gz" >"$work/$page.txt" 2>"$work/$page.err"
  [ ! -s "$work/$page.err" ] || { cat "$work/$page.err" >&2; fail "man -l $page.1 warns"; }
  grep -q "EXIT STATUS" "$work/$page.txt" || fail "man -l $page.1 shows no EXIT STATUS"
done

echo "== the installed window makes the user's script folder"
home="$work/home"
mkdir -p "$home"
run_as=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody:nogroup "$home"
  run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
display_file="$work/display"
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 3>"$display_file" </dev/null >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
[ -s "$display_file" ] || fail "Xvfb did not start"
display=":$(head -n 1 "$display_file")"
scripts="$home/.local/share/dolvane/脚本"
(cd / && exec env -i PATH=/usr/bin:/bin HOME="$home" DISPLAY="$display" "${run_as[@]}" /usr/bin/dolvane) \
  >"$work/dolvane.log" 2>&1 &
app_pid=$!
demos=$(ls resources/demo/*.jb | wc -l)
for _ in $(seq 100); do
  [ "$(ls "$scripts" 2>/dev/null | wc -l)" -eq "$demos" ] && break
  sleep 0.1
done
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=""
for demo in resources/demo/*.jb; do
  cmp -s "$demo" "$scripts/$(basename "$demo")" ||
    { cat "$work/dolvane.log" >&2; fail "no demo $(basename "$demo") in $scripts"; }
done
[ ! -e /usr/bin/脚本 ] && [ ! -e /usr/bin/sword.jb ] || fail "scripts were put beside /usr/bin/dolvane"

echo "== the installed window refuses a Wayland-only desktop"
status=0
env -i PATH=/usr/bin:/bin HOME="$home" WAYLAND_DISPLAY=wayland-0 "${run_as[@]}" \
  timeout 20 /usr/bin/dolvane >"$work/wayland.log" 2>&1 || status=$?
[ "$status" -eq 1 ] || { cat "$work/wayland.log" >&2; fail "dolvane on a Wayland-only desktop exits $status, not 1"; }
grep -q "Wayland-only desktop (no X display) is not supported yet" "$work/wayland.log" ||
  { cat "$work/wayland.log" >&2; fail "dolvane does not say that Wayland-only is not supported"; }

echo "== the command line uses the same folder, and \$XDG_DATA_HOME"
got="$(env -i PATH=/usr/bin:/bin HOME="$home" "${run_as[@]}" dolvane-cli folder)"
[ "$got" = "$scripts" ] || fail "dolvane-cli folder says '$got', not '$scripts'"
got="$(env -i PATH=/usr/bin:/bin HOME="$home" XDG_DATA_HOME="$home/data" "${run_as[@]}" dolvane-cli folder)"
[ "$got" = "$home/data/dolvane/脚本" ] || fail "with XDG_DATA_HOME, dolvane-cli folder says '$got'"
[ -f "$home/data/dolvane/脚本/$(basename "$(ls resources/demo/*.jb | head -n 1)")" ] ||
  fail "no demos in the XDG_DATA_HOME folder"
env -i PATH=/usr/bin:/bin HOME="$home" "${run_as[@]}" dolvane-cli check "$(basename "$(ls resources/demo/*.jb | head -n 1)")" >/dev/null ||
  fail "dolvane-cli check does not find a demo of the script folder by its name"

echo "== apt-get remove"
DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y --purge dolvane >/dev/null
installed=""
[ ! -e /usr/bin/dolvane-cli ] || fail "dolvane-cli is still there after removal"
echo "test-package: all checks passed"
