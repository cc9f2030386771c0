#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest (its cross-compiling emulator). The output goes
# through files, not pipes: Wine's helper processes (services, explorer) can inherit a pipe and
# keep it open long after the program ended, and the reader would wait for them. The C runtime
# writes text-mode CR LF; the CR is dropped so test listings and logs read as on Linux. The exit
# status is the program's.
set -uo pipefail
export WINEDEBUG="${WINEDEBUG:--all}"
out="$(mktemp)"
err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
wine "$@" >"$out" 2>"$err" </dev/null
status=$?
sed 's/\r$//' "$out"
sed 's/\r$//' "$err" >&2
exit "$status"
