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

# True while `pid` runs; a zombie (ended, not yet reaped by whoever adopted it) has ended.
running() {
    kill -0 "$1" 2>/dev/null || return 1
    [ -r "/proc/$1/stat" ] || return 0
    # Its own name: shell functions share their caller's variables, and `state` is the file.
    process_state=$(sed 's/^.*) //' "/proc/$1/stat" | cut -d' ' -f1)
    [ "$process_state" != Z ]
}

stop_server() {
    [ -f "$state" ] || return 0
    pid=$(sed -n 's/^pid=//p' "$state")
    if [ -n "$pid" ] && running "$pid"; then
        kill "$pid" 2>/dev/null || true
        # Not our child any more: poll for its end, then insist.
        i=0
        while running "$pid" && [ $i -lt 50 ]; do
            sleep 0.1
            i=$((i + 1))
        done
        if running "$pid"; then
            kill -9 "$pid" 2>/dev/null || true
        fi
    fi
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
    i=0
    while ! grep -q . "$numberfile" 2>/dev/null; do
        if ! kill -0 "$pid" 2>/dev/null || [ $i -ge 200 ]; then
            echo "Xvfb did not start; its log ($log):" >&2
            cat "$log" >&2 || true
            kill "$pid" 2>/dev/null || true
            rm -f "$numberfile"
            exit 1
        fi
        sleep 0.05
        i=$((i + 1))
    done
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
