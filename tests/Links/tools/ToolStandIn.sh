#!/bin/sh
# Stand-in for the maker's console tools. Installed under a tool's name it plays that tool:
#   ZoLink.exe   the adapter tool:        -l, -p, -e APROM, -w APROM <file>, -v APROM <file>
#   Traskel.exe  the USB programming tool: /Console /Device:<id> [/ObjBinFile:<file> /Option:<o> /Auto]
#   Pellock.exe  the OTP tool:            /DeviceOption:c /INFO; /OTPOption:<o> [/ObjBinFile:<f>] /OTP;
#                                         /SPIOption:<o> /ObjBinFile:<f> [/OutputPath:<folder>] /SPI
# Every run is logged, then the scenario is played and the tool exits with the scripted code.
#
# Environment (all optional):
#   STANDIN_LOG       file the run is appended to (default: the tool's own path + ".log"):
#                     "run:<tool name>", "pid:<pid>", "cwd:<folder>", one "arg:<text>" per argument,
#                     "child:<pid>" for a process the hang scenario starts, then "end"
#   STANDIN_SCENARIO  ok (default)  what the tool prints for its command line on success
#                     fail          the tool's own way of failing (ZoLink/Traskel: an error line;
#                                   Pellock: a "(X)" line), exit code 1
#                     crash         the ok output, then the tool kills itself with SIGSEGV
#                     hang          one line, then it waits (30 s, far past any test) with a child
#                     stubborn      as hang, but deaf to SIGTERM, and so is its child; a SIGTERM
#                                   is logged ("term") as it comes
#                     deep          as stubborn, but its child heads a line of STANDIN_DEPTH
#                                   (default 200) processes, each the parent of the next, all
#                                   deaf to SIGTERM; "child:" is logged once the last one runs
#                     closed        one line, then it closes its output and sleeps 30 s
#                     session       as hang, its child in a session of its own with the output
#                     sessionleft   a child in a session of its own with the output, then the
#                                   tool ends at once
#                     silent        nothing at all
#                     raw           the bytes of the file STANDIN_OUTPUT, as they are
#   STANDIN_EXIT      the exit code (default 0, 1 for fail)
#   STANDIN_ADAPTERS  ZoLink -l: the number of adapters found (default 1)
#   STANDIN_CHIP      ZoLink -p: the chip line (default " K243XX30")
#                     Pellock /INFO: the chip (default "KVD0501"; "(None)" for none)
#   STANDIN_DEVICE    Traskel: the device id of the attached writer (default: any id is found)
#   STANDIN_IMAGES    Pellock /SPI with /OutputPath: the number of images listed (default 2)
#   STANDIN_MISSING   ... the index of a listed image that is not written (default none)
#   STANDIN_FILECOUNT ... the FileCount written to the list (default: the number of images)
#   STANDIN_LINK      ... a symbolic link "outside" to this path is made in the output folder
#                     The output folder also gets OTPData.bin: "OTP data of <object file>\n".
set -u

tool=$(basename "$0")
log=${STANDIN_LOG:-$0.log}
scenario=${STANDIN_SCENARIO:-ok}

{
    printf 'run:%s\n' "$tool"
    printf 'pid:%s\n' "$$"
    printf 'cwd:%s\n' "$(pwd -P)"
    for arg in "$@"; do
        printf 'arg:%s\n' "$arg"
    done
} >>"$log"

# The value of the first argument /<name>:<value>, or nothing.
option() {
    for arg in "$@"; do
        case "$arg" in
        "/$option_name:"*)
            printf '%s' "${arg#/"$option_name":}"
            return
            ;;
        esac
    done
}

value_of() {
    option_name=$1
    shift
    option "$@"
}

has_arg() {
    wanted=$1
    shift
    for arg in "$@"; do
        if [ "$arg" = "$wanted" ]; then
            return 0
        fi
    done
    return 1
}

