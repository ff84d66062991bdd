#!/usr/bin/env bash
# Times one run of the real program on the given replies, with one thread and
# with every core, in a fresh directory; standard output goes to /dev/null.
# Prints both times, the speed-up, its target (0.7 x cores) and whether the
# speed-up meets it.
#   timed_run.sh PROGRAM LABEL REPLY...
set -euo pipefail
program=$(realpath "$1")
label=$2
shift 2
replies=$(printf '%s\n' "$@")
cores=$(nproc)
run() {
    local threads=$1 dir start end
    dir=$(mktemp -d)
    start=$(date +%s.%N)
    (cd "$dir" && printf '%s\n' "$replies" | OMP_NUM_THREADS=$threads "$program" >/dev/null)
    end=$(date +%s.%N)
    rm -rf "$dir"
    echo "$end - $start" | bc
}
one=$(run 1)
all=$(run "$cores")
speedup=$(echo "scale=2; $one / $all" | bc)
target=$(echo "scale=2; 0.7 * $cores" | bc)
verdict=$(echo "$speedup >= $target" | bc)
[ "$verdict" = 1 ] && verdict=met || verdict="NOT met"
echo "$label: 1 thread ${one}s, $cores threads ${all}s, speedup ${speedup} (target >= ${target}: ${verdict})"
