#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Safe to run twice; needs root (or sudo).
set -euo pipefail

packages=(
  cmake g++ ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev libqt6svg6
  libftdi1-dev libusb-1.0-0-dev libudev-dev
  libpng-dev zlib1g-dev libjpeg62-turbo-dev libgif-dev
  clang libclang-rt-14-dev
  xvfb xauth imagemagick
  libstb-dev
  dpkg-dev desktop-file-utils strace
  appstream man-db lintian
)

run() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: every package is already installed"
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
run apt-get update
run apt-get install -y --no-install-recommends "${missing[@]}"
