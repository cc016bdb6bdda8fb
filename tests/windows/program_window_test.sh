#!/bin/sh
# quorvanta.exe started as a user starts it, on a machine without the
# WebView2 runtime and with its display at 150 %: its main window is on the
# display with the caption, icon and client size of its entry (1280 x 800
# logical pixels, 1920 x 1200 on screen), the missing-runtime dialog follows (checked
# and answered by window_probe.exe through Win32), then the program ends with
# its fatal error. Run by on_desktop.sh.   program_window_test.sh PROGRAM PROBE
set -eu
program=$1
probe=$2
fault() {
    echo "FAULT: $*" >&2
    exit 1
}
# Polls a condition for up to a minute.
wait_until() {
    tries=600
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

# 144 dots per inch: 150 %. Set on every run, since the prefix is kept.
"$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1 </dev/null
"$WINE" "$program" >"$WORK/stdout" 2>"$WORK/stderr" </dev/null &
program_pid=$!

main_window() {
    window=$(xwininfo -root -tree | awk '/"Quorvanta": \("quorvanta.exe"/ { print $1; exit }')
    [ -n "$window" ]
}
wait_until main_window || fault "no X window titled Quorvanta"

# Caption and client size, as X11 sees Wine's window.
xprop -id "$window" WM_NAME _NET_WM_NAME >"$WORK/names"
grep -qx 'WM_NAME(STRING) = "Quorvanta"' "$WORK/names" || fault "WM_NAME: $(cat "$WORK/names")"
grep -qx '_NET_WM_NAME(UTF8_STRING) = "Quorvanta"' "$WORK/names" || fault "_NET_WM_NAME: $(cat "$WORK/names")"
size=$(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
[ "$size" = 1920x1200 ] || fault "the client area is $size, expected 1920x1200"

# The icon: the program's generated 32 x 32 pixels, as Wine hands them to X11.
expected_icon=$("$WINE" "$probe" icon </dev/null | tr -d '\r')
[ -n "$expected_icon" ] || fault "the probe printed no icon"
has_icon() {
    actual_icon=$(xprop -id "$window" -notype -f _NET_WM_ICON 32c _NET_WM_ICON)
    case "$actual_icon" in *"= $expected_icon"*) return 0 ;; esac
    return 1
}
wait_until has_icon || fault "_NET_WM_ICON is not the program's icon: $(echo "$actual_icon" | cut -c1-200)"

# The dialog, read and answered through Win32.
"$WINE" "$probe" dialog </dev/null >"$WORK/probe" 2>&1 || fault "window_probe dialog: $(cat "$WORK/probe")"

status=0
wait "$program_pid" || status=$?
[ "$status" = 101 ] || fault "exit status $status, expected 101; stderr: $(cat "$WORK/stderr")"
expected_report="casement: fatal error: Failed to setup app: Could not find the WebView2 Runtime."
# A Windows program's text-mode output ends its lines with CR LF.
[ "$(tr -d '\r' <"$WORK/stderr")" = "$expected_report" ] || fault "standard error: $(cat "$WORK/stderr")"
[ ! -s "$WORK/stdout" ] || fault "standard output: $(cat "$WORK/stdout")"
cat "$WORK/probe"
echo "main window, icon, dialog and status 101 as expected"
