#!/usr/bin/env bash
# Installs what is missing and builds the Debian package
# quorvanta_<version>_<arch>.deb: a Release program in build/package,
# installed stripped into a staging folder and packed by dpkg-deb
# (packaging/build_deb.cmake).
# Usage: scripts/package.sh [output folder]   (default: the top of the checkout)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-.}")
bash scripts/install-deps.sh --package
cmake --preset package
cmake --build --preset package
mkdir -p "$out"
for deb in build/package/deb/*.deb; do
  cp "$deb" "$out/"
  echo "$out/$(basename "$deb")"
done
