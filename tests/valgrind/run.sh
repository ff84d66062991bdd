#!/usr/bin/env bash
# Runs one dialogue of every menu path (the fuzzing seeds) under valgrind's
# memcheck and fails on any memory error or any definite or indirect leak.
#
#   tests/valgrind/run.sh [PROGRAM]      (default build/hopsim)
#
# Each dialogue runs in a fresh temporary directory; the access point's runs,
# which write /root/access_point.m, have that directory's root/ as their /root
# (and are skipped where no private /root can be made).  The program's own
# exit status (a refusal ends with 2, a lost file with 3) is shown but does not
# fail the run; only valgrind's status 99 or a signal does.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:-$here/../../build/hopsim}")
seeds=$here/../fuzz/seeds

command -v valgrind >/dev/null || { echo "SKIP: valgrind is not installed"; exit 0; }
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }

# shellcheck source=../support/private_root.sh
source "$here/../support/private_root.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export OMP_NUM_THREADS=2

run_one() {  # run_one SEED: prints "status name", keeps valgrind's report
    local seed=$1 name work status
    name=$(basename "$seed")
    work=$scratch/$name
    mkdir -p "$work"
    status=0
    local root=()
    case $name in ap-*)
        if ! private_root_available; then
            echo "skip $name"
            return
        fi
        mkdir "$work/root"
        root=(with_root "$work/root")
        ;;
    esac
    (cd "$work" && "${root[@]}" valgrind -q --error-exitcode=99 --leak-check=full \
        --errors-for-leak-kinds=definite,indirect --log-file="$scratch/$name.valgrind" \
        "$program" <"$seed" >/dev/null 2>"$scratch/$name.stderr") || status=$?
    echo "$status $name"
}
export -f run_one
export scratch program here

printf '%s\n' "$seeds"/* |
    xargs -P "$(nproc)" -I{} bash -c 'source "$here/../support/private_root.sh" && run_one "$@"' _ {} |
    sort -k2 >"$scratch/results"

failed=0 skipped=0
while read -r status name; do
    if [ "$status" = skip ]; then
        echo "skip $name: no private /root can be made for it"
        skipped=$((skipped + 1))
    elif [ "$status" = 99 ] || [ "$status" -gt 128 ]; then
        echo "FAIL $name (status $status)"
        cat "$scratch/$name.valgrind"
        failed=$((failed + 1))
    else
        echo "ok   $name (exit status $status)"
    fi
done <"$scratch/results"
total=$(wc -l <"$scratch/results")
echo "$((total - failed - skipped)) passed, $failed failed, $skipped skipped"
[ "$failed" = 0 ] || exit 1
if [ "$skipped" != 0 ]; then echo "SKIP: $skipped dialogues not run"; fi
