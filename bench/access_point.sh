#!/usr/bin/env bash
# The access point operations against today's way, the program of revision
# $today_rev (built once into a cache beside the temporary files):
#   operation 8, sub-option 2 (the undesired hits), 226 and 490 hops with
#     multiplicity 2: today's program once, the new one on one thread and on
#     every core;
#   operation 8, sub-option 1, `8 1 1 502 3 4 4 20`: the whole run, today and
#     new, and the correlator alone on the sequences read back from the run's
#     script, today's way and new, beside scipy's FFT correlation of them.
# Every run's standard output and files are compared with today's.  Each
# figure is printed with its target and whether it is met.
#
#   bench/access_point.sh [PROGRAM [CORRELATOR_BENCH]] [--today-490]
#     PROGRAM           default build/hopsim
#     CORRELATOR_BENCH  default bench/channel_correlation beside PROGRAM's build
#                       (configure with -DHOPSIM_BENCHMARKS=ON)
#     --today-490       time today's program on 490 hops too (6 to 7 minutes on
#                       one core) instead of extrapolating from 226 hops
#
# The /root/access_point.m runs hold the e2e lock (/root/.hopsim-e2e.lock).
# Needs bc, /usr/bin/time (Debian package time) and python3-scipy.
set -euo pipefail
for tool in bc /usr/bin/time /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "this benchmark needs $tool" >&2; exit 1; }
done
here=$(cd "$(dirname "$0")" && pwd)
today_rev=72bb556
full=0
args=()
for arg in "$@"; do
    if [ "$arg" = --today-490 ]; then full=1; else args+=("$arg"); fi
done
program=$(realpath "${args[0]:-build/hopsim}")
bench=$(realpath "${args[1]:-$(dirname "$program")/bench/channel_correlation}")
cores=$(nproc)

echo "expected running time: about 2 minutes (1 more for the first build of today's program)"
[ "$full" = 1 ] && echo "  and 6 to 7 minutes more for today's program on 490 hops"
echo "machine load before: $(uptime | sed 's/.*load average/load average/')"

# Today's program, built from the revision's tree without tests.
today_dir=${TMPDIR:-/tmp}/hopsim-today-$today_rev
if [ ! -x "$today_dir/build/hopsim" ]; then
    echo "building today's program (revision $today_rev) in $today_dir"
    rm -rf "$today_dir"
    mkdir -p "$today_dir/src"
    git -C "$here/.." archive "$today_rev" | tar -x -C "$today_dir/src"
    cmake -S "$today_dir/src" -B "$today_dir/build" -DCMAKE_BUILD_TYPE=Release \
        -DHOPSIM_TESTS=OFF >/dev/null
    cmake --build "$today_dir/build" -j 8 --target hopsim >/dev/null
fi
today=$today_dir/build/hopsim

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# timed NAME PROGRAM THREADS REPLY...: runs in $scratch/NAME, prints the
# seconds it took; the processor seconds of all its threads go to
# $scratch/NAME.cpu (on a loaded machine, their share of the wall time shows
# how many cores the run got).
timed() {
    local name=$1 prog=$2 threads=$3 start end
    shift 3
    mkdir -p "$scratch/$name"
    start=$(date +%s.%N)
    (cd "$scratch/$name" &&
        printf '%s\n' "$@" |
        OMP_NUM_THREADS=$threads /usr/bin/time -f '%U' -o "$scratch/$name.cpu" "$prog" >out 2>err)
    end=$(date +%s.%N)
    if [ -e /root/access_point.m ] && [ "${*:1:2}" = "8 1" ]; then
        cp /root/access_point.m "$scratch/$name/access_point.m"
    fi
    printf '%.2f\n' "$(echo "$end - $start" | bc)"
}
cpu() { printf '%.1f' "$(cat "$scratch/$1.cpu")"; }

