#!/usr/bin/env bash
# Fuzzes the whole dialogue of hopsim with AFL++: arbitrary bytes on standard
# input, starting from one dialogue per menu path (seeds/).
#
#   tests/fuzz/run.sh SECONDS [INSTANCES] [capped|extreme]
#
# capped (the default): two instrumented builds, both refusing any reply beyond HOPSIM_FUZZ_CAP
# (default 12: hyperbolic congruence periods 4 and 10 stay reachable, while
# the largest access point run correlates about 2e8 chip pairs) so that one
# input runs quickly: a plain one (the main instance and most secondaries)
# and one with AddressSanitizer+UBSan (every fourth secondary).  Each
# instance runs in a working directory of its own, where the program's script
# files land (op-8 runs also write /root/access_point.m, see below).  Findings
# stay in build-fuzz/out (AFL_AUTORESUME: a later run goes on from them); the
# script ends non-zero when there is a crash.
#
# extreme: replies are not capped; the seeds (extreme-seeds/) and the
# dictionary (extreme.dict) hold the extremes of the int range and their
# neighbours, powers of two near 2^15, 2^29, 2^30 and 2^31 and large sizes,
# and malformed tokens.  Each input runs under a memory limit of 2 GB (the
# address-space limit of afl-fuzz for the plain build; for the sanitizer
# build, whose shadow memory needs the address space, the same limit built
# into the program's memory budget and the sanitizer's own RSS and allocation
# limits) and a time limit per input.  Findings stay in build-fuzz/out-extreme.
# The body is one block, read whole before it runs, so that editing this file
# during a long run does not change the run.
{
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

seconds=${1:?usage: tests/fuzz/run.sh SECONDS [INSTANCES]}

# Fuzzed op-8 runs write /root/access_point.m thousands of times a second; as
# root the fuzzing runs in a mount namespace of its own where /root is a
# scratch directory, so that the tests running beside it see only their own
# file.  Elsewhere the file lands in the real /root, if it can.
# (Not for a checkout inside /root, which the scratch directory would hide.)
case $root in /root | /root/*) HOPSIM_FUZZ_NAMESPACE=${HOPSIM_FUZZ_NAMESPACE:-no} ;; esac
if [ "$(id -u)" = 0 ] && [ -z "${HOPSIM_FUZZ_NAMESPACE:-}" ] && command -v unshare >/dev/null &&
    unshare --mount true 2>/dev/null; then
    export HOPSIM_FUZZ_NAMESPACE=1
    exec unshare --mount --propagation private "$0" "$@"
fi
cores=$(nproc)
instances=${2:-$(( cores > 3 ? cores - 3 : 1 ))}
mode=${3:-capped}
cap=${HOPSIM_FUZZ_CAP:-12}
base=$root/build-fuzz
memory=2048
case $mode in
capped)
    out=${HOPSIM_FUZZ_OUT:-$base/out} builds=$base seeds=$root/tests/fuzz/seeds
    limits=(-t 3000) plainLimits=(-m none) flags=(-DHOPSIM_FUZZ_CAP="$cap") ;;
extreme)
    out=${HOPSIM_FUZZ_OUT:-$base/out-extreme} builds=$base/extreme seeds=$root/tests/fuzz/extreme-seeds
    limits=(-t 2000 -x "$root/tests/fuzz/extreme.dict") plainLimits=(-m "$memory")
    flags=(-DHOPSIM_FUZZ_CAP= -DHOPSIM_FUZZ_MEMORY_MB=) ;;
*) echo "mode: capped or extreme, not $mode" >&2; exit 2 ;;
esac

command -v afl-fuzz >/dev/null || { echo "afl-fuzz is missing: apt-get install afl++" >&2; exit 1; }

build() {  # build DIR EXTRA-CMAKE-FLAGS...
    local dir=$1
    shift
    CC=afl-clang-fast CXX=afl-clang-fast++ cmake -S "$root" -B "$dir" \
        -DCMAKE_BUILD_TYPE=Release -DHOPSIM_TESTS=OFF "${flags[@]}" "$@" >/dev/null
    cmake --build "$dir" -j 8 --target hopsim >/dev/null
}
if [ "$mode" = capped ]; then
    echo "== building the instrumented programs (replies capped at $cap)"
    build "$builds/plain"
    build "$builds/asan" -DHOPSIM_SANITIZE=ON
else
    echo "== building the instrumented programs (extreme replies, $memory MB per input)"
    build "$builds/plain"
    build "$builds/asan" -DHOPSIM_SANITIZE=ON -DHOPSIM_FUZZ_MEMORY_MB="$memory"
fi

if [ "${HOPSIM_FUZZ_NAMESPACE:-}" = 1 ]; then
    mkdir -p "$base/root"
    mount --bind "$base/root" /root
fi

export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1
export AFL_TRY_AFFINITY=1 AFL_AUTORESUME=1
# A sanitizer report must end the run with a signal, or AFL++ would not
# count it as a crash (UBSan otherwise exits with status 1).
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0
[ "$mode" = extreme ] &&
    ASAN_OPTIONS+=:hard_rss_limit_mb=$((memory + 1024)):max_allocation_size_mb=$memory:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:symbolize=0
# The hit kernel's threads would only compete with the other instances.
export OMP_NUM_THREADS=1
mkdir -p "$out"

pids=()
stop() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap stop INT TERM

for ((i = 0; i < instances; i++)); do
    if ((i == 0)); then
        role=(-M main) name=main program=$builds/plain/hopsim memoryLimit=("${plainLimits[@]}")
    elif ((i % 4 == 3)); then
        role=(-S "asan$i") name=asan$i program=$builds/asan/hopsim memoryLimit=(-m none)
    else
        role=(-S "plain$i") name=plain$i program=$builds/plain/hopsim memoryLimit=("${plainLimits[@]}")
    fi
    work=$builds/work/$name
    mkdir -p "$work"
    (cd "$work" && exec afl-fuzz -i "$seeds" -o "$out" "${role[@]}" \
        "${limits[@]}" "${memoryLimit[@]}" -V "$seconds" -- "$program" >"$builds/$name.log" 2>&1) &
    pids+=($!)
done
echo "== $instances instances for $seconds s; logs in $builds/*.log"
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

echo "== summary"
# Per instance: executions, corpus entries (paths), crashes and hangs saved.
awk -F' *: *' '
    FNR == 1 { n = split(FILENAME, part, "/"); name = part[n - 1] }
    $1 == "execs_done" { e[name] = $2; total += $2 }
    $1 == "corpus_count" { c[name] = $2; if ($2 > paths) paths = $2 }
    $1 == "run_time" { t[name] = $2 }
    $1 == "saved_crashes" { k[name] = $2 }
    $1 == "saved_hangs" { h[name] = $2 }
    END {
        for (i in e) printf "%-8s %10d execs in %5d s, %5d paths, %d crashes, %d hangs\n", i, e[i], t[i], c[i], k[i], h[i]
        printf "total    %10d execs; largest corpus %d paths\n", total, paths
    }' "$out"/*/fuzzer_stats
crashes=$(find "$out" -path '*/crashes/id:*' | wc -l)
hangs=$(find "$out" -path '*/hangs/id:*' | wc -l)
echo "crashes: $crashes  hangs: $hangs  (inputs under $out/*/crashes and */hangs)"
((status == 0)) || echo "an afl-fuzz instance failed; see its log" >&2
((crashes == 0 && status == 0))
exit
}
