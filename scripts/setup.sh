#!/usr/bin/env bash
# Installs what the build needs from Debian's packages when it is missing:
# as root with apt-get, otherwise it prints the line to run and fails.
set -euo pipefail

packages=(cmake ninja-build g++ clang pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libpng-dev libdeflate-dev libtiff-dev libjpeg-dev libqpdf-dev libpoppler-cpp-dev fonts-dejavu-core
          poppler-utils pngcheck
          pybind11-dev python3-dev python3-numpy python3-pytest python3-dask python3-distributed
          "$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "setup: missing packages; run:"
  echo "  sudo apt-get install -y ${missing[*]}"
  exit 1
fi
