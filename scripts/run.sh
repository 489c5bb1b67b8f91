#!/usr/bin/env bash
# Set-up, build, and the main job: render every example scene into gallery/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)"
build/bin/qxhost gallery -o gallery
