#!/usr/bin/env bash
# Set-up, build, and the main job: list the plug-in's node types.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)"
build/bin/qxhost list
