#!/usr/bin/env bash
# Runs one dialogue with hopsim and with hopsim-mpi under mpirun, each in a
# fresh directory, and fails unless standard output, the files written and the
# exit status are byte for byte the same, and every line hopsim writes on the
# error stream appears exactly as often in the job's (once from the console,
# never from the other processes).
#
#   tests/mpi/compare.sh [--block NAME] HOPSIM HOPSIM_MPI RANKS|alone REPLY...
#
# --block NAME puts a directory NAME in both directories first, so that the
# script file of that name is lost.
set -euo pipefail
block=
if [ "$1" = --block ]; then
    block=$2
    shift 2
fi
hopsim=$(realpath "$1")
hopsim_mpi=$(realpath "$2")
ranks=$3
shift 3
replies=$(printf '%s\n' "$@")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/one" "$scratch/job"
if [ -n "$block" ]; then mkdir "$scratch/one/$block" "$scratch/job/$block"; fi
export OMP_NUM_THREADS=2

# RANKS "alone" starts hopsim-mpi without mpirun, a job of one process.
launcher=()
if [ "$ranks" != alone ]; then
    launcher=(mpirun -n "$ranks" --oversubscribe)
    [ "$(id -u)" = 0 ] && launcher+=(--allow-run-as-root)
fi

set +e
(cd "$scratch/one" && printf '%s\n' "$replies" | "$hopsim" >../one.out 2>../one.err)
one_status=$?
(cd "$scratch/job" && printf '%s\n' "$replies" | ${launcher[@]+"${launcher[@]}"} "$hopsim_mpi" >../job.out 2>../job.err)
job_status=$?
set -e

failed=0
if [ "$one_status" != "$job_status" ]; then
    echo "exit status: hopsim $one_status, hopsim-mpi on $ranks ranks $job_status"
    failed=1
fi
if ! cmp "$scratch/one.out" "$scratch/job.out"; then
    diff "$scratch/one.out" "$scratch/job.out" | head -20
    failed=1
fi
if ! diff -r "$scratch/one" "$scratch/job" >"$scratch/files.diff"; then
    echo "the files differ:"
    head -20 "$scratch/files.diff"
    failed=1
fi
while IFS= read -r message; do
    expected=$(grep -cxF -- "$message" "$scratch/one.err" || true)
    found=$(grep -cxF -- "$message" "$scratch/job.err" || true)
    if [ "$expected" != "$found" ]; then
        echo "error stream: '$message' $expected times from hopsim, $found from the job"
        failed=1
    fi
done < <(sort -u "$scratch/one.err")
if [ ! -s "$scratch/one.err" ] && grep -q '^hopsim' "$scratch/job.err"; then
    echo "the job wrote a message where hopsim wrote none:"
    cat "$scratch/job.err"
    failed=1
fi
if [ "$failed" = 0 ]; then
    echo "same output, files and exit status ($one_status) on $ranks ranks"
else
    echo "job's error stream:"
    head -20 "$scratch/job.err"
fi
exit "$failed"
