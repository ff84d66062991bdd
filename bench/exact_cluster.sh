#!/usr/bin/env bash
# Times the exact rate of the benchmark link (30 users on codes of period 31,
# 8 slots, Ns = 4, Nc = 8, PPM; as bench/link_exact_bench.py) as one
# link_ber_exact call on T threads, as python3 -m hopsim exact on one process
# of T threads and under mpirun on T processes of one thread, each setting in
# turn: whole chips at five points (0, 4, 8, 12 dB, no noise) to 1e-6,
# continuous delays at the four noisy points to 1e-6 (the characteristic
# function) and without noise to a tolerance of 1 (the atoms, the slow one).
# Checks that both files are the same bytes and hold the call's rates and
# bounds.
#
#   PYTHONPATH=build/python bench/exact_cluster.sh T
set -euo pipefail
threads=$1
python=${PYTHON:-/usr/bin/python3}
launcher=(mpirun -n "$threads" --oversubscribe)
[ "$(id -u)" = 0 ] && launcher+=(--allow-run-as-root)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
codes=(--family pn --users 30 --period 31 --slots 8 --seed 2026 --pulses-per-bit 4
       --chips-per-frame 8)
load() { cut -d' ' -f1-3 /proc/loadavg; }
seconds() { echo "$EPOCHREALTIME - $1" | bc; }
printf '%-40s %9s %9s %9s  %s\n' setting call "1 x $threads" "$threads x 1" load
for setting in "synchronous 0,4,8,12,inf 1e-6" "continuous 0,4,8,12 1e-6" "continuous inf 1"; do
    read -r delays points tolerance <<<"$setting"
    line=(exact "${codes[@]}" --ebn0 "$points" --tolerance "$tolerance" --quiet --no-progress)
    [ "$delays" = synchronous ] && line+=(--synchronous)
    before=$(load)
    start=$EPOCHREALTIME
    "$python" - "$points" "$tolerance" "$delays" "$threads" "$scratch/call.txt" <<'EOF'
import sys
import hopsim
points, tolerance, delays, threads, out = sys.argv[1:]
exact = hopsim.link_ber_exact(hopsim.pn_family(30, 31, 8, seed=2026),
                              [float(p) for p in points.split(",")], pulses_per_bit=4,
                              chips_per_frame=8, synchronous=delays == "synchronous",
                              tolerance=float(tolerance), threads=int(threads))
with open(out, "w") as stream:
    stream.writelines(f"{b!r},{a!r}\n" for b, a in zip(exact.ber.tolist(),
                                                      exact.abs_error.tolist()))
EOF
    call=$(seconds "$start")
    start=$EPOCHREALTIME
    "$python" -m hopsim "${line[@]}" --threads "$threads" --out "$scratch/one.csv"
    one=$(seconds "$start")
    start=$EPOCHREALTIME
    "${launcher[@]}" "$python" -m hopsim "${line[@]}" --threads 1 --out "$scratch/job.csv"
    job=$(seconds "$start")
    cmp -s "$scratch/one.csv" "$scratch/job.csv" || { echo "$setting: the files differ"; exit 1; }
    grep -v '^#' "$scratch/one.csv" | tail -n +2 | cut -d, -f2,3 | cmp -s - "$scratch/call.txt" ||
        { echo "$setting: not the call's rates"; exit 1; }
    printf '%-40s %8.1fs %8.1fs %8.1fs  %s to %s\n' "$setting" "$call" "$one" "$job" "$before" \
        "$(load)"
done
