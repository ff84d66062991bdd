#!/usr/bin/env bash
# A process of the job that dies while a family table is being computed ends
# the whole job with a non-zero status, before the console wrote the report
# or the table's file.
#
#   tests/mpi/dying_rank.sh HOPSIM_MPI
set -euo pipefail
hopsim_mpi=$(realpath "$1")
scratch=$(mktemp -d)
job=
cleanup() {
    # A job paused for the test waits for ever: it goes with its processes.
    [ -n "$job" ] && kill -KILL $(pgrep -P "$job" || true) "$job" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
launcher=(mpirun -n 3 --oversubscribe)
[ "$(id -u)" = 0 ] && launcher+=(--allow-run-as-root)

# Operation 4 on the hyperbolic congruence family of period 346, paused for
# the test half way through its table (the pause is a hook of a run that keeps
# a checkpoint): the job is still under way whatever the speed of the machine.
cd "$scratch"
printf '4\n1\n346\n' | OMP_NUM_THREADS=1 HOPSIM_TEST_PAUSE_AT=1:50 "${launcher[@]}" \
    -x HOPSIM_TEST_PAUSE_AT "$hopsim_mpi" --checkpoint ck >job.out 2>job.err &
job=$!
until grep -q '^hopsim: paused for the test' job.err; do
    kill -0 "$job" 2>/dev/null || { echo "the job ended before it paused"; cat job.err; exit 1; }
    sleep 0.05
done

# The process of rank 1 among the job's.
victim=
for pid in $(pgrep -P "$job" || true); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx 'OMPI_COMM_WORLD_RANK=1'; then
        victim=$pid
    fi
done
[ -n "$victim" ] || { echo "no process of rank 1 among the job's"; cat job.err; exit 1; }
kill -KILL "$victim"

set +e
wait "$job"
status=$?
set -e
job=
echo "exit status after rank 1 was killed: $status"
failed=0
[ "$status" != 0 ] || { echo "the job claimed success"; failed=1; }
[ ! -e hstat.m ] || { echo "hstat.m was written"; failed=1; }
if grep -q 'averaged to the value' job.out; then
    echo "the report was written"
    failed=1
fi
exit "$failed"
