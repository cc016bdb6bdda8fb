#!/bin/sh
# Runs a Windows test on a virtual X display of its own: start it as
#   xvfb-run -a sh on_desktop.sh PREFIX COMMAND [ARGUMENT...]
# Wine picks its display driver when a prefix's wineserver starts, so the
# prefix here has a wineserver of its own for this test alone, started with
# the display and ended with the test. COMMAND runs with WINE naming the
# wine64 program and WORK a fresh folder that is removed afterwards.
set -eu
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINE=/usr/lib/wine/wine64
WORK=$(mktemp -d)
export WORK
finish() {
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    /usr/lib/wine/wineserver -w 2>/dev/null || true
    rm -rf "$WORK"
}
trap finish EXIT
# Wine's own services inherit the output of the program that starts them:
# started here, they hold none of the test's output open.
"$WINE" cmd.exe /c exit >/dev/null 2>&1 </dev/null
"$@"
