#!/usr/bin/env bash
# Sets up, builds the release preset and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release
echo "Built the libraries and benchmarks in build/release. The program Flashpress is not built yet."
