#!/usr/bin/env bash
# Times the whole console gang run (process start to exit) on a simulated K2XX box: erase,
# program and verify a 16 MiB SPI-flash file and a 40 KiB APROM file, five runs each with the
# required pauses skipped (as every simulated run does by default) and kept (KeepPauses=1).
# Needs the release build (scripts/build.sh release).
set -euo pipefail
cd "$(dirname "$0")/.."
program=build/release/ExeProject/Quadrix/Flashpress
[ -x "$program" ] || { echo "build the release preset first: scripts/build.sh release" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/module" "$work/sim"
cp "$program" samples/Flashpress.ini samples/ChipProperty.cfg "$work/module/"
head -c 16777216 /dev/urandom >"$work/spiflash.bin"
head -c 40960 /dev/urandom >"$work/aprom.bin"
export FLASHPRESS_SIM="$work/sim" FLASHPRESS_RUNTIME_DIR="$work/run"
TIMEFORMAT="%R s"
for pauses in 0 1; do
    sed "s/^KeepPauses=.*/KeepPauses=$pauses/" samples/boxes.ini >"$work/sim/boxes.ini"
    echo "KeepPauses=$pauses:"
    for run in 1 2 3 4 5; do
        time "$work/module/Flashpress" /Operation:epv /Device:K243S16 /APROMFile:"$work/aprom.bin" \
            /SPIFlashFile:"$work/spiflash.bin" /CFG0:FFFFFF7E /CFG1:0000C000 >/dev/null
    done
done
