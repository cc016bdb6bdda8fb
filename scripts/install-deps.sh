#!/usr/bin/env bash
# Installs, from Debian's packages, everything quorvanta needs to build, run and test.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev libbrotli-dev libfmt-dev libasio-dev
  libpng-dev libssl-dev libsystemd-dev libxcb1-dev
)
run_packages=(chromium xdg-utils)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libx11-dev openbox imagemagick dbus desktop-file-utils binutils-mingw-w64-x86-64 procps iproute2
)
fuzz_packages=(clang libclang-rt-14-dev)
package_packages=(dpkg-dev lintian)

want=("${build_packages[@]}" "${run_packages[@]}")
for set in "$@"; do
  case "$set" in
    --test) want+=("${test_packages[@]}") ;;
    --fuzz) want+=("${fuzz_packages[@]}") ;;
    --package) want+=("${package_packages[@]}") ;;
    *) echo "usage: $0 [--test] [--fuzz] [--package]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=(); [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
