#!/usr/bin/env bash
# Installs what is missing and builds the Debian package
# quorvanta_<version>_<arch>.deb: a Release program in build/package,
# installed stripped into a staging folder and packed by dpkg-deb
# (packaging/build_deb.cmake).
# Usage: scripts/package.sh [--build-dir DIR] [output folder]   (default: the top of the checkout)
#   --build-dir DIR  pack the program of that configured tree instead of the
#                    package preset's (the package test packs the tree it tests)
set -euo pipefail
cd "$(dirname "$0")/.."
build=""
if [[ "${1:-}" == --build-dir ]]; then
  build=$(realpath "$2")
  shift 2
fi
out=$(realpath -m "${1:-.}")
bash scripts/install-deps.sh --package
if [[ -z "$build" ]]; then
  cmake --preset package
  cmake --build --preset package
  build=build/package
else
  cmake --build "$build" --target deb
fi
mkdir -p "$out"
for deb in "$build"/deb/*.deb; do
  cp "$deb" "$out/"
  echo "$out/$(basename "$deb")"
done
