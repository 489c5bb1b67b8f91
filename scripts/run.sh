#!/usr/bin/env bash
# Set-up, the optimised build, and the main job: render every example scene into gallery/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target qxhost qxfunctions qx_editor
build-release/bin/qxhost gallery -o gallery
