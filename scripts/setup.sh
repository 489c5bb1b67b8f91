#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian 12 machine (as root, or through sudo).
# Safe to run again: packages already installed are left as they are.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libhwy-dev
  nlohmann-json3-dev zlib1g-dev libdeflate-dev libpng-dev libopenexr-dev libnoise-dev libtiff-dev libgdal-dev libtinygltf-dev assimp-utils
  gdal-bin python3-gdal python3-rasterio openexr lintian
  python3 python3-dev python3-numpy python3-pytest pybind11-dev python3-setuptools python3-venv
  python3-pip patchelf
  python3-dask python3-distributed python3-zarr python3-psutil python3-xarray python3-rioxarray
  clang libclang-rt-14-dev
  libmpfr-dev libgmp-dev python3-gmpy2
  libcpp-httplib-dev
  chromium chromium-driver python3-selenium python3-pil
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

# The editor's page is built with Node.js and npm (its packages pinned by
# qxhost/web/package-lock.json); the machines, CI's among them, have them already, so this
# only checks.
if ! command -v npm >/dev/null 2>&1; then
  echo "setup: npm not found: install Node.js 20 or later with npm, or configure with" \
    "-DQX_BUILD_EDITOR=OFF to build without the editor" >&2
  exit 1
fi
