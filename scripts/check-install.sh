#!/usr/bin/env bash
# Runs an installed Flashpress from where it was installed: scripts/check-install.sh PREFIX
# (PREFIX/bin/Flashpress, PREFIX/lib/flashpress). It checks the module folder, that neither the
# program nor its driver links the window's libraries, that /Help in the settings' writer mode 0
# answers without a message box, and that the README's writer-mode-1 example programs the
# simulated ICP box with the installed driver beside the program, without loading the toolkit.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(cd "${1:?installed prefix}" && pwd)
module="$prefix/lib/flashpress"
fail() { echo "check-install: $*" >&2; exit 1; }

for name in Flashpress FlashpressWindow.so Halcyd.so HalcydDialogs.so Tindle.so Vantry.so Hesperon.so Quillstand.so ChipProperty.cfg ChipSFR.cfg \
            ChipHw.cfg Vantry.cfg Flashpress.ini ZoLog.ini Diag/mUsbIce.ini Diag/ErrCodeStr.ini; do
    [ -e "$module/$name" ] || [ -L "$module/$name" ] || fail "$module/$name is missing"
done
# A console run loads none of the window's libraries: they come with the window modules alone.
for name in Flashpress Halcyd.so; do
    if ldd "$module/$name" | grep -E "libwx|libgtk" >&2; then
        fail "$module/$name links the window's libraries"
    fi
done
[ -L "$prefix/bin/Flashpress" ] || fail "$prefix/bin/Flashpress is no link"
[ "$(readlink -f "$prefix/bin/Flashpress")" = "$(readlink -f "$module/Flashpress")" ] ||
    fail "$prefix/bin/Flashpress does not lead to $module/Flashpress"
for name in lib/udev/rules.d/70-flashpress.rules share/applications/flashpress.desktop \
            share/icons/hicolor/scalable/apps/flashpress.svg; do
    [ -f "$prefix/$name" ] || fail "$prefix/$name is missing"
done

