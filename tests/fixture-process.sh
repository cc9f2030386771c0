# Shell functions of the CTest fixtures that start a server for the tests (sourced).

# True while `pid` runs; a zombie (ended, not yet reaped by whoever adopted it) has ended.
running() {
    kill -0 "$1" 2>/dev/null || return 1
    [ -r "/proc/$1/stat" ] || return 0
    # Its own name: shell functions share their caller's variables.
    process_state=$(sed 's/^.*) //' "/proc/$1/stat" | cut -d' ' -f1)
    [ "$process_state" != Z ]
}

# Ends the server `pid`: asks, polls for its end (it is not the caller's child any more), then
# insists.
end_process() {
    if [ -n "$1" ] && running "$1"; then
        kill "$1" 2>/dev/null || true
        i=0
        while running "$1" && [ $i -lt 50 ]; do
            sleep 0.1
            i=$((i + 1))
        done
        if running "$1"; then
            kill -9 "$1" 2>/dev/null || true
        fi
    fi
}

# Waits up to 10 s for `command...` to succeed while the server `pid` that logs to `log` runs.
# When it ended or the time ran out, prints the log, ends the server and fails.
#   await_server NAME PID LOG COMMAND...
await_server() {
    server_name=$1
    server_pid=$2
    server_log=$3
    shift 3
    i=0
    while ! "$@"; do
        if ! kill -0 "$server_pid" 2>/dev/null || [ $i -ge 200 ]; then
            echo "$server_name did not start; its log ($server_log):" >&2
            cat "$server_log" >&2 || true
            kill "$server_pid" 2>/dev/null || true
            return 1
        fi
        sleep 0.05
        i=$((i + 1))
    done
}