# same NAME OTHER: the runs wrote the same standard output and files.
same() {
    if ! diff -r "$scratch/$1" "$scratch/$2" >/dev/null; then
        echo "OUTPUT DIFFERS between $1 and $2"
        exit 1
    fi
}

# verdict VALUE RELATION TARGET: met or NOT met.
verdict() {
    if [ "$(echo "$1 $2 $3" | bc)" = 1 ]; then echo met; else echo "NOT met"; fi
}
ratio() { echo "scale=1; $1 / $2" | bc; }

echo
echo "== operation 8, sub-option 2: the undesired hits, multiplicity 2"
today226=$(timed today226 "$today" 1 8 2 4 226 2)
one226=$(timed one226 "$program" 1 8 2 4 226 2)
all226=$(timed all226 "$program" "$cores" 8 2 4 226 2)
same today226 one226
same today226 all226
r1=$(ratio "$today226" "$one226")
ra=$(ratio "$today226" "$all226")
echo "226 hops: today ${today226}s; new 1 thread ${one226}s (${r1}x, target >= 10: $(verdict "$r1" '>=' 10)), $cores threads ${all226}s (${ra}x)"

one490=$(timed one490 "$program" 1 8 2 4 490 2)
all490=$(timed all490 "$program" "$cores" 8 2 4 490 2)
same one490 all490
if [ "$full" = 1 ]; then
    today490=$(timed today490 "$today" 1 8 2 4 490 2)
    same today490 all490
    how=measured
else
    # Today's work grows with the pairs of codes times their pulse pairs: hops^4.
    today490=$(printf '%.1f' "$(echo "$today226 * (490 / 226)^4" | bc -l)")
    how="extrapolated from 226 hops as hops^4"
fi
r1=$(ratio "$today490" "$one490")
ra=$(ratio "$today490" "$all490")
echo "490 hops: today ${today490}s ($how)"
echo "  new 1 thread ${one490}s: ${r1}x (target >= 10: $(verdict "$r1" '>=' 10))"
echo "  new $cores threads ${all490}s (target <= 5 s: $(verdict "$all490" '<=' 5)): ${ra}x (target >= 80: $(verdict "$ra" '>=' 80))"
echo "  (processor time of the $cores threads $(cpu all490)s: $(ratio "$(cpu all490)" "$all490") cores busy on average)"

echo
echo "== operation 8, sub-option 1: 8 1 1 502 3 4 4 20"
exec 9>/root/.hopsim-e2e.lock
flock 9
todayRun=$(timed today81 "$today" "$cores" 8 1 1 502 3 4 4 20)
newRun=$(timed all81 "$program" "$cores" 8 1 1 502 3 4 4 20)
oneRun=$(timed one81 "$program" 1 8 1 1 502 3 4 4 20)
flock -u 9
same today81 all81
same today81 one81
r=$(ratio "$todayRun" "$newRun")
echo "whole run: today ${todayRun}s; new $cores threads ${newRun}s (target <= 1.5 s: $(verdict "$newRun" '<=' 1.5)), ${r}x; new 1 thread ${oneRun}s"

script=$scratch/all81/access_point.m
csv=$("$bench" --benchmark_format=csv --benchmark_min_time=1 "$script" 2>/dev/null)
seconds() { echo "$csv" | awk -F, -v name="\"$1/real_time\"" '$1 == name { printf "%.3f", $3 / 1000 }'; }
todayCorr=$(seconds today)
oneCorr=$(seconds new/threads:1)
allCorr=$(seconds "new/threads:$cores")
scipy=$(/usr/bin/python3 "$here/scipy_correlation.py" "$script")
r=$(ratio "$scipy" "$allCorr")
echo "correlator alone: today ${todayCorr}s; new 1 thread ${oneCorr}s, $cores threads ${allCorr}s; scipy FFT ${scipy}s"
echo "  scipy / new on $cores threads: ${r}x (target > 1: $(verdict "$allCorr" '<' "$scipy"))"
echo "machine load after: $(uptime | sed 's/.*load average/load average/')"
