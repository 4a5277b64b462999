#!/bin/sh
# Stand-in for the unpacker: "x <archive> -o<folder> -p<password> -y". Checks the password and
# unpacks a tar archive into the folder.
#   STANDIN_UNPACK_EXIT  an exit code to end with instead of unpacking
#   STANDIN_LOG          a file that gets one line per run: the working folder and every argument
set -u
if [ -n "${STANDIN_LOG:-}" ]; then
    printf 'cwd=%s' "$(pwd -P)" >>"$STANDIN_LOG"
    for arg in "$@"; do printf ' [%s]' "$arg" >>"$STANDIN_LOG"; done
    printf '\n' >>"$STANDIN_LOG"
fi
[ "$1" = x ] || { printf 'Unknown command %s\n' "$1"; exit 7; }
archive=$2
folder=${3#-o}
[ "$4" = "-p730264" ] || { printf 'ERROR: Wrong password\n'; exit 2; }
[ "$5" = "-y" ] || { printf 'ERROR: no -y\n'; exit 7; }
if [ -n "${STANDIN_UNPACK_EXIT:-}" ]; then
    printf 'ERROR: Data Error\n'
    exit "$STANDIN_UNPACK_EXIT"
fi
printf 'Extracting archive: %s\n' "$archive"
tar -xf "$archive" -C "$folder" || exit 2
printf 'Everything is Ok\n'
exit 0
