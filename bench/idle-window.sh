#!/usr/bin/env bash
# What the window costs while it does nothing: opens the program's window on each sample's
# simulated box, lets it settle, then measures over SECONDS (10 by default) the processor ticks the
# process spends (utime + stime of /proc/<pid>/stat; 100 ticks a second are one core) and how much
# the simulation's commands.log grows. The target is under 5 % of a core and under 100 KB of log.
# The driver Halcyd.so of the same build goes beside the program (DRIVER names another), as
# installed; without it the ICP sample's window waits on a "Can't find K210 ICE Library" notice.
# IMAGE_MIB=128 selects an image of that many MiB in the first file row and one of 40 KiB in the
# SPI flash row (remembered files of the window's profile, chosen in their boxes as a user chooses
# them, with xdotool at the places the window reports through FLASHPRESS_LAYOUT_REPORT), so that
# what watching the files costs shows.
# Needs a display (and xdotool with IMAGE_MIB):
#   xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bench/idle-window.sh PROGRAM [SECONDS]
set -euo pipefail
program=$(realpath "${1:?program}")
seconds=${2:-10}
# Start-up (a sanitizer build on a loaded machine takes seconds) is not idling.
settle=${SETTLE:-15}
image_mib=${IMAGE_MIB:-0}
driver=${DRIVER:-$(dirname "$program")/../../DllProject/Halcyd/Halcyd.so}
cd "$(dirname "$0")/.."
work=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

ticks() { # utime + stime: fields 14 and 15, counted after the parenthesised name
    local stat
    stat=$(cat "/proc/$1/stat")
    stat=${stat##*) }
    set -- $stat
    echo $((${12} + ${13}))
}

log_size() { stat -c %s "$1" 2>/dev/null || echo 0; }

# Chooses the remembered file of a row: a click into its box, Escape for the list that opens,
# Down for its entry; then the pointer leaves the window.
choose_remembered() {
    local box
    box=$(grep "^combo$2 " "$1" 2>/dev/null) || return 0 # a row the mode hides
    set -- $box
    xdotool mousemove $(($2 + $4 / 2)) $(($3 + $5 / 2)) click 1
    sleep 1
    xdotool key Escape
    sleep 0.5
    xdotool key Down
    sleep 0.5
    xdotool mousemove 1270 1010
}

hz=$(getconf CLK_TCK)
printf '%-6s %8s %10s %12s\n' sample ticks "% of core" "log bytes"
for sample in demo icp; do
    module=$work/$sample/module
    sim=$work/$sample/sim
    mkdir -p "$module" "$sim"
    source=samples
    [ "$sample" = icp ] && source=samples/icp
    cp "$program" "$(dirname "$program")/FlashpressWindow.so" "$module/"
    if [ -f "$driver" ]; then cp "$driver" "$module/Halcyd.so"; fi
    cp "$source/Flashpress.ini" "$source/ChipProperty.cfg" "$module/"
    cp "$source/boxes.ini" "$sim/"
    config=$work/$sample/config
    mkdir -p "$config/Flashpress"
    if [ "$image_mib" -gt 0 ]; then
        head -c "$((image_mib << 20))" /dev/urandom >"$work/$sample/image.bin"
        head -c 40960 /dev/urandom >"$work/$sample/small.bin"
        printf '[APROM_FILE]\r\nFILE0=%s\r\n[SPIFLASH_FILE]\r\nFILE0=%s\r\n' "$work/$sample/image.bin" \
            "$work/$sample/small.bin" >"$config/Flashpress/Flashpress.ini"
    fi
    report=$work/$sample/layout.txt
    XDG_CONFIG_HOME=$config FLASHPRESS_RUNTIME_DIR=$work/$sample/run FLASHPRESS_SIM=$sim \
        FLASHPRESS_LAYOUT_REPORT=$report "$module/$(basename "$program")" >"$work/$sample.out" 2>&1 &
    pid=$!
    sleep "$settle"
    if [ "$image_mib" -gt 0 ]; then
        choose_remembered "$report" 1
        choose_remembered "$report" 3
        sleep "$settle" # the watchers' first sums of the files
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the window on sample $sample ended early:" >&2
        cat "$work/$sample.out" >&2
        exit 1
    fi
    ticks0=$(ticks "$pid")
    log0=$(log_size "$sim/commands.log")
    sleep "$seconds"
    ticks1=$(ticks "$pid")
    log1=$(log_size "$sim/commands.log")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=
    spent=$((ticks1 - ticks0))
    percent=$(awk -v t="$spent" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.1f", 100 * t / hz / s }')
    printf '%-6s %8d %10s %12d\n' "$sample" "$spent" "$percent" $((log1 - log0))
done
