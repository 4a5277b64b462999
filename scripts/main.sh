#!/usr/bin/env bash
# Sets up, builds the release preset and runs the main job: the console gang run of writer mode 0
# erases, programs and verifies a chip on a simulated K2XX gang box, then shows what landed in the
# box's flash. Everything it makes is in build/demo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release

demo=build/demo
scripts/demo-folder.sh build/release/ExeProject/Quadrix/Flashpress

export FLASHPRESS_SIM="$PWD/$demo/sim"
set -x
"$demo/module/Flashpress" /Operation:epv /Device:K243S16 /APROMFile:"$demo/aprom.bin" \
    /SPIFlashFile:"$demo/spiflash.bin" /CFG0:FFFFFF7E /CFG1:0000C000
{ set +x; } 2>/dev/null

echo
echo "The SPI flash of the simulated box (sim/state/K2XX/flash1.bin) against the file:"
od -A x -t x1 -N 32 "$demo/sim/state/K2XX/flash1.bin"
od -A x -t x1 -N 32 "$demo/spiflash.bin"
cmp -n 1048576 "$demo/spiflash.bin" "$demo/sim/state/K2XX/flash1.bin" && echo "1 MiB of SPI flash landed as written."
echo "The chip image the box keeps (sim/state/K2XX/flash2.bin), first bytes:"
od -A x -t x1 -N 64 "$demo/sim/state/K2XX/flash2.bin"
