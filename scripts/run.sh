#!/usr/bin/env bash
# Installs what is missing, builds quorvanta and runs it. Without a display (a
# bare server, CI, an ssh session) it says so and runs the program on a virtual
# X display (Xvfb, with openbox as the window manager) that no screen shows,
# writing a screenshot of it to build/run-screenshot.png every few seconds;
# Ctrl+C then stops the program, the window manager and the display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --target quorvanta
program=./build/default/shell/quorvanta
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$program"
fi

bash scripts/install-deps.sh --virtual-display >/dev/null
shot=$PWD/build/run-screenshot.png
every=5
say() { echo "run.sh: $*" >&2; }
say "no display here (DISPLAY and WAYLAND_DISPLAY are unset): quorvanta runs on a virtual X display" \
    "(Xvfb, 1600 x 1000, with openbox) that no screen shows."
say "a screenshot of it is written to $shot every $every s; Ctrl+C stops it."

session=$(mktemp -d -t quorvanta-run.XXXXXX)
xvfb='' wm='' app='' sleeper=''
clean_up() {
  # Ctrl+C reaches this script alone (the program, as a background job, ignores
  # it; the X server and the window manager are in sessions of their own), so
  # each is stopped here, in order: the program first, the display last.
  local pid
  for pid in "$sleeper" "$app" "$wm" "$xvfb"; do
    if [[ -n "$pid" ]]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$session"
}
trap clean_up EXIT
stopping=0
trap 'stopping=1' INT TERM HUP

# A cookie for any host and display number (family ffff, no number; the name
# is MIT-MAGIC-COOKIE-1 in hex), since Xvfb picks a free display itself and
# reports it on descriptor 3 once it accepts connections.
export XAUTHORITY=$session/Xauthority
: >"$XAUTHORITY"
echo "ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 $(mcookie)" | xauth -q -f "$XAUTHORITY" nmerge -
mkfifo "$session/display"
setsid Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -auth "$XAUTHORITY" \
  3>"$session/display" 2>"$session/xvfb.log" &
xvfb=$!
read -r number <"$session/display" || true
((stopping)) && exit 130
if [[ -z "${number:-}" ]]; then
  say "Xvfb did not start:"
  cat "$session/xvfb.log" >&2
  exit 1
fi
export DISPLAY=:$number

setsid openbox --sm-disable >"$session/openbox.log" 2>&1 &
wm=$!
"$program" &
app=$!

shots=0
while ((!stopping)) && kill -0 "$app" 2>/dev/null; do
  sleep "$every" &
  sleeper=$!
  wait "$sleeper" 2>/dev/null || true  # a trapped Ctrl+C ends the wait at once
  ((stopping)) && break
  if import -window root "png:$shot.part" 2>/dev/null && mv -f "$shot.part" "$shot"; then
    ((shots++ == 0)) && say "screenshot written: $shot"
  fi
done

if ((stopping)); then
  say "stopping quorvanta, openbox and Xvfb"
  exit 130
fi
status=0
wait "$app" || status=$?
app=''
say "quorvanta ended with status $status"
exit "$status"
