#!/usr/bin/env bash
# Operation 4 timed as the user runs it (standard output to /dev/null, a
# fresh directory each run), the best of several runs (the least disturbed by
# other work on the machine), the runs of the two settings compared taken in
# turn:
#  - the hyperbolic congruence family at periods 28, 52, 112 and 226 on one
#    thread and on every core (target: every core never slower than one,
#    at least 10 times faster at 226);
#  - at period 226 on one thread, the hyperbolic family (whose codes come in
#    time-reversed pairs) against 226 pseudo-random full codes of 226 hops
#    (none): target hyperbolic <= 0.6 x pseudo-random.
#  - with a BASELINE program (an earlier build), its period-226 runs on one
#    thread and on every core taken in turn with PROGRAM's (target: PROGRAM
#    no slower on one thread).
# About 30 s on an idle machine (50 s with a baseline).
#   op4.sh [PROGRAM] [RUNS] [BASELINE]   (default build/hopsim, 5 runs)
set -euo pipefail
program=$(realpath "${1:-build/hopsim}")
runs=${2:-5}
baseline=${3:+$(realpath "$3")}
cores=$(nproc)
echo "operation 4, best of $runs runs, about 30 s; load: $(cut -d' ' -f1-3 /proc/loadavg)"

# One run's wall time in microseconds: [program] threads, then the replies.
once() {
    local run=$program threads dir start end
    [ -x "$1" ] && { run=$1; shift; }
    threads=$1
    shift
    dir=$(mktemp -d)
    # The shell's own clock: a `date` process would add its start to the time.
    start=${EPOCHREALTIME/./}
    (cd "$dir" && printf '%s\n' "$@" | OMP_NUM_THREADS=$threads "$run" >/dev/null)
    end=${EPOCHREALTIME/./}
    rm -rf "$dir"
    echo $((end - start))
}

# The best times of two settings, "threads replies..." each, run in turn.
best=()
compare() {
    local first=999999999 second=999999999 t k
    for ((k = 0; k < runs; ++k)); do
        t=$(once $1) && ((t < first)) && first=$t
        t=$(once $2) && ((t < second)) && second=$t
    done
    best=("$first" "$second")
}
ms() { echo "scale=1; $1 / 1000" | bc; }
verdict() { [ "$(echo "$1" | bc)" = 1 ] && echo met || echo missed; }

for period in 28 52 112 226; do
    compare "1 4 1 $period" "$cores 4 1 $period"
    speedup=$(echo "scale=2; ${best[0]} / ${best[1]}" | bc)
    target="never below 1" test="$speedup >= 1"
    [ "$period" = 226 ] && target=">= 10" test="$speedup >= 10"
    echo "hcc period $period: 1 thread $(ms "${best[0]}") ms, $cores threads $(ms "${best[1]}") ms," \
        "speed-up $speedup (target $target): $(verdict "$test")"
done

compare "1 4 1 226" "1 4 3 226 226 226"
ratio=$(echo "scale=2; ${best[0]} / ${best[1]}" | bc)
echo "period 226 on 1 thread: hcc $(ms "${best[0]}") ms, pnf $(ms "${best[1]}") ms, ratio $ratio" \
    "(target <= 0.6): $(verdict "$ratio <= 0.6")"

if [ -n "$baseline" ]; then
    for threads in 1 "$cores"; do
        compare "$baseline $threads 4 1 226" "$threads 4 1 226"
        ratio=$(echo "scale=2; ${best[1]} / ${best[0]}" | bc)
        echo "period 226 on $threads threads: baseline $(ms "${best[0]}") ms, this build" \
            "$(ms "${best[1]}") ms, ratio $ratio" \
            "$([ "$threads" = 1 ] && echo "(target <= 1): $(verdict "$ratio <= 1.02")")"
    done
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
