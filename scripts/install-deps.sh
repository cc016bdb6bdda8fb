#!/usr/bin/env bash
# Installs, from Debian's packages, everything quorvanta needs to build, run and test.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev libbrotli-dev libfmt-dev libasio-dev
  libpng-dev libjpeg62-turbo-dev libssl-dev libsystemd-dev libxcb1-dev libxcb-randr0-dev libgtk-3-dev
)
run_packages=(chromium xdg-utils)
# scripts/run.sh without a display: a virtual one, a window manager on it and
# screenshots of it.
virtual_display_packages=(xvfb xauth openbox imagemagick)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libx11-dev libxtst-dev openbox imagemagick dbus desktop-file-utils binutils-mingw-w64-x86-64 procps iproute2
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
)
fuzz_packages=(clang libclang-rt-14-dev)
package_packages=(dpkg-dev lintian)
# The Windows cross build: MinGW-w64, Wine for its tests, dpkg-dev for
# `apt-get source` (the brotli decoder, zlib, libpng and libjpeg-turbo are
# built from Debian's source packages)
# GoogleTest's sources for the target, and the .NET SDK's restore for the
# WebView2 SDK (dotnet must be on PATH).
windows_packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 dpkg-dev googletest xvfb xauth x11-utils)

want=("${build_packages[@]}" "${run_packages[@]}")
windows=0
for set in "$@"; do
  case "$set" in
    --test) want+=("${test_packages[@]}") ;;
    --virtual-display) want+=("${virtual_display_packages[@]}") ;;
    --fuzz) want+=("${fuzz_packages[@]}") ;;
    --package) want+=("${package_packages[@]}") ;;
    --windows) want+=("${windows_packages[@]}"); windows=1 ;;
    *) echo "usage: $0 [--test] [--virtual-display] [--fuzz] [--package] [--windows]" >&2; exit 2 ;;
  esac
done

sudo_cmd=(); [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
update_needed=0

# `apt-get source` needs source entries: they are added for the main archive
# (deb822 or one-line format, whichever is in use). Not for the security
# archive, whose sources the package mirror here does not serve.
if ((windows)) && ! grep -rqs '^\(Types:.*deb-src\|deb-src \)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    awk 'BEGIN { RS = ""; ORS = "\n\n" } !/security/' /etc/apt/sources.list.d/debian.sources |
      sed 's/^Types: deb$/Types: deb-src/' |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/quorvanta-deb-src.sources >/dev/null
  else
    sed -n '/security/!s/^deb /deb-src /p' /etc/apt/sources.list |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/quorvanta-deb-src.list >/dev/null
  fi
  update_needed=1
fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})) || ((update_needed)); then
  "${sudo_cmd[@]}" apt-get update -qq
fi
if ((${#missing[@]})); then
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if ((windows)) && ! command -v dotnet >/dev/null; then
  echo "note: the Windows build fetches the WebView2 SDK with the .NET SDK's restore, and dotnet is not installed" >&2
fi
