#!/usr/bin/env bash
# Builds the Debian package from the release build (scripts/build.sh release first), checks it
# with lintian, unpacks it into a temporary root and runs the unpacked program from there.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
rm -f "$build"/flashpress_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/flashpress_*_amd64.deb)
echo "Package: $deb, $(stat -c %s "$deb") bytes"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The libraries the program opens at their first use, which no linker records.
for package in libhidapi-hidraw0 libusb-0.1-4 libudev1 zlib1g; do
    [[ ", $depends," == *", $package"[,\ ]* ]] || { echo "the package does not depend on $package" >&2; exit 1; }
done
# Errors fail the run; warnings and notes are shown.
lintian --fail-on error --tag-display-limit 0 "$deb"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
scripts/check-install.sh "$root/usr"
