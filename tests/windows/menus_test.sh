#!/bin/sh
# Runs the menu and tray tests with the display at 150 %, so that the sizes
# read are scaled ones: menus_test.sh TEST_PROGRAM. Run by on_desktop.sh.
set -eu
# Set on every run, since the prefix is kept.
"$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1 </dev/null
MENUS_DPI=144 "$WINE" "$1" </dev/null
