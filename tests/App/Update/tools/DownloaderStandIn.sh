#!/bin/sh
# Stand-in for the downloader: "<url> --output-document=<file>". Serves the URL's last path piece
# from a test folder, prints progress lines as the real one does, and exits with a scripted code.
#   STANDIN_SERVE_DIR   the folder the files are served from
#   STANDIN_FAIL_NAME   a name that fails: an empty file is left behind and the exit code is 8
#   STANDIN_LOG         a file that gets one line per run: the working folder and every argument
#   STANDIN_HANG        set: the download never ends (30 s, far past any test)
set -u
url=$1
target=${2#--output-document=}
if [ -n "${STANDIN_LOG:-}" ]; then
    printf 'cwd=%s' "$(pwd -P)" >>"$STANDIN_LOG"
    for arg in "$@"; do printf ' [%s]' "$arg" >>"$STANDIN_LOG"; done
    printf '\n' >>"$STANDIN_LOG"
fi
name=${url##*/}
if [ -n "${STANDIN_HANG:-}" ]; then
    printf 'Connecting...\r\n'
    sleep 30
fi
printf 'Resolving server... done.\r\n'
if [ "$name" = "${STANDIN_FAIL_NAME:-}" ] || [ ! -f "${STANDIN_SERVE_DIR:-/nonexistent}/$name" ]; then
    : >"$target"
    printf 'ERROR 404: Not Found.\r\n'
    exit 8
fi
printf '     0K .......... .......... .......... .......... .......... 50%% 1.00M 0s\r\n'
printf '    50K .......... .......... .......... .......... ......... 100%% 2.00M=0s\r\n'
cp "$STANDIN_SERVE_DIR/$name" "$target"
printf 'Saved.\n'
exit 0
