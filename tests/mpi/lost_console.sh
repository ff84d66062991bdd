#!/usr/bin/env bash
# hopsim-mpi under mpirun whose standard output cannot be written: the job
# ends as hopsim alone does (status 3, the reason once on the error stream),
# a reader that goes away ends it by SIGPIPE (or not at all, when the pipe
# took everything) without a crash or a temporary file left,
# and a pipe that takes everything gets the same bytes as hopsim's.
#
#   tests/mpi/lost_console.sh HOPSIM HOPSIM_MPI RANKS
set -euo pipefail
hopsim=$(realpath "$1")
hopsim_mpi=$(realpath "$2")
ranks=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export OMP_NUM_THREADS=2
launcher=(mpirun -n "$ranks" --oversubscribe)
[ "$(id -u)" = 0 ] && launcher+=(--allow-run-as-root)

# Operation 4 on the hyperbolic family of period 10: a table and ./hstat.m.
replies=$'4\n1\n10\n'
failed=0
fail() {
    echo "FAIL: $*"
    head -5 "$scratch/job.err"
    failed=1
}

# How standard output is given | the status | the line the error stream holds once
while IFS='|' read -r output status message; do
    rm -rf "$scratch/run" && mkdir "$scratch/run"
    set +e
    case $output in
    full) (cd "$scratch/run" && printf '%s' "$replies" |
        "${launcher[@]}" "$hopsim_mpi" >/dev/full 2>"$scratch/job.err") ;;
    closed) (cd "$scratch/run" && printf '%s' "$replies" |
        "${launcher[@]}" "$hopsim_mpi" >&- 2>"$scratch/job.err") ;;
    esac
    got=$?
    set -e
    [ "$got" = "$status" ] || fail "standard output $output: status $got, not $status"
    [ "$(grep -cxF -- "$message" "$scratch/job.err" || true)" = 1 ] ||
        fail "standard output $output: the error stream does not hold '$message' once"
    [ -f "$scratch/run/hstat.m" ] || fail "standard output $output: the file is not written"
done <<'CASES'
full|3|hopsim: could not write the console output: No space left on device
closed|3|hopsim: could not write the console output: Bad file descriptor
CASES

# A reader that takes 100 bytes and goes away.
rm -rf "$scratch/run" && mkdir "$scratch/run"
set +e
(cd "$scratch/run" && printf '%s' "$replies" |
    "${launcher[@]}" "$hopsim_mpi" 2>"$scratch/job.err" | head -c 100 >/dev/null;
    exit "${PIPESTATUS[1]}")
got=$?
set -e
# The job ends by SIGPIPE, or with 0 when everything fitted into the pipe
# before the reader went away (a loaded machine); never by a crash.
case $got in 0 | 141) ;; *) fail "a reader gone: status $got" ;; esac
if ls "$scratch/run" | grep -q 'tmp-'; then fail "a reader gone: a temporary file is left"; fi

# A pipe that takes everything.
rm -rf "$scratch/run" "$scratch/one" && mkdir "$scratch/run" "$scratch/one"
(cd "$scratch/one" && printf '%s' "$replies" | "$hopsim" >../one.out)
(cd "$scratch/run" && printf '%s' "$replies" |
    "${launcher[@]}" "$hopsim_mpi" 2>"$scratch/job.err" | cat >../job.out)
if ! cmp -s <(sed 's/0x[0-9a-f]*/ADDR/g' "$scratch/one.out") \
    <(sed 's/0x[0-9a-f]*/ADDR/g' "$scratch/job.out"); then
    fail "through a pipe: the output differs from hopsim's"
fi
[ "$failed" = 0 ] && echo "a lost console is seen on $ranks ranks"
exit "$failed"