# The package's settings and log settings are links to /etc/flashpress: in an unpacked tree that
# is the tree's own etc folder, so each link is replaced by a copy of that file (the machine's
# /etc is never touched).
for settings in "$module/Flashpress.ini" "$module/ZoLog.ini"; do
    if [ -L "$settings" ]; then
        target=$(readlink "$settings")
        case "$target" in
        /*) [ -f "$prefix/..$target" ] || fail "$settings leads to $target, which the tree lacks"
            cp --remove-destination "$prefix/..$target" "$settings" ;;
        esac
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The runs' own files (settings profile, run-time folder, temporary folders) stay in the work folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset FLASHPRESS_SIM FLASHPRESS_RUNTIME_DIR

# No error or warning of the system (a message box prints its lines so in the console); the
# simulation's own warning aside.
expect_clean() {
    local output=$1 what=$2
    if grep -E "^(Error|Warning): " "$output" | grep -v "^Warning: .*FLASHPRESS_SIM\|^Warning: .*[Ss]imulat" >/dev/null; then
        cat "$output" >&2
        fail "$what printed an error or a warning"
    fi
}

out="$work/help.txt"
status=0
"$prefix/bin/Flashpress" /Help >"$out" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$out" >&2; fail "/Help exited $status"; }
grep -q "/Help" "$out" || grep -q "/Operation" "$out" || { cat "$out" >&2; fail "/Help listed no option"; }
expect_clean "$out" "/Help"

# Writer mode 1 on the simulated ICP box of samples/icp.
sed 's/^Mode=0/Mode=1/' "$module/Flashpress.ini" >"$work/Flashpress.ini"
cat "$work/Flashpress.ini" >"$module/Flashpress.ini"
mkdir -p "$work/sim"
cp "$source_dir/samples/icp/boxes.ini" "$work/sim/"
chmod 700 "$work/sim"
out="$work/icp.txt"
# The loader's report of each file it maps (LD_DEBUG=files, to a file of its own): the driver
# comes in, the toolkit does not.
if ! FLASHPRESS_SIM="$work/sim" LD_DEBUG=files LD_DEBUG_OUTPUT="$work/icp-loads" \
        "$prefix/bin/Flashpress" /Operation:epv /FlashFile:"$source_dir/samples/icp/K210L-tone.obj" >"$out" 2>&1; then
    cat "$out" >&2
    fail "the writer-mode-1 example failed"
fi
grep -qh "file=.*Halcyd.so" "$work"/icp-loads.* || fail "the writer-mode-1 example did not load the driver"
if grep -h "file=.*\(libwx\|libgtk\|HalcydDialogs\)" "$work"/icp-loads.* >&2; then
    fail "the writer-mode-1 example loaded the window's libraries"
fi
for text in "Can't find K210 ICE Library" "Load library fail."; do
    ! grep -qF "$text" "$out" || { cat "$out" >&2; fail "the writer-mode-1 example said \"$text\""; }
done
expect_clean "$out" "the writer-mode-1 example"
[ -s "$work/sim/state/ICP/aprom.bin" ] || fail "nothing reached the simulated ICP box's flash"

# An ordinary user cannot write the module folder: the example runs again with that folder
# read-only (for root too: a read-only bind mount in a mount namespace of its own, as root writes
# anywhere else), its log and its driver's log on and the interrupt file polled. Every file the
# run writes lands in the user's state folder, and the run still succeeds.
cp "$module/ZoLog.ini" "$work/ZoLog.ini"
printf '[Flashpress]\nLevel=5\nType=1\n[Halcyd]\nLevel=5\nType=1\n' >"$module/ZoLog.ini"
export XDG_STATE_HOME="$work/state"
rm -rf "$work/sim/state"
read_only=(sh -c 'chmod -R a-w "$0" && "$@"; status=$?; chmod -R u+w "$0"; exit $status' "$module")
if [ "$(id -u)" -eq 0 ]; then
    read_only=(unshare -m --propagation private sh -c
               'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"' "$module")
fi
out="$work/read-only.txt"
status=0
FLASHPRESS_SIM="$work/sim" "${read_only[@]}" "$prefix/bin/Flashpress" /Operation:epv \
    /FlashFile:"$source_dir/samples/icp/K210L-tone.obj" /EnableInterrupt >"$out" 2>&1 || status=$?
cp "$work/ZoLog.ini" "$module/ZoLog.ini"
if [ "$status" -ne 0 ] && grep -qE "^(unshare|mount): " "$out"; then
    echo "check-install: skipped the read-only module folder run: no private read-only mount here:" \
         "$(grep -E "^(unshare|mount): " "$out" | head -1)"
else
    [ "$status" -eq 0 ] || { cat "$out" >&2; fail "the example with a read-only module folder exited $status"; }
    expect_clean "$out" "the example with a read-only module folder"
    state="$XDG_STATE_HOME/flashpress"
    [ "$(stat -c %a "$state")" = 700 ] || fail "$state is not private"
    for name in Flashpress.log Halcyd.log; do
        [ -s "$state/$name" ] || { ls -la "$state" >&2; fail "no $name in $state"; }
        [ ! -e "$module/$name" ] || fail "$module/$name was written"
    done
    grep -q "^IsInterrupt=0" "$state/ZoInterrupt.ini" ||
        { cat "$out" >&2; fail "the interrupt file in $state was not reset"; }
    [ -s "$work/sim/state/ICP/aprom.bin" ] || fail "nothing reached the simulated ICP box's flash"
fi

# With no box attached the run says so and names the rules file as this install provides it. This
# is a run on the real device buses: a simulated one names its description instead, and this
# machine has no box.
out="$work/nobox.txt"
status=0
env -u FLASHPRESS_SIM "$prefix/bin/Flashpress" /SetReset:1 >"$out" 2>&1 || status=$?
rules="$(cd "$prefix" && pwd -P)/lib/udev/rules.d/70-flashpress.rules"
[ "$status" -eq 1 ] || { cat "$out" >&2; fail "the run with no box exited $status"; }
grep -qF "No box was found: check the cable, and that the udev rules file /etc/udev/rules.d/70-flashpress.rules (a copy of $rules) is installed" "$out" ||
    { cat "$out" >&2; fail "the run with no box did not name the installed rules file"; }
echo "check-install: $prefix runs from its installed place"
