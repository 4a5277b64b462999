#!/usr/bin/env bash
# `cmake --install BUILD --prefix DIR` writes nothing outside DIR, and the program installed there
# runs from its place: tests/Install/install-test.sh BUILD_DIR
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?build folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
unset DESTDIR
cmake --install "$build" --prefix "$prefix" >"$work/install.txt"
# Every file the install wrote, as its manifest lists them and as it says.
while read -r file; do
    case "$file" in "$prefix"/*) ;; *) echo "installed outside $prefix: $file" >&2; exit 1 ;; esac
done <"$build/install_manifest.txt"
grep -E "^-- (Installing|Up-to-date): " "$work/install.txt" | sed -E 's/^-- [A-Za-z-]+: //; s/ -> .*//' |
    while read -r file; do
        case "$file" in "$prefix"/*) ;; *) echo "installed outside $prefix: $file" >&2; exit 1 ;; esac
    done
# The manual page, compressed, where man looks under the prefix.
[ -n "$(gzip -dc "$prefix/share/man/man1/Flashpress.1.gz" | head -c 1)" ] ||
    { echo "no manual page in $prefix/share/man/man1" >&2; exit 1; }
"$source_dir/scripts/check-install.sh" "$prefix"
