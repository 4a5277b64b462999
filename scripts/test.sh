#!/usr/bin/env bash
# Sets up, builds the three presets and runs every test: the sanitizer suites, the release
# build with the benchmarks, and the fuzz targets over their seed corpora.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

scripts/build.sh asan
ctest --preset asan -j "$jobs"

scripts/build.sh release

scripts/build.sh fuzz
ctest --preset fuzz -j "$jobs"
