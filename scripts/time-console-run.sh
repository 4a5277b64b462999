#!/usr/bin/env bash
# Times the whole console gang run (process start to exit) on a simulated K2XX box: erase,
# program and verify a 16 MiB SPI-flash file and a 40 KiB APROM file, with the required pauses
# skipped (as every simulated run does by default). Each round runs it once and, right after,
# flashrom's dummy programmer erasing, writing and verifying a 16 MiB image on an emulated
# W25Q128FV (a fresh erased chip each time), so both medians come from the same minutes of the
# machine. Then /Help, the shortest whole run, and the gang run with the pauses kept (KeepPauses=1).
# Needs the release build (scripts/build.sh release) and flashrom (scripts/setup.sh).
#   scripts/time-console-run.sh [ROUNDS]      (7 when not given)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-7}
program=build/release/ExeProject/Quadrix/Flashpress
[ -x "$program" ] || { echo "build the release preset first: scripts/build.sh release" >&2; exit 1; }
command -v flashrom >/dev/null || { echo "flashrom is missing: scripts/setup.sh installs it" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/module" "$work/sim"
# The console program alone: a console run needs nothing of the window module.
cp "$program" samples/Flashpress.ini samples/ChipProperty.cfg "$work/module/"
head -c 16777216 /dev/urandom >"$work/spiflash.bin"
head -c 40960 /dev/urandom >"$work/aprom.bin"
export FLASHPRESS_SIM="$work/sim" FLASHPRESS_RUNTIME_DIR="$work/run"

# The processor time (user + system) in microseconds of the script's finished children as the
# shell's `times` wrote it to a file (its second line). `times` runs in the script's own shell, so
# the two snapshots around a run take in that run only.
children_cpu() {
    awk 'NR == 2 { t = 0; for (i = 1; i <= 2; ++i) { split($i, p, "m"); t += p[1] * 60 + p[2] } printf "%d\n", t * 1000000 }' "$1"
}
# Runs a command with its output discarded and prints its wall time in seconds; a failed run
# ends the script, since its time would mean nothing. The clock is the shell's own, so no
# process of the measurement's own adds to the time. With CPU_FILE set, the run's processor time
# (seconds), which a busy machine changes less than the wall time, is appended to that file.
seconds() {
    local start end cpu
    times >"$work/times-before.txt"
    start=${EPOCHREALTIME/./}
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=${EPOCHREALTIME/./}
    times >"$work/times-after.txt"
    if [ -n "${CPU_FILE:-}" ]; then
        cpu=$(($(children_cpu "$work/times-after.txt") - $(children_cpu "$work/times-before.txt")))
        printf "%d.%06d\n" $((cpu / 1000000)) $((cpu % 1000000)) >>"$CPU_FILE"
    fi
    printf "%d.%06d\n" $(((end - start) / 1000000)) $(((end - start) % 1000000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
gang_run() {
    "$work/module/Flashpress" /Operation:epv /Device:K243S16 /APROMFile:"$work/aprom.bin" \
        /SPIFlashFile:"$work/spiflash.bin" /CFG0:FFFFFF7E /CFG1:0000C000
}
fresh_chip() { head -c 16777216 /dev/zero | tr '\0' '\377' >"$work/state.bin"; }
flashrom_run() { flashrom -p dummy:emulate=W25Q128FV,image="$work/state.bin" -w "$work/spiflash.bin"; }

sed "s/^KeepPauses=.*/KeepPauses=0/" samples/boxes.ini >"$work/sim/boxes.ini"
gang_run >/dev/null # the first run makes the box's state files
: >"$work/gang.txt"
: >"$work/flashrom.txt"
: >"$work/gang-cpu.txt"
: >"$work/flashrom-cpu.txt"
for ((round = 1; round <= rounds; ++round)); do
    CPU_FILE="$work/gang-cpu.txt" seconds gang_run >>"$work/gang.txt"
    fresh_chip
    CPU_FILE="$work/flashrom-cpu.txt" seconds flashrom_run >>"$work/flashrom.txt"
done
gang=$(median <"$work/gang.txt")
other=$(median <"$work/flashrom.txt")
echo "gang run, pauses skipped: median $gang s of $rounds ($(sort -n "$work/gang.txt" | tr '\n' ' '))"
echo "flashrom dummy, W25Q128FV: median $other s of $rounds ($(sort -n "$work/flashrom.txt" | tr '\n' ' '))"
echo "flashrom / gang run: $(awk -v a="$other" -v b="$gang" 'BEGIN { printf "%.1f", a / b }')x"
echo "processor time (user + system), median: gang run $(median <"$work/gang-cpu.txt") s," \
    "flashrom $(median <"$work/flashrom-cpu.txt") s"

: >"$work/help.txt"
: >"$work/help-cpu.txt"
for ((run = 1; run <= 50; ++run)); do
    CPU_FILE="$work/help-cpu.txt" seconds "$work/module/Flashpress" /Help >>"$work/help.txt"
done
echo "/Help: median $(median <"$work/help.txt") s of 50 (processor time $(median <"$work/help-cpu.txt") s)"

sed "s/^KeepPauses=.*/KeepPauses=1/" samples/boxes.ini >"$work/sim/boxes.ini"
: >"$work/kept.txt"
for ((run = 1; run <= 3; ++run)); do
    seconds gang_run >>"$work/kept.txt"
done
echo "gang run, pauses kept: median $(median <"$work/kept.txt") s of 3"
