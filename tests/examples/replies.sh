#!/usr/bin/env bash
# Runs one sample reply file of examples/replies through the program in a
# temporary folder: the dialogue ends normally (status 0, nothing on the error
# stream), writes the file of its operation, and needs every reply of the file
# (without its last one the run meets the end of input).
#
#   tests/examples/replies.sh PROGRAM REPLY_FILE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "$1")
replies=$(realpath "$2")
# shellcheck source=../support/private_root.sh
source "$here/../support/private_root.sh"

read -r operation sub_operation _ <<<"$(tr '\n' ' ' <"$replies")"
case $operation in
    0) written= ;;
    1 | 2 | 3) written=test.m ;;
    4 | 5) written=hstat.m ;;
    6) written=nh_stat.m ;;
    7) written=np_ext_stat.m ;;
    8) if [ "$sub_operation" = 1 ]; then written=root/access_point.m; else written=hccx_stat.m; fi ;;
    *) echo "FAIL: $replies starts with no operation of the menu"; exit 1 ;;
esac
root=()
if [ "$written" = root/access_point.m ]; then
    if ! private_root_available; then
        echo "SKIP: the run writes /root/access_point.m and no private /root can be made"
        exit 0
    fi
    root=(with_root root)
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
run() {  # run DIR INPUT: the program's status
    mkdir -p "$1/root"
    (cd "$1" && "${root[@]}" "$program" <"$2" >stdout 2>stderr) && echo 0 || echo $?
}

status=$(run "$scratch/whole" "$replies")
if [ "$status" != 0 ] || [ -s "$scratch/whole/stderr" ]; then
    echo "FAIL: status $status; error stream:"
    cat "$scratch/whole/stderr"
    exit 1
fi
if [ -n "$written" ] && [ ! -s "$scratch/whole/$written" ]; then
    echo "FAIL: the run did not write $written"
    exit 1
fi
head -n -1 "$replies" >"$scratch/shortened.txt"
status=$(run "$scratch/shortened" "$scratch/shortened.txt")
if [ "$status" = 0 ]; then
    echo "FAIL: the dialogue ends normally without the file's last reply"
    exit 1
fi
echo "ok   $(basename "$replies"): status 0${written:+, wrote $written}"
