#!/usr/bin/env bash
# The progress line of the long operations, as a user sees it: with the error
# stream on a terminal it shows there (and standard output and the files stay
# byte for byte those of the dialogue's case); piped, the error stream stays
# empty.  The undesired hits of an extended family, and the access point's
# channel with interferers (which writes /root/access_point.m, in a /root of
# the test's own).
#
#   tests/progress/terminal.sh PROGRAM CASES_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "$1")
cases=$(realpath "$2")
if ! command -v script >/dev/null; then
    echo "SKIP: no script (util-linux) to give the program a terminal"
    exit 0
fi
# shellcheck source=../support/private_root.sh
source "$here/../support/private_root.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# run CASE PROGRESS_TEXT RESULT_FILE RESULT_EXPECTED: a RESULT_FILE under
# /root is written in the run's own /root.
run() {
    local case=$1 text=$2 result=$3 expected=$4 dir root
    for mode in piped terminal; do
        dir=$scratch/$case-$mode
        mkdir -p "$dir"
        root=()
        if [ "${result#/root/}" != "$result" ]; then
            mkdir -p "$dir/root"
            root=(with_root "$dir/root")
        fi
        if [ "$mode" = piped ]; then
            (cd "$dir" && "${root[@]}" "$program" <"$cases/$case/stdin" >out 2>err) ||
                fail "$case $mode: status $?"
            [ -s "$dir/err" ] && fail "$case piped: the error stream holds $(od -c "$dir/err" | head -3)"
        else
            # Only the error stream is the terminal; script records it.
            (cd "$dir" && "${root[@]}" script -qefc "'$program' <'$cases/$case/stdin' >out" typescript >/dev/null) ||
                fail "$case $mode: status $?"
            grep -q "hopsim: $text" "$dir/typescript" ||
                fail "$case terminal: no progress line \"$text\" in $(od -c "$dir/typescript" | head -5)"
        fi
        cmp -s "$dir/out" "$cases/$case/stdout" || fail "$case $mode: standard output differs"
        local written=$dir/$result
        [ "${result#/root/}" != "$result" ] && written=$dir/root/${result#/root/}
        cmp -s "$written" "$expected" || fail "$case $mode: $result differs"
    done
}

run access-point-stats-windows-of-lags "undesired hits of code pairs .* of 2500 (100%)" \
    hccx_stat.m "$cases/access-point-stats-windows-of-lags/files/hccx_stat.m"
if ! private_root_available; then
    echo "SKIP: the access point's channel writes /root/access_point.m; no private /root here"
    exit "$failed"
fi
for text in "interferers 2 of 2 (100%)" "correlator output 1 of 1 (100%)"; do
    run access-point-hcc-two-interferers "$text" /root/access_point.m \
        "$cases/access-point-hcc-two-interferers/root/access_point.m"
done
[ "$failed" = 0 ] && echo "progress lines on a terminal only; output unchanged"
exit "$failed"
