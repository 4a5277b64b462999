#!/usr/bin/env bash
# Opens the window of the demo module folder on the simulated box and saves a picture of it, the
# one the README shows (docs/flashpress-window.png, or the path given). Needs a display (run it
# under xvfb-run) and a built program (the release build unless another is given).
#   xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" scripts/screenshot.sh [PNG] [PROGRAM]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/flashpress-window.png}
program=${2:-build/release/ExeProject/Quadrix/Flashpress}
[ -x "$program" ] || { echo "build the program first: scripts/build.sh release" >&2; exit 1; }
: "${DISPLAY:?no display: run it under xvfb-run}"

scripts/demo-folder.sh "$program"
demo=$PWD/build/demo
work=$(mktemp -d)
program_pid=
cleanup() {
    # The program saves its profile as it closes: its folder goes once it has ended.
    [ -z "$program_pid" ] || { kill "$program_pid" 2>/dev/null; wait "$program_pid" 2>/dev/null; } || true
    rm -rf "$work"
}
trap cleanup EXIT
export FLASHPRESS_SIM="$demo/sim" FLASHPRESS_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
# The demo's sample images are remembered files of the rows, as after a first session; they are
# chosen in their boxes below, at the places the window reports.
export FLASHPRESS_LAYOUT_REPORT="$work/layout.txt"
mkdir -p "$work/config/Flashpress"
printf '[APROM_FILE]\r\nFILE0=%s\r\n[SPIFLASH_FILE]\r\nFILE0=%s\r\n' "$demo/aprom.bin" "$demo/spiflash.bin" \
    >"$work/config/Flashpress/Flashpress.ini"
"$demo/module/Flashpress" >"$work/output.log" 2>&1 &
program_pid=$!

# Polls (at most 60 s) until the command succeeds.
wait_for() {
    for _ in $(seq 600); do
        if "$@"; then return 0; fi
        kill -0 "$program_pid" 2>/dev/null || { cat "$work/output.log" >&2; return 1; }
        sleep 0.1
    done
    echo "timed out: $*" >&2
    return 1
}
window=
find_window() { window=$(xdotool search --onlyvisible --name "^Flashpress - V" 2>/dev/null | head -1); [ -n "$window" ]; }
wait_for find_window
# The page has checked its box (identity command 0x22 in the command log) and shows it.
wait_for grep -qs " 06 22 " "$demo/sim/commands.log"
wait_for test -s "$FLASHPRESS_LAYOUT_REPORT"
sleep 2 # the chip page takes the focus once the check has ended
# A row's remembered file chosen as a user chooses it: a click into its box, Escape for the list
# that opens, Down for its entry.
for row in 1 3; do
    set -- $(grep "^combo$row " "$FLASHPRESS_LAYOUT_REPORT")
    xdotool mousemove $(($2 + $4 / 2)) $(($3 + $5 / 2)) click 1
    sleep 1
    xdotool key Escape
    sleep 0.5
    xdotool key Down
    sleep 0.5
done
xdotool mousemove 1270 1010
sleep 3

mkdir -p "$(dirname "$out")"
xwd -silent -id "$window" | xwdtopnm 2>/dev/null | pnmtopng >"$out"
[ -s "$out" ] || { echo "no picture written to $out" >&2; exit 1; }
echo "The window: $out ($(stat -c %s "$out") bytes)"
