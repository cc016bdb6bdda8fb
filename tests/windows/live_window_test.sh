#!/bin/sh
# Runs the live-window test with the display at 125 %, a scale no other test
# sets, so that the scales read are the display's and not a default. Run by
# on_desktop.sh.   live_window_test.sh TEST_PROGRAM
set -eu
# Set on every run, since the prefix is kept.
"$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 120 /f >/dev/null 2>&1 </dev/null
LIVE_WINDOW_DPI=120 "$WINE" "$1" </dev/null
