#!/bin/sh
# Runs the opener's Windows test with a recording xdg-open first on PATH, so
# that what Wine hands to the desktop is seen and nothing is opened. Run by
# on_desktop.sh.   opener_test.sh TEST_PROGRAM
set -eu
mkdir -p "$WORK/bin"
cat >"$WORK/bin/xdg-open" <<'SCRIPT'
#!/bin/sh
printf '%s\n' "$*" >>"$OPENER_RECORD"
SCRIPT
chmod +x "$WORK/bin/xdg-open"
export OPENER_RECORD="$WORK/opened" PATH="$WORK/bin:$PATH"
"$WINE" "$1" </dev/null
