#!/usr/bin/env bash
# Operation 4 on the hyperbolic congruence family of period 490 and operation
# 7 with 100 hops and multiplicity up to 50, each timed under mpirun with one
# process using every core against ranks x threads = cores (3 x 5, 15 x 1 on
# 15 cores); standard output goes to /dev/null.  Targets: 3 x 5 within 2 %
# and 15 x 1 within 5 % of the one-process time.  Each time is the best of
# RUNS runs, the splits taken in turn; the time of starting and ending the
# job alone (a run that picks no operation) is shown beside it, and the
# ratio is given both with and without it.
#   [RUNS=3] bench/mpi_split.sh [HOPSIM_MPI] [SPLIT...]   (default build/hopsim-mpi; splits RANKSxTHREADS)
set -euo pipefail
program=$(realpath "${1:-build/hopsim-mpi}")
hopsim=$(dirname "$program")/hopsim
shift || true
cores=$(nproc)
splits=("$@")
((${#splits[@]})) || splits=("1x$cores" "3x$((cores / 3))" "${cores}x1")
launcher=(mpirun --oversubscribe --bind-to none)
[ "$(id -u)" = 0 ] && launcher+=(--allow-run-as-root)

rounds=${RUNS:-3}

once() {  # once REPLIES COMMAND...: the seconds of one run
    local replies=$1 dir start end
    shift
    dir=$(mktemp -d)
    start=$EPOCHREALTIME
    (cd "$dir" && printf '%s\n' "$replies" | "$@" >/dev/null)
    end=$EPOCHREALTIME
    rm -rf "$dir"
    echo "$end - $start" | bc
}

mpi() {  # mpi RANKS THREADS: the command of hopsim-mpi on RANKS processes of THREADS threads
    echo env OMP_NUM_THREADS="$2" "${launcher[@]}" -n "$1" -x OMP_NUM_THREADS "$program"
}

lesser() { if [ -z "$1" ] || (($(echo "$2 < $1" | bc))); then echo "$2"; else echo "$1"; fi; }

# Each split is the best of `rounds` runs, the splits taken in turn in every
# round (so that a change of the machine's load falls on all of them), and
# beside each run one that picks no operation: the job's start and end.
measure() {  # measure LABEL REPLY...
    local label=$1 replies split ranks threads round one oneWork ratio target verdict work
    local -A took=() launch=()
    shift
    replies=$(printf '%s\n' "$@")
    if [ -x "$hopsim" ]; then
        local plain=
        for ((round = 0; round < rounds; ++round)); do
            plain=$(lesser "$plain" "$(once "$replies" env OMP_NUM_THREADS="$cores" "$hopsim")")
        done
        echo "$label: hopsim with $cores threads ${plain}s"
    fi
    for ((round = 0; round < rounds; ++round)); do
        for split in "${splits[@]}"; do
            ranks=${split%x*}
            threads=${split#*x}
            # shellcheck disable=SC2046
            took[$split]=$(lesser "${took[$split]:-}" "$(once "$replies" $(mpi "$ranks" "$threads"))")
            # shellcheck disable=SC2046
            launch[$split]=$(lesser "${launch[$split]:-}" "$(once 9 $(mpi "$ranks" "$threads"))")
        done
    done
    one=${took[${splits[0]}]}
    oneWork=$(echo "$one - ${launch[${splits[0]}]}" | bc)
    for split in "${splits[@]}"; do
        ranks=${split%x*}
        threads=${split#*x}
        work=$(echo "${took[$split]} - ${launch[$split]}" | bc)
        ratio=$(echo "scale=3; ${took[$split]} / $one" | bc)
        target=1.05
        ((ranks * 3 <= cores)) && target=1.02
        ((ranks == 1)) && target=1
        verdict=$( (($(echo "$ratio <= $target" | bc))) && echo met || echo "NOT met")
        echo "$label: $ranks ranks x $threads threads ${took[$split]}s, of which the job's start and end" \
            "${launch[$split]}s; $ratio of ${splits[0]} (target <= $target: $verdict)," \
            "$(echo "scale=3; $work / $oneWork" | bc) without the start and end"
    done
}

echo "expected running time: about 40 s on 15 cores (three splits, each the best of $rounds runs)"
echo "load before: $(uptime)"
measure "operation 4, family 1, period 490" 4 1 490
measure "operation 7, 100 hops, multiplicity up to 50" 7 100 50
echo "load after: $(uptime)"
