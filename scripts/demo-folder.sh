#!/usr/bin/env bash
# Makes the demo folders in build/demo from a built program: a module folder as installed (the
# program and its window module, with samples/Flashpress.ini and samples/ChipProperty.cfg beside
# them), a simulation folder with one K2XX gang box (samples/boxes.ini; its flash images appear
# under sim/state/K2XX/) and two sample images (40 KiB of APROM, 1 MiB of SPI flash).
#   scripts/demo-folder.sh PROGRAM
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:?program}
demo=build/demo
rm -rf "$demo"
mkdir -p "$demo/module" "$demo/sim"
cp "$program" "$demo/module/"
# The window module, which a window run loads from the program's folder.
window=$(dirname "$program")/FlashpressWindow.so
[ ! -f "$window" ] || cp "$window" "$demo/module/"
cp samples/Flashpress.ini samples/ChipProperty.cfg "$demo/module/"
cp samples/boxes.ini "$demo/sim/"
head -c 40960 /dev/urandom >"$demo/aprom.bin"
head -c 1048576 /dev/urandom >"$demo/spiflash.bin"
