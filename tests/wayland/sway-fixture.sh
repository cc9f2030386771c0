#!/bin/sh
# CTest fixture: starts a private headless sway for the Wayland tests and stops it again.
#   sway-fixture.sh start STATEFILE [OUTPUTS [TRANSFORM]]
#                                     writes wayland_display=, runtime_dir=, swaysock= and pid=
#   sway-fixture.sh stop STATEFILE    stops that compositor and removes its folder and STATEFILE
# Two outputs (unless OUTPUTS says 1) side by side: HEADLESS-1 1280x1024 at scale 1, HEADLESS-2 1280x1024 at scale 2
# (640x512 in the layout) to its right, turned or flipped by TRANSFORM (sway's output transform:
# normal, 90, flipped-270...). sway refuses to run as root: as root it runs as the
# unprivileged account dolvane-test, made here when it is missing; root still reaches its socket.
set -eu

if [ $# -lt 2 ] || [ $# -gt 4 ]; then
    echo "usage: $0 start|stop STATEFILE [OUTPUTS [TRANSFORM]]" >&2
    exit 2
fi
command=$1
state=$2
outputs=${3:-2}
transform=${4:-normal}
account=dolvane-test

. "$(dirname "$0")/../fixture-process.sh"

stop_compositor() {
    [ -f "$state" ] || return 0
    pid=$(sed -n 's/^pid=//p' "$state")
    dir=$(sed -n 's/^runtime_dir=//p' "$state")
    end_process "$pid"
    [ -n "$dir" ] && rm -rf "$dir"
    rm -f "$state"
}

case $command in
start)
    stop_compositor
    mkdir -p "$(dirname "$state")"
    dir=$(mktemp -d)
    chmod 755 "$dir"
    mkdir "$dir/runtime"
    cat >"$dir/config" <<CONFIG
output HEADLESS-1 resolution 1280x1024 position 0 0 scale 1
output HEADLESS-2 resolution 1280x1024 position 1280 0 scale 2 transform $transform
xwayland disable
default_border none
focus_follows_mouse no
CONFIG
    log="$dir/sway.log"
    set -- env -i PATH="$PATH" HOME="$dir" XDG_RUNTIME_DIR="$dir/runtime" \
        WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS="$outputs" WLR_LIBINPUT_NO_DEVICES=1 \
        WLR_RENDERER=pixman sway -c "$dir/config"
    if [ "$(id -u)" -eq 0 ]; then
        if ! id "$account" >/dev/null 2>&1; then
            useradd --system --no-create-home --shell /usr/sbin/nologin "$account"
        fi
        chown -R "$account" "$dir/runtime"
        set -- setpriv --reuid="$account" --regid="$account" --init-groups "$@"
    fi
    chmod 700 "$dir/runtime"
    # Detached from CTest's pipes, or CTest waits for the compositor to end before it goes on.
    "$@" </dev/null >"$log" 2>&1 &
    pid=$!
    # Up once both its sockets are there: the Wayland one and sway's own.
    sockets_made() {
        ls "$dir/runtime" 2>/dev/null | grep -q '^sway-ipc.*sock$' &&
            ls "$dir/runtime" | grep -q '^wayland-[0-9]*$'
    }
    if ! await_server sway "$pid" "$log" sockets_made; then
        rm -rf "$dir"
        exit 1
    fi
    socket=$(ls "$dir/runtime" | grep '^wayland-[0-9]*$' | head -n 1)
    swaysock="$dir/runtime/$(ls "$dir/runtime" | grep '^sway-ipc.*sock$' | head -n 1)"
    printf 'wayland_display=%s\nruntime_dir=%s\nswaysock=%s\npid=%s\n' \
        "$socket" "$dir/runtime" "$swaysock" "$pid" >"$state"
    echo "sway $dir/runtime/$socket (pid $pid)"
    ;;
stop)
    stop_compositor
    ;;
*)
    echo "usage: $0 start|stop STATEFILE [OUTPUTS [TRANSFORM]]" >&2
    exit 2
    ;;
esac
