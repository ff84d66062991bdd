#!/usr/bin/env bash
# --checkpoint on a family table stopped part way.
#
#   tests/checkpoint/checkpoint.sh PROGRAM CASE [RANKS]
#
# With RANKS the program is hopsim-mpi under mpirun on that many processes.
# The table is stopped where the program pauses for the test
# (HOPSIM_TEST_PAUSE_AT: half its representatives final, whatever the speed of
# the machine), then started again with the same file; CASE says how it was
# stopped and what became of the file meanwhile:
#
#   term              SIGTERM: the figures are saved on the signal
#   int               SIGINT (Ctrl-C), likewise
#   kill              SIGKILL once a periodic save is on disk
#   foreign           resumed with other replies
#   truncated         the file cut to half its length
#   corrupted         one byte of its figures changed
#   other-version     written by another version of the program
#   altered           a figure changed and the checksum made to match again:
#                     the resumed run takes it (its file shows it)
#   other-table       its first table's size changed (the checksum made to
#                     match): not the table the replies make
#   not-a-checkpoint  no table is stopped; FILE holds a text of the user's
#
# and, each stopped by SIGTERM, the other tables and sweeps:
#
#   sweep-hops        operation 6, stopped in a later table of its sweep
#   sweep-multiplicity operation 7
#   access-point      operation 8 then 2 (no progress lines)
#
# A resumed run's standard output, error stream and files are those of a
# run never stopped (save the one line that says a checkpoint is not used),
# and it removes the checkpoint when done; a file that is no checkpoint is
# refused with status 2 and left as it was.
set -euo pipefail
program=$(realpath "$1")
case=$2
ranks=${3:-}
scratch=$(mktemp -d)
job=
cleanup() {
    # A run paused for the test waits for ever: it goes with its processes.
    [ -n "$job" ] && kill -KILL $(pgrep -P "$job" || true) "$job" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

launcher=()
hook=()
if [ -n "$ranks" ]; then
    launcher=(mpirun -n "$ranks" --oversubscribe -x OMP_NUM_THREADS)
    [ "$(id -u)" = 0 ] && launcher+=(--allow-run-as-root)
    hook=(-x HOPSIM_CHECKPOINT_INTERVAL_MS -x HOPSIM_TEST_PAUSE_AT)
fi
# Seconds of work on one thread a process: long enough to stop in the middle.
# A sanitizer build runs some six times slower: SMALL=1 in the environment
# takes smaller tables for it.
if [ -n "${SMALL:-}" ]; then
    replies='4 1 226' foreign='4 1 112' hops='6 100 150' multiplicity='7 70 35'
    access='8 2 4 130 1'
else
    replies='4 1 346' foreign='4 1 226' hops='6 150 200' multiplicity='7 100 50'
    access='8 2 4 226 1'
fi
case $case in
sweep-hops) replies=$hops ;;
sweep-multiplicity) replies=$multiplicity ;;
access-point) replies=$access ;;
esac
resumed_replies=$replies
[ "$case" = foreign ] && resumed_replies=$foreign
export OMP_NUM_THREADS=1

# The run never stopped, and how many lines the stopped one would write.
mkdir "$scratch/whole" "$scratch/stopped"
(cd "$scratch/whole" && echo "$resumed_replies" | "${launcher[@]}" "$program" >out 2>err)
lines=$(grep -c '^progress' "$scratch/whole/out" || true)
if [ "$case" = foreign ]; then
    period=${replies##* }
    lines=$((period * period))
fi
cd "$scratch/stopped"
failed=0

if [ "$case" = not-a-checkpoint ]; then
    echo 'notes of the user' >ck
    set +e
    echo "$replies" | "${launcher[@]}" "$program" --checkpoint ck >out 2>err
    status=$?
    set -e
    cat err
    [ "$status" = 2 ] || { echo "status $status, not 2"; failed=1; }
    [ "$(cat ck)" = 'notes of the user' ] || { echo "the file was changed"; failed=1; }
    grep -q '^hopsim: ck is not a checkpoint' err || { echo "no refusal said"; failed=1; }
    [ ! -e hstat.m ] || { echo "the refused run wrote hstat.m"; failed=1; }
    exit "$failed"
fi

# The tables the checkpoint holds and the figures of its last: which table
# the stopped run was in, and how far.
saved_figures() {
    python3 - ck <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
at = 32
replies, = struct.unpack_from('=Q', data, at)
at += 8 + 4 * replies
tables, = struct.unpack_from('=Q', data, at)
at += 8
count = 0
for _ in range(tables):
    rows, columns, representatives, size, count = struct.unpack_from('=5Q', data, at)
    at += 40 + count * size
print(tables, count)
PY
}

# The test hooks: the run stops in the middle of a table (half its
# representatives final; in a sweep a later table than the first), says so on
# its error stream and waits there for the signal, so it is stopped at the
# same point however fast the machine; and a save every 50 ms instead of every
# 10 s, so that a file is there to kill the run over or to change.  Stopped by
# SIGTERM or SIGINT, the run keeps the 10 s: its checkpoint is then the one
# saved on the signal.
pause_at=1:50
case $case in
sweep-hops) pause_at=3:50 ;;
sweep-multiplicity) pause_at=2:50 ;;
esac
interval=50
on_signal=
case $case in term | int)
    interval=10000 on_signal=1 ;;
