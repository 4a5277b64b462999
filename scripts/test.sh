#!/usr/bin/env bash
# Sets up, builds the three presets and runs every test: the sanitizer suites (GUI included,
# on a virtual display), the release build with the benchmarks and the window's picture, and the
# Debian package (checked and run unpacked), and the fuzz targets over their seed corpora.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Each stage's wall time, so a slow CI shows where it went.
stage() {
    local name=$1 start=$SECONDS
    shift
    "$@"
    echo "== $name: $((SECONDS - start)) s (all so far: $SECONDS s)"
}

stage setup scripts/setup.sh

stage "asan build" scripts/build.sh asan
# One X server for the whole run: the GUI tests open real windows, each test process its own
# application on this display (a server per test would race under -j). It never resets: a server
# that resets as its last client leaves drops the connections that come meanwhile, and on a busy
# machine a test's next program comes just then and cannot open the display.
stage "asan tests" xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --preset asan -j "$jobs"

stage "release build" scripts/build.sh release
# The window of the demo module folder on its simulated box, as the README shows it.
stage picture xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" scripts/screenshot.sh
# The Debian package: lintian, then its program unpacked into a temporary root and run from there.
stage package scripts/package.sh

stage "fuzz build" scripts/build.sh fuzz
stage "fuzz corpora" ctest --preset fuzz -j "$jobs"
