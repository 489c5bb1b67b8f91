#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian 12 machine (as root, or through sudo).
# Safe to run again: packages already installed are left as they are.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev zlib1g-dev libpng-dev libopenexr-dev libnoise-dev libtiff-dev libgeotiff-dev
  gdal-bin openexr
  python3 python3-dev python3-numpy python3-pytest pybind11-dev
  python3-dask python3-distributed python3-zarr python3-psutil
  clang libclang-rt-14-dev
  libmpfr-dev python3-gmpy2
  libcpp-httplib-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${missing[@]}"
fi
