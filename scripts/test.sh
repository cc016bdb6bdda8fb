#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; then the
# Windows cross build and its unit tests under Wine, where the machine can
# make it (MinGW-w64 and Wine from Debian, the .NET SDK for the WebView2 SDK).
# A warning in our own code fails the build (QUORVANTA_WERROR).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test --package --windows
cmake --preset default -DQUORVANTA_WERROR=ON
cmake --build --preset default
ctest --preset default "$@"

if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v dotnet >/dev/null; then
    # The generator runs on this machine: the default build above has it, so
    # the Windows build uses it from there.
    cmake --preset windows -DQUORVANTA_HOST_TOOLS_DIR=build/default -DQUORVANTA_WERROR=ON
    cmake --build --preset windows
    ctest --preset windows "$@"
else
    echo "note: the Windows build was skipped: it needs MinGW-w64 and the .NET SDK (dotnet)" >&2
fi
