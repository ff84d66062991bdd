#!/usr/bin/env bash
# Times one Eb/N0 point of BITS bits of a link of USERS users (the hyperbolic
# congruence codes of period 30, Ns = 2, 8 dB) as one link_ber call on T
# threads, as python3 -m hopsim link on one process of T threads, and under
# mpirun on each process count P of one thread; checks that every run counts
# the call's errors.
#
#   PYTHONPATH=build/python bench/link_cluster.sh BITS USERS T P...
#   e.g. bench/link_cluster.sh 100000000 30 4 1 4
set -euo pipefail
bits=$1
users=$2
threads=$3
shift 3
python=${PYTHON:-/usr/bin/python3}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
line=(link --family hcc --period 30 --users "$users" --ebn0 8 --pulses-per-bit 2 --bits "$bits"
      --seed 1 --quiet --no-progress)
load() { cut -d' ' -f1-3 /proc/loadavg; }
printf '%-34s %10s %10s  %s\n' run seconds errors load
start=$EPOCHREALTIME
expected=$("$python" -c 'import sys, hopsim
bits, users, threads = map(int, sys.argv[1:])
print(hopsim.link_ber(hopsim.hcc_family(30)[:users], 8.0, pulses_per_bit=2, bits=bits, seed=1,
                      threads=threads).errors[0])' "$bits" "$users" "$threads")
printf '%-34s %10.1f %10s  %s\n' "link_ber, $threads threads" "$(echo "$EPOCHREALTIME - $start" | bc)" \
    "$expected" "$(load)"
errors() { tail -1 "$1" | cut -d, -f3; }
start=$EPOCHREALTIME
"$python" -m hopsim "${line[@]}" --threads "$threads" --out "$scratch/one.csv"
printf '%-34s %10.1f %10s  %s\n' "hopsim link, 1 process x $threads" \
    "$(echo "$EPOCHREALTIME - $start" | bc)" "$(errors "$scratch/one.csv")" "$(load)"
[ "$(errors "$scratch/one.csv")" = "$expected" ] || { echo "not the call's errors"; exit 1; }
for processes in "$@"; do
    launcher=(mpirun -n "$processes" --oversubscribe)
    [ "$(id -u)" = 0 ] && launcher+=(--allow-run-as-root)
    start=$EPOCHREALTIME
    "${launcher[@]}" "$python" -m hopsim "${line[@]}" --threads 1 --out "$scratch/job.csv"
    printf '%-34s %10.1f %10s  %s\n' "hopsim link, $processes processes x 1" \
        "$(echo "$EPOCHREALTIME - $start" | bc)" "$(errors "$scratch/job.csv")" "$(load)"
    cmp -s "$scratch/one.csv" "$scratch/job.csv" || { echo "$processes processes: the files differ"; exit 1; }
done
