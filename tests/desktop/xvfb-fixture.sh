#!/bin/sh
# CTest fixture: starts a private Xvfb for the desktop tests and stops it again.
#   xvfb-fixture.sh start STATEFILE   writes "display=:N" and "pid=P" to STATEFILE
#   xvfb-fixture.sh stop STATEFILE    stops that server and removes STATEFILE
# -noreset: without it the server resets when its last client leaves, and the keymap or atoms
# one test set are gone for the next. -displayfd: the server picks a free display.
set -eu

if [ $# -ne 2 ]; then
    echo "usage: $0 start|stop STATEFILE" >&2
    exit 2
fi
command=$1
state=$2

. "$(dirname "$0")/../fixture-process.sh"

stop_server() {
    [ -f "$state" ] || return 0
    end_process "$(sed -n 's/^pid=//p' "$state")"
    rm -f "$state" "$state.log"
}

case $command in
start)
    stop_server
    mkdir -p "$(dirname "$state")"
    numberfile=$(mktemp)
    log="$state.log"
    # Detached from CTest's pipes, or CTest waits for the server to end before it goes on.
    Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 +extension RECORD +extension XTEST \
        -nolisten tcp 3>"$numberfile" </dev/null >"$log" 2>&1 &
    pid=$!
    if ! await_server Xvfb "$pid" "$log" grep -q . "$numberfile"; then
        rm -f "$numberfile"
        exit 1
    fi
    number=$(head -n 1 "$numberfile")
    rm -f "$numberfile"
    printf 'display=:%s\npid=%s\n' "$number" "$pid" >"$state"
    echo "Xvfb :$number (pid $pid)"
    ;;
stop)
    stop_server
    ;;
*)
    echo "usage: $0 start|stop STATEFILE" >&2
    exit 2
    ;;
esac
