#!/usr/bin/env bash
# What a checkpoint costs and saves: operation 4 on the hyperbolic congruence
# family of one period, timed as the user runs it (standard output to a file
# in a fresh directory):
#  - whole: without --checkpoint, never stopped;
#  - with checkpoint: --checkpoint FILE, never stopped (the saves every 10 s
#    and the file's removal at the end);
#  - stopped: --checkpoint FILE, SIGTERM at about half the whole run's time
#    (the figures are saved on the signal);
#  - resumed: the same replies and FILE again, to the end;
# and checks that the resumed run's output and hstat.m are those of the whole
# run.  Each time is the best of RUNS.
#   checkpoint_resume.sh [PROGRAM] [PERIOD] [RUNS]   (default build/hopsim, 490, 3)
set -euo pipefail
program=$(realpath "${1:-build/hopsim}")
period=${2:-490}
runs=${3:-3}
echo "operation 4, period $period, $(nproc) cores, best of $runs; load: $(cut -d' ' -f1-3 /proc/loadavg)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
now() { date +%s%N; }
ms() { echo $((($2 - $1) / 1000000)); }

# One run in directory $1 with the remaining arguments; prints its milliseconds.
run() {
    local dir=$1 start end
    shift
    mkdir -p "$dir"
    start=$(now)
    (cd "$dir" && echo "4 1 $period" | "$program" "$@" >out 2>err) || true
    end=$(now)
    ms "$start" "$end"
}

best_whole=999999999 best_kept=999999999 best_resumed=999999999 stopped_at=0 size=0
for ((k = 0; k < runs; ++k)); do
    rm -rf "$scratch"/*
    t=$(run "$scratch/whole") && ((t < best_whole)) && best_whole=$t
    t=$(run "$scratch/kept" --checkpoint ck) && ((t < best_kept)) && best_kept=$t
    mkdir -p "$scratch/stopped"
    cd "$scratch/stopped"
    start=$(now)
    "$program" --checkpoint ck <<<"4 1 $period" >out 2>err &
    job=$!
    cd - >/dev/null
    sleep "$(awk -v t="$best_whole" 'BEGIN { printf "%.3f", t / 2000 }')"
    kill -TERM "$job" 2>/dev/null || true
    wait "$job" 2>/dev/null || true
    stopped_at=$(ms "$start" "$(now)")
    size=$(stat -c %s "$scratch/stopped/ck" 2>/dev/null || echo 0)
    t=$(run "$scratch/stopped" --checkpoint ck) && ((t < best_resumed)) && best_resumed=$t
    for file in out hstat.m; do
        cmp -s "$scratch/stopped/$file" "$scratch/whole/$file" || echo "resumed $file DIFFERS"
    done
done
echo "whole run:                 ${best_whole} ms"
echo "with --checkpoint:         ${best_kept} ms"
echo "stopped after:             ${stopped_at} ms (checkpoint of $size bytes)"
echo "resumed run:               ${best_resumed} ms ($(awk -v r="$best_resumed" -v w="$best_whole" 'BEGIN { printf "%.2f", r / w }') x the whole run)"
echo "stopped + resumed:         $((stopped_at + best_resumed)) ms"
