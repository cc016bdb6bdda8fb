#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test --package
cmake --preset default
cmake --build --preset default
ctest --preset default "$@"
