#!/bin/sh
# Runs Windows programs of the cross build under Debian's wine64, in a Wine
# prefix of the build folder, quietly.
#   wine-run.sh PREFIX PROGRAM [ARGUMENT...]   runs one program, with its exit status
#   wine-run.sh PREFIX --start                 makes the prefix if needed and keeps one
#                                              wineserver up, so each program starts fast
#   wine-run.sh PREFIX --stop                  ends that wineserver
#   wine-run.sh PREFIX --make                  makes the prefix if needed and waits until
#                                              its wineserver has ended (tests that start
#                                              one of their own with a display use it)
set -eu
prefix=$1
shift
wine_dir=/usr/lib/wine  # Debian's wine64 keeps its programs here, off PATH
# No .NET or HTML engine of Wine's own: their installers would ask to download.
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case "$1" in
--start)
    mkdir -p "$prefix"
    # Persistent until --stop; fails harmlessly when one is already up.
    "$wine_dir/wineserver" -p 2>/dev/null || true
    if [ -f "$prefix/system.reg" ]; then
        # Wine's own services start with the first program and inherit its
        # output: started here, they hold no test's output open.
        "$wine_dir/wine64" cmd.exe /c exit >/dev/null 2>&1 </dev/null
    else
        "$wine_dir/wine64" wineboot --init >/dev/null 2>&1 </dev/null
    fi
    exit 0
    ;;
--make)
    if [ ! -f "$prefix/system.reg" ]; then
        mkdir -p "$prefix"
        "$wine_dir/wine64" wineboot --init >/dev/null 2>&1 </dev/null
    fi
    "$wine_dir/wineserver" -w 2>/dev/null || true
    exit 0
    ;;
--stop)
    "$wine_dir/wineserver" -k 2>/dev/null || true
    exit 0
    ;;
esac
exec "$wine_dir/wine64" "$@"
