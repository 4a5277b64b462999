#!/bin/sh
# Stand-in for the outside console tools: prints a scripted scenario on standard output and
# exits with a scripted code, so the tool runners can be tried without the real programs.
#   STANDIN_SCENARIO  what to print (below; default "args")
#   STANDIN_EXIT      the exit code (default 0)
#   STANDIN_FD        for "fd": the descriptor number to look for
# Scenarios:
#   args       the working folder, then every argument, one "arg:<text>" line each (CRLF)
#   crlf       two CRLF lines
#   lf         two lines ending in a lone line feed
#   mixed      a lone-LF line, a CRLF line and a lone-LF line in one write
#   blank      a, an empty CRLF line, b
#   backspace  12%, four backspaces, 13%, four backspaces, Done and CRLF
#   nofinal    a CRLF line, then a last line without a line end
#   split      a CRLF line written in two parts with a pause between "\r" and "\n"
#   splitbs    a four-backspace run written in two parts with a pause in between
#   stderr     a line on standard output, one on standard error, one on standard output
#   many       300 numbered CRLF lines
#   silent     nothing
#   hang       a line naming the process it started, then waits (30 s, far past any test)
#   crash      a line, then the tool kills itself with SIGSEGV
#   fd         whether descriptor STANDIN_FD is open in the tool
set -u

pause() {
    sleep 0.3
}

case "${STANDIN_SCENARIO:-args}" in
args)
    printf 'cwd:%s\r\n' "$(pwd -P)"
    for arg in "$0" "$@"; do
        printf 'arg:%s\r\n' "$arg"
    done
    ;;
crlf) printf 'first\r\nsecond\r\n' ;;
lf) printf 'first\nsecond\n' ;;
mixed) printf 'one\ntwo\r\nthree\n' ;;
blank) printf 'a\r\n\r\nb\r\n' ;;
backspace) printf '12%%\b\b\b\b13%%\b\b\b\bDone\r\n' ;;
nofinal) printf 'first\r\nlast' ;;
split)
    printf 'first\r'
    pause
    printf '\nsecond\r\n'
    ;;
splitbs)
    printf '12%%\b\b'
    pause
    printf '\b\b13%%\r\n'
    ;;
stderr)
    printf 'out one\r\n'
    pause
    printf 'err two\r\n' >&2
    pause
    printf 'out three\r\n'
    ;;
many)
    i=1
    while [ "$i" -le 300 ]; do
        printf 'line %d\r\n' "$i"
        i=$((i + 1))
    done
    ;;
silent) ;;
hang)
    sleep 30 &
    printf 'started %s\r\n' "$!"
    wait
    ;;
crash)
    printf 'before the crash\r\n'
    kill -SEGV $$
    printf 'after the crash\r\n'
    ;;
fd)
    if [ -e "/proc/$$/fd/${STANDIN_FD:-200}" ]; then
        printf 'fd open\r\n'
    else
        printf 'fd closed\r\n'
    fi
    ;;
*)
    printf 'unknown scenario %s\r\n' "$STANDIN_SCENARIO" >&2
    exit 99
    ;;
esac
exit "${STANDIN_EXIT:-0}"
