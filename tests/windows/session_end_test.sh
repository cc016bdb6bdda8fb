#!/bin/sh
# quorvanta.exe started as a user starts it, on a machine without the
# WebView2 runtime: while its missing-runtime dialog is up, window_probe.exe
# tells its main window that the session ends (WM_QUERYENDSESSION, then
# WM_ENDSESSION), as Windows does at log-off. The program agrees and ends at
# once, cleanly: status 0 and no output, where the dialog would have led to
# its fatal error. Run by on_desktop.sh.   session_end_test.sh PROGRAM PROBE
set -eu
program=$1
probe=$2
fault() {
    echo "FAULT: $*" >&2
    exit 1
}
"$WINE" "$program" >"$WORK/stdout" 2>"$WORK/stderr" </dev/null &
program_pid=$!
"$WINE" "$probe" end-session </dev/null >"$WORK/probe" 2>&1 || fault "window_probe end-session: $(cat "$WORK/probe")"
# Polls a condition for up to a minute.
wait_until() {
    tries=600
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}
program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }
if ! wait_until program_ended; then
    kill "$program_pid" 2>/dev/null || true
    fault "the program still runs a minute after the session's end"
fi
status=0
wait "$program_pid" || status=$?
[ "$status" = 0 ] || fault "exit status $status, expected 0; stderr: $(cat "$WORK/stderr")"
[ ! -s "$WORK/stderr" ] || fault "standard error: $(cat "$WORK/stderr")"
[ ! -s "$WORK/stdout" ] || fault "standard output: $(cat "$WORK/stdout")"
echo "the session's end was agreed to and the program ended with status 0"
