#!/usr/bin/env bash
# Sets up, builds the three presets and runs every test: the sanitizer suites (GUI included,
# on a virtual display), the release build with the benchmarks and the window's picture, and the
# Debian package (checked and run unpacked), and the fuzz targets over their seed corpora.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

scripts/build.sh asan
# One X server for the whole run: the GUI tests open real windows, each test process its own
# application on this display (a server per test would race under -j).
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset asan -j "$jobs"

scripts/build.sh release
# The window of the demo module folder on its simulated box, as the README shows it.
xvfb-run -a -s "-screen 0 1280x1024x24" scripts/screenshot.sh
# The Debian package: lintian, then its program unpacked into a temporary root and run from there.
scripts/package.sh

scripts/build.sh fuzz
ctest --preset fuzz -j "$jobs"