# ---- ZoLink.exe: lines end in CRLF; progress is redrawn in place with four backspaces and
# decorated with "*"; the write run ends its lines with a lone LF; the verify run has no final
# line end.
zolink_ok() {
    case "${1:-}" in
    -l)
        printf 'ZoLink command tool V1.02\r\n'
        printf 'Find ZoLink amount = %s\r\n' "${STANDIN_ADAPTERS:-1}"
        ;;
    -p)
        printf 'Probe chip\r\n'
        printf '%s\r\n' "${STANDIN_CHIP- K243XX30}"
        ;;
    -e)
        printf 'Start erase APROM\r\n'
        printf '**  0%%\b\b\b\b** 50%%\b\b\b\b**100%%\r\n'
        printf 'Erase APROM finish\r\n'
        ;;
    -w)
        printf 'Start write APROM\n'
        printf ' 25%%\n 75%%\n100%%\n'
        printf 'Write APROM finish\n'
        ;;
    -v)
        printf 'Start read APROM\r\n'
        printf ' 40%%\b\b\b\b100%%\r\n'
        printf 'Verify APROM data success'
        ;;
    *)
        printf 'Usage: ZoLink.exe -l | -p | -e APROM | -w APROM file | -v APROM file\r\n'
        ;;
    esac
}

zolink_fail() {
    case "${1:-}" in
    -l) printf 'Find ZoLink amount = 0\r\n' ;;
    -p) printf 'Chip not found\r\n' ;;
    *)
        printf 'Start erase APROM\r\n'
        printf ' 30%%\r\n'
        printf 'APROM operation fail\r\n'
        ;;
    esac
}

# ---- Traskel.exe: "Information:", "Progress:", "Warning:" and "Error:" lines.
traskel_ok() {
    device=$(value_of Device "$@")
    if [ -n "${STANDIN_DEVICE:-}" ] && [ "$device" != "$STANDIN_DEVICE" ]; then
        printf 'Error: USB Writer device %s not found.\r\n' "$device"
        return
    fi
    printf 'Information: USB Writer device found. %s\r\n' "$device"
    printf 'Information: Chip found. KVG1230\r\n'
    if has_arg /Auto "$@"; then
        printf 'Information: Erasing...\r\n'
        printf 'Progress: 50\r\nProgress: 100\r\n'
        printf 'Information: Blank checking...\r\n'
        printf 'Progress: 100\r\n'
        printf 'Information: Programming...\r\n'
        printf 'Progress: 10\r\nProgress: 60\r\nProgress: 100\r\n'
        printf 'Information: Verifying...\r\n'
        printf 'Progress: 100\r\n'
        printf 'Information: Ready...\r\n'
    fi
}

traskel_fail() {
    printf 'Information: USB Writer device found. %s\r\n' "$(value_of Device "$@")"
    printf 'Information: Programming...\r\n'
    printf 'Progress: 40\r\n'
    printf 'Warning: Retry programming\r\n'
    printf 'Error: Programming failed at 0x00001000\r\n'
}

# ---- Pellock.exe: tagged lines and a final "(O)" or "(X)" line.
pellock_images() {
    output=$1
    shift
    count=${STANDIN_IMAGES:-2}
    ini="$output/QuadrelInfo.ini"
    printf 'OTP data of %s\n' "$(value_of ObjBinFile "$@")" >"$output/OTPData.bin"
    printf '[FileInfo]\r\nFileCount=%s\r\n' "${STANDIN_FILECOUNT:-$count}" >"$ini"
    i=0
    while [ "$i" -lt "$count" ]; do
        image="$output/spi_$i.bin"
        if [ "$i" != "${STANDIN_MISSING:-}" ]; then
            printf 'image %s\n' "$i" >"$image"
        fi
        printf 'File%s=%s\r\nFile%sStartAddr=0x%X\r\n' "$i" "$image" "$i" $((i * 65536)) >>"$ini"
        printf '[SPI] Image %s: %s\r\n' "$i" "$image"
        i=$((i + 1))
    done
    if [ -n "${STANDIN_LINK:-}" ]; then
        ln -s "$STANDIN_LINK" "$output/outside"
    fi
}

