#!/usr/bin/env bash
# Operation 4 timed as the user runs it (standard output to /dev/null, a
# fresh directory each run), the best of several runs (the least disturbed
# by other work on the machine):
#  - the hyperbolic congruence family at periods 28, 52, 112 and 226 on one
#    thread and on every core (target: every core never slower than one,
#    at least 10 times faster at 226);
#  - at period 226 on one thread, the hyperbolic family (whose codes come in
#    time-reversed pairs) against 226 pseudo-random full codes of 226 hops
#    (none): target hyperbolic <= 0.6 x pseudo-random.
# About 30 s on an idle machine.
#   op4.sh [PROGRAM] [RUNS]   (default build/hopsim, 5 runs)
set -euo pipefail
program=$(realpath "${1:-build/hopsim}")
runs=${2:-5}
cores=$(nproc)
echo "operation 4, best of $runs runs, about 30 s; load: $(cut -d' ' -f1-3 /proc/loadavg)"

# The best wall time of `runs` runs with the given threads and replies (us).
timed() {
    local threads=$1 dir start end
    shift
    for ((k = 0; k < runs; ++k)); do
        dir=$(mktemp -d)
        start=$(date +%s%N)
        (cd "$dir" && printf '%s\n' "$@" | OMP_NUM_THREADS=$threads "$program" >/dev/null)
        end=$(date +%s%N)
        rm -rf "$dir"
        echo $(((end - start) / 1000))
    done | sort -n | head -1
}
ms() { echo "scale=1; $1 / 1000" | bc; }

for period in 28 52 112 226; do
    one=$(timed 1 4 1 "$period")
    all=$(timed "$cores" 4 1 "$period")
    speedup=$(echo "scale=2; $one / $all" | bc)
    target="never below 1"
    [ "$period" = 226 ] && target=">= 10"
    verdict=$(echo "$speedup >= 1" | bc)
    [ "$period" = 226 ] && verdict=$(echo "$speedup >= 10" | bc)
    echo "hcc period $period: 1 thread $(ms "$one") ms, $cores threads $(ms "$all") ms," \
        "speed-up $speedup (target $target): $([ "$verdict" = 1 ] && echo met || echo missed)"
done

hcc=$(timed 1 4 1 226)
pnf=$(timed 1 4 3 226 226 226)
ratio=$(echo "scale=2; $hcc / $pnf" | bc)
echo "period 226 on 1 thread: hcc $(ms "$hcc") ms, pnf $(ms "$pnf") ms, ratio $ratio" \
    "(target <= 0.6): $([ "$(echo "$ratio <= 0.6" | bc)" = 1 ] && echo met || echo missed)"
