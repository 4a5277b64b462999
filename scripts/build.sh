#!/usr/bin/env bash
# Configures and builds one CMake preset: scripts/build.sh asan|release|fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:?preset}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