pellock_ok() {
    if has_arg /INFO "$@"; then
        printf '[DEVICE] Dongle: Connect\r\n'
        printf '[DEVICE] Version:2.01.003\r\n'
        printf '[DEVICE] OfflineLock: 7\r\n'
        printf '[DEVICE] Chip: %s\r\n' "${STANDIN_CHIP:-KVD0501}"
    elif has_arg /OTP "$@"; then
        for phase in 'Blank Check' Program Verify Lock; do
            printf '[OTP] %s: Start\r\n' "$phase"
            if [ "$phase" != Lock ]; then
                printf '[OTP] PERCENT: 50\r\n[OTP] PERCENT: 100\r\n'
            fi
            printf '[OTP] %s: Done\r\n' "$phase"
        done
        printf '(O) PASS\r\n'
    elif has_arg /SPI "$@"; then
        output=$(value_of OutputPath "$@")
        if [ -n "$output" ]; then
            printf '[SPI] Generate images from %s\r\n' "$(value_of ObjBinFile "$@")"
            pellock_images "$output" "$@"
        else
            for phase in Download Verify; do
                printf '[SPI] %s: Start\r\n' "$phase"
                printf '[SPI] PERCENT: 30\r\n[SPI] PERCENT: 100\r\n'
                printf '[SPI] %s: Done\r\n' "$phase"
            done
            printf '[SPI] Lock: Start\r\n[SPI] Lock: Done\r\n'
        fi
        printf '(O) PASS\r\n'
    else
        printf 'Usage: Pellock.exe /INFO | /OTP | /SPI\r\n'
    fi
}

pellock_fail() {
    if has_arg /SPI "$@"; then
        output=$(value_of OutputPath "$@")
        if [ -n "$output" ]; then
            pellock_images "$output" "$@"
        fi
        printf '[SPI] Download: Start\r\n[SPI] PERCENT: 20\r\n'
    else
        printf '[OTP] Program: Start\r\n[OTP] PERCENT: 20\r\n'
    fi
    printf '(X) FAIL: no response from the chip\r\n'
}

# play ok|fail <the tool's arguments>
play() {
    what=$1
    shift
    case "$tool" in
    ZoLink*) "zolink_$what" "$@" ;;
    Traskel*) "traskel_$what" "$@" ;;
    Pellock*) "pellock_$what" "$@" ;;
    *) printf 'unknown tool %s\r\n' "$tool" ;;
    esac
}

exit_code=${STANDIN_EXIT:-0}
case "$scenario" in
ok) play ok "$@" ;;
fail)
    play fail "$@"
    exit_code=${STANDIN_EXIT:-1}
    ;;
crash)
    play ok "$@"
    kill -SEGV $$
    ;;
hang)
    sleep 30 &
    printf 'child:%s\n' "$!" >>"$log"
    printf 'started %s\r\n' "$!"
    wait
    ;;
stubborn)
    trap 'printf "term\n" >>"$log"' TERM
    sh -c 'trap "" TERM; exec sleep 30' &
    printf 'child:%s\n' "$!" >>"$log"
    printf 'started %s\r\n' "$!"
    # The shell runs a trap only once the command in hand returns; "wait" returns at the signal,
    # so the SIGTERM is logged before the kill that follows it.
    while :; do
        sleep 1 &
        wait $!
    done
    ;;
deep)
    trap 'printf "term\n" >>"$log"' TERM
    # Each level is a subshell that starts the next and waits for it.
    descend() {
        if [ "$1" -gt 0 ]; then
            (descend $(($1 - 1))) &
            wait
        else
            printf 'child:deep\n' >>"$log"
            exec sleep 30
        fi
    }
    (
        trap '' TERM
        descend "${STANDIN_DEPTH:-200}"
    ) &
    printf 'started %s\r\n' "$!"
    while :; do sleep 0.05; done
    ;;
closed)
    printf 'closing the output\r\n'
    exec >&- 2>&-
    sleep 30 &
    printf 'child:%s\n' "$!" >>"$log"
    wait
    ;;
session | sessionleft)
    setsid sleep 30 &
    printf 'child:%s\n' "$!" >>"$log"
    printf 'started %s\r\n' "$!"
    if [ "$scenario" = session ]; then
        wait
    fi
    ;;
silent) ;;
raw) cat "${STANDIN_OUTPUT:?raw needs STANDIN_OUTPUT}" ;;
*)
    printf 'unknown scenario %s\r\n' "$scenario" >&2
    exit_code=99
    ;;
esac
printf 'end\n' >>"$log"
exit "$exit_code"
