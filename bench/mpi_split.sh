#!/usr/bin/env bash
# Operation 4 on the hyperbolic congruence family of period 490 and operation
# 7 with 100 hops and multiplicity up to 50, each timed under mpirun with one
# process using every core against ranks x threads = cores (3 x 5, 15 x 1 on
# 15 cores); standard output goes to /dev/null.  Targets: 3 x 5 within 2 %
# and 15 x 1 within 5 % of the one-process time.  Each time is the best of three runs; the
# time of starting and ending the job alone (a run that picks no operation)
# is shown beside it, and the ratio is given both with and without it.
#   bench/mpi_split.sh [HOPSIM_MPI] [SPLIT...]   (default build/hopsim-mpi; splits RANKSxTHREADS)
set -euo pipefail
program=$(realpath "${1:-build/hopsim-mpi}")
hopsim=$(dirname "$program")/hopsim
shift || true
cores=$(nproc)
splits=("$@")
((${#splits[@]})) || splits=("1x$cores" "3x$((cores / 3))" "${cores}x1")
launcher=(mpirun --oversubscribe --bind-to none)
[ "$(id -u)" = 0 ] && launcher+=(--allow-run-as-root)

best_of_three() {  # best_of_three REPLIES COMMAND...: the seconds of the best of three runs
    local replies=$1 dir start end time best=
    shift
    for _ in 1 2 3; do
        dir=$(mktemp -d)
        start=$(date +%s.%N)
        (cd "$dir" && printf '%s\n' "$replies" | "$@" >/dev/null)
        end=$(date +%s.%N)
        rm -rf "$dir"
        time=$(echo "$end - $start" | bc)
        if [ -z "$best" ] || (($(echo "$time < $best" | bc))); then best=$time; fi
    done
    echo "$best"
}

run() {  # run RANKS THREADS REPLY...: hopsim-mpi on RANKS processes of THREADS threads
    local ranks=$1 threads=$2
    shift 2
    best_of_three "$(printf '%s\n' "$@")" env OMP_NUM_THREADS="$threads" \
        "${launcher[@]}" -n "$ranks" -x OMP_NUM_THREADS "$program"
}

# hopsim itself, beside hopsim-mpi, for reference: no launcher, every line
# flushed on its own.
plain() {  # plain REPLY...
    best_of_three "$(printf '%s\n' "$@")" env OMP_NUM_THREADS="$cores" "$hopsim"
}

measure() {  # measure LABEL REPLY...
    local label=$1 one oneWork split ranks threads time launch work
    shift
    [ -x "$hopsim" ] && echo "$label: hopsim with $cores threads $(plain "$@")s"
    one=
    for split in "${splits[@]}"; do
        ranks=${split%x*}
        threads=${split#*x}
        time=$(run "$ranks" "$threads" "$@")
        launch=$(run "$ranks" "$threads" 9)
        work=$(echo "$time - $launch" | bc)
        [ -n "$one" ] || { one=$time; oneWork=$work; }
        ratio=$(echo "scale=3; $time / $one" | bc)
        target=1.05
        ((ranks * 3 <= cores)) && target=1.02
        ((ranks == 1)) && target=1
        verdict=$( (($(echo "$ratio <= $target" | bc))) && echo met || echo "NOT met")
        echo "$label: $ranks ranks x $threads threads ${time}s, of which the job's start and end ${launch}s;" \
            "$ratio of ${splits[0]} (target <= $target: $verdict)," \
            "$(echo "scale=3; $work / $oneWork" | bc) without the start and end"
    done
}

echo "expected running time: about 40 s on 15 cores (six splits, each the best of three runs)"
echo "load before: $(uptime)"
measure "operation 4, family 1, period 490" 4 1 490
measure "operation 7, 100 hops, multiplicity up to 50" 7 100 50
echo "load after: $(uptime)"
