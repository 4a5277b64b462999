#!/usr/bin/env bash
# Runs the README's ```sh examples as written, in order, in a scratch copy of the source tree whose
# build/release is the build just made, and checks what each example's first comment lines
# promise: "# from FOLDER", "# exit status N", "# prints "TEXT"", "# writes PATH"; an example
# starting "# not run by the README test:" is skipped.
#   RunReadmeExamples.sh SOURCE_DIR BUILD_DIR SCRATCH_DIR
set -uo pipefail
source_dir=${1:?source folder}
build_dir=${2:?build folder}
scratch=${3:?scratch folder}

rm -rf "$scratch"
mkdir -p "$scratch/build"
cp -r "$source_dir/samples" "$source_dir/scripts" "$scratch/"
ln -s "$source_dir/DllProject" "$scratch/DllProject"
ln -s "$build_dir" "$scratch/build/release"

blocks="$scratch/blocks"
mkdir -p "$blocks"
# One file per block, numbered in README order.
awk -v dir="$blocks" '
    /^```sh[[:space:]]*$/ { inside = 1; n++; file = sprintf("%s/%03d.sh", dir, n); printf "" > file; next }
    /^```/ && inside { inside = 0; close(file); next }
    inside { print >> file }
' "$source_dir/README.md"

failures=0
ran=0
fail() {
    echo "FAIL: README example $1: $2"
    failures=$((failures + 1))
}

for block in "$blocks"/*.sh; do
    [ -e "$block" ] || continue
    name=$(basename "$block" .sh)
    from=.
    status=0
    prints=()
    writes=()
    skip=0
    while IFS= read -r line; do
        case "$line" in
        "# not run by the README test:"*) skip=1 ;;
        "# from "*) from=${line#"# from "} ;;
        "# exit status "*) status=${line#"# exit status "} ;;
        "# prints \""*) text=${line#"# prints \""}; prints+=("${text%\"}") ;;
        "# writes "*) writes+=("${line#"# writes "}") ;;
        "#"*) fail "$name" "unknown promise: $line" ;;
        *) break ;;
        esac
    done <"$block"
    if [ "$skip" = 1 ]; then
        echo "skip: README example $name ($(head -n 1 "$block"))"
        continue
    fi
    ran=$((ran + 1))
    echo "run: README example $name in $from:"
    sed 's/^/    /' "$block"
    output=$(cd "$scratch/$from" && bash -e -o pipefail "$block" 2>&1)
    got=$?
    printf '%s\n' "$output" | sed 's/^/    | /'
    [ "$got" = "$status" ] || fail "$name" "exit status $got, the README promises $status"
    for text in "${prints[@]}"; do
        grep -qF -- "$text" <<<"$output" || fail "$name" "no line holds \"$text\""
    done
    for path in "${writes[@]}"; do
        [ -e "$scratch/$from/$path" ] || fail "$name" "$path was not written"
    done
done

[ "$ran" -gt 0 ] || fail all "no example ran"
echo "$ran README examples run, $failures failures"
[ "$failures" = 0 ]
