#!/usr/bin/env bash
# The installed system on the emulator road: `cmake --install` into a prefix of the test's own, a
# module folder made only of what was installed there, the console's ICP run on the simulated
# emulator box of samples/icp, and the outside C host's download through that folder:
# tests/Install/emulator-road-test.sh BUILD_DIR C_HOST
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?build folder}
host=${2:?the outside C host}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "emulator-road-test: $*" >&2; exit 1; }
unset DESTDIR
cmake --install "$build" --prefix "$work/prefix" >"$work/install.txt"

# The module folder: the installed one's files and nothing else (links to /etc taken as the
# tree's own files), with the settings' writer mode 1.
module="$work/module"
cp -a "$work/prefix/lib/flashpress" "$module"
for settings in "$module"/*.ini; do
    if [ -L "$settings" ]; then
        target=$(readlink "$settings")
        case "$target" in /*) cp --remove-destination "$work/prefix/..$target" "$settings" ;; esac
    fi
done
sed -i 's/^Mode=0/Mode=1/' "$module/Flashpress.ini"
grep -q "^Mode=1" "$module/Flashpress.ini" || fail "the installed settings name no writer mode"

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset FLASHPRESS_RUNTIME_DIR

# The console's ICP run on the emulator box: the object reaches the chip through the emulator's
# own commands, and no command of the in-circuit programming box is sent to it.
mkdir -m 700 "$work/sim"
cp "$source_dir/samples/icp/ice-boxes.ini" "$work/sim/boxes.ini"
object="$source_dir/samples/icp/K210L-tone.obj"
out="$work/run.txt"
status=0
FLASHPRESS_SIM="$work/sim" "$module/Flashpress" /Operation:epv /FlashFile:"$object" >"$out" 2>&1 || status=$?
log="$work/sim/commands.log"
[ "$status" -eq 0 ] || { cat "$out" >&2; fail "the ICP run on the emulator box exited $status"; }
[ -f "$log" ] || fail "the box heard nothing"
# The 7th field of a disk line is the command code.
codes=$(awk '$2 == "disk" { print $6 }' "$log" | sort -u | tr '\n' ' ')
case " $codes " in *" cc "* | *" CC "*) ;; *) fail "no code-flash write reached the emulator box (codes: $codes)" ;; esac
for code in 74 e5 e6 e7 e8 e9 ea 41 42 44 45; do
    case " ${codes,,} " in *" $code "*) fail "the emulator box was sent the programming box's command 0x$code" ;; esac
done

# The outside host's download through a module folder of the installed files.
"$host" --installed "$module" || fail "the outside host's download through $module failed"
echo "emulator-road-test: the installed module folder takes the emulator road"
