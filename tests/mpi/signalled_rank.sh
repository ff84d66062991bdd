#!/usr/bin/env bash
# SIGTERM or SIGINT sent to one process of a job alone, not the console's,
# ends the job as the same signal sent to the console's process does: the
# figures are saved in the checkpoint and the job ends by the signal, without
# the table's file.
#
#   tests/mpi/signalled_rank.sh HOPSIM_MPI TERM|INT
#
# The signal goes to the process of rank 1 once the console has written its
# first progress line, in a table that takes three single-threaded processes
# many seconds more: a signal that is swallowed lets the job run on to
# status 0.
set -euo pipefail
hopsim_mpi=$(realpath "$1")
signal=$2
scratch=$(mktemp -d)
job=
cleanup() {
    [ -n "$job" ] && kill -KILL $(pgrep -P "$job" || true) "$job" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
launcher=(mpirun -n 3 --oversubscribe)
[ "$(id -u)" = 0 ] && launcher+=(--allow-run-as-root)
# A shell starts a job in the background with SIGINT ignored, which the
# processes keep: it is made to end a run again.
interruptible=(python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.execvp(sys.argv[1], sys.argv[1:])')

cd "$scratch"
printf '4\n1\n700\n' | OMP_NUM_THREADS=1 "${interruptible[@]}" "${launcher[@]}" "$hopsim_mpi" \
    --checkpoint ck >job.out 2>job.err &
job=$!

victim=
for _ in $(seq 3000); do
    if grep -q '^progress' job.out 2>/dev/null; then
        for pid in $(pgrep -P "$job" || true); do
            if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx 'OMPI_COMM_WORLD_RANK=1'; then
                victim=$pid
            fi
        done
        [ -n "$victim" ] && break
    fi
    kill -0 "$job" 2>/dev/null || break
    sleep 0.02
done
[ -n "$victim" ] || { echo "the job never got under way"; cat job.err; exit 1; }
kill -"$signal" "$victim"

set +e
wait "$job"
status=$?
set -e
job=
lines=$(grep -c '^progress' job.out || true)
echo "SIG$signal to rank 1: the job ended with status $status after $lines progress lines"
failed=0
[ "$status" != 0 ] || { echo "the job ran on to status 0"; failed=1; }
# mpirun ends as its process ended: by the signal, 128 plus its number.
[ "$status" = $((128 + $(kill -l "$signal"))) ] ||
    { echo "the job did not end by SIG$signal:"; cat job.err; failed=1; }
[ ! -e hstat.m ] || { echo "hstat.m was written"; failed=1; }
if ls -A | grep -q '\.tmp-'; then
    echo "a temporary file was left"
    failed=1
fi
# The checkpoint is whole (its checksum, 64-bit FNV-1a, matches) and holds
# figures.
python3 - ck <<'PY' || failed=1
import struct, sys
try:
    data = open(sys.argv[1], 'rb').read()
except OSError:
    sys.exit("no checkpoint was saved")
h = 0xcbf29ce484222325
for b in data[:-8]:
    h = ((h ^ b) * 0x100000001b3) & 0xffffffffffffffff
if data[:8] != b'HOPSIMCK' or struct.unpack('=Q', data[-8:])[0] != h:
    sys.exit("the checkpoint is not whole")
at = 32
replies, = struct.unpack_from('=Q', data, at)
at += 8 + 4 * replies
tables, = struct.unpack_from('=Q', data, at)
known = struct.unpack_from('=5Q', data, at + 8)[4] if tables else 0
print(f"the checkpoint holds the figures of {known} representatives")
sys.exit(0 if known > 0 else "the checkpoint holds no figures")
PY
exit "$failed"