esac
# A shell starts a job in the background with SIGINT ignored, which the
# program keeps: for the int case it is made to end the run again.
interruptible=()
[ "$case" = int ] && interruptible=(python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.execvp(sys.argv[1], sys.argv[1:])')
echo "$replies" | HOPSIM_CHECKPOINT_INTERVAL_MS=$interval HOPSIM_TEST_PAUSE_AT=$pause_at \
    "${interruptible[@]}" "${launcher[@]}" "${hook[@]}" "$program" --checkpoint ck >out.1 2>err.1 &
job=$!
pause_line='^hopsim: paused for the test in table \([0-9]*\) with \([0-9]*\) of [0-9]* representatives final$'
# Until the run says it waits (ctest's time limit stands for a run that
# never does).
until grep -q "$pause_line" err.1; do
    kill -0 "$job" 2>/dev/null || { echo "the run ended before it paused"; cat err.1; exit 1; }
    sleep 0.02
done
paused=$(sed -n "s/$pause_line/\1 \2/p" err.1)
echo "paused in table ${paused% *} with ${paused#* } representatives final"
if [ "$case" = kill ]; then
    # Until a periodic save holds what the paused run knows.
    until [ -s ck ] && [ "$(saved_figures)" = "$paused" ]; do
        kill -0 "$job" 2>/dev/null || { echo "the run ended before it saved"; cat err.1; exit 1; }
        sleep 0.02
    done
fi
if [ -n "$on_signal" ] && [ -e ck ]; then
    # Only on a machine so slow that half the table took 10 s.
    echo "a periodic save came before the signal"
    on_signal=
fi
if [ "$case" = kill ]; then
    # Every process of the run at once, none of them told.
    kill -KILL $(pgrep -P "$job" || true) "$job" 2>/dev/null || true
else
    kill -"$([ "$case" = int ] && echo INT || echo TERM)" "$job"
fi
set +e
wait "$job" 2>/dev/null
status=$?
set -e
job=
echo "stopped with status $status after $(grep -c '^progress' out.1 || true) of $lines progress lines"
[ "$status" != 0 ] || { echo "the stopped run claimed success"; failed=1; }
[ -s ck ] || { echo "no checkpoint was left${on_signal:+ (none is saved on the signal)}"; exit 1; }
ls -A | grep -q '\.m$' && { echo "the stopped run wrote a script"; failed=1; }
if [ "$case" != kill ] && ls -A | grep -q '\.tmp-'; then
    echo "a temporary file was left"
    failed=1
fi

# The checkpoint holds every figure the run had when it paused: the earlier
# tables whole, and as many representatives of its table as it said.
saved=$(saved_figures)
echo "the checkpoint holds $saved (tables, representatives of the last)"
[ "$saved" = "$paused" ] || { echo "the checkpoint is not what the paused run knew"; failed=1; }

# Writes a value (a Python struct format) at an offset of the checkpoint and
# makes its checksum (64-bit FNV-1a of everything before it) match again.
rewrite() {
    python3 - ck "$@" <<'PY'
import struct, sys
path, at, form, value = sys.argv[1], int(sys.argv[2]), '=' + sys.argv[3], int(sys.argv[4])
data = bytearray(open(path, 'rb').read()[:-8])
data[at:at + struct.calcsize(form)] = struct.pack(form, value)
h = 0xcbf29ce484222325
for b in data:
    h = ((h ^ b) * 0x100000001b3) & 0xffffffffffffffff
open(path, 'wb').write(bytes(data) + struct.pack('=Q', h))
PY
}

length=$(stat -c %s ck)
# The figures of the first table start after the header (32 bytes), the
# count of replies and the three replies (20), the count of tables (8) and the
# table's five sizes (40).
figures=100
expected_line=
case $case in
truncated)
    truncate -s $((length / 2)) ck
    expected_line='is damaged'
    ;;
corrupted)
    printf '\x5a' | dd of=ck bs=1 seek=$(((figures + length) / 2)) conv=notrunc status=none
    expected_line='is damaged'
    ;;
other-version)
    printf '1.9.9' | dd of=ck bs=1 seek=16 conv=notrunc status=none
    expected_line='is of another version'
    ;;
foreign)
    expected_line='is of other replies'
    ;;
altered)
    # The maximum of pair (0,0) becomes 999.
    rewrite $figures i 999
    ;;
other-table)
    # 345 rows instead of 346.
    rewrite $((figures - 40)) Q 345
    expected_line='is of another table'
    ;;
esac

set +e
echo "$resumed_replies" | "${launcher[@]}" "$program" --checkpoint ck >out 2>err
status=$?
set -e
[ "$status" = 0 ] || { echo "the resumed run ended with status $status"; failed=1; }
if [ -n "$expected_line" ]; then
    cat err
    [ "$(wc -l <err)" = 1 ] && grep -q "^hopsim: the checkpoint ck $expected_line.*; the run starts afresh$" err ||
        { echo "not the one line on the error stream"; failed=1; }
    cp ../whole/err err
fi
if [ "$case" = altered ]; then
    cmp -s hstat.m ../whole/hstat.m && { echo "the altered figure was not taken"; failed=1; }
    grep -q ' 999 ' out || { echo "the console does not show the altered figure"; failed=1; }
else
    for file in $(ls ../whole); do
        cmp "$file" "../whole/$file" || { echo "$file differs from the run never stopped"; failed=1; }
    done
fi
[ ! -e ck ] || { echo "the completed run left its checkpoint"; failed=1; }
exit "$failed"
