#!/usr/bin/env bash
# Installs every Debian package the project needs to build and test: scripts/setup.sh
# With --fuzz also the compiler of the fuzz targets (scripts/fuzz.sh asks for it), which the
# build and the tests never use. Safe to run again: packages already present are not fetched,
# and the package lists are refreshed only when something is missing.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  locales
  # The dialogs: Qt 6 Widgets (with its offscreen platform for tests and screenshots) and a
  # Japanese font so that their texts render.
  qt6-base-dev fonts-ipafont-gothic
  srecord  # the download tool's tests make their firmware images with srec_cat
)

if [ "${1:-}" = "--fuzz" ]; then packages+=(clang libclang-rt-14-dev); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
