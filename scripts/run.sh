#!/usr/bin/env bash
# Installs what is missing, builds quorvanta and runs it. Without a display
# (a bare server, CI) it runs under a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --target quorvanta
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  bash scripts/install-deps.sh --test >/dev/null
  exec xvfb-run -a ./build/default/shell/quorvanta
fi
exec ./build/default/shell/quorvanta
