#!/usr/bin/env bash
# A family table stopped part way with --checkpoint resumes from its saved
# figures: the resumed run's standard output, error stream and hstat.m are
# those of a run never stopped, and it removes the checkpoint when done.
#
#   tests/checkpoint/resume.sh PROGRAM term|kill [RANKS]
#
# term: SIGTERM once a quarter of the progress lines are out (the figures are
# saved on the signal); kill: SIGKILL then, once a periodic save is on disk.
# The lines of the last rows come fastest (most of their pairs mirror earlier
# ones), so a quarter of them is about 45 % of the work.
# With RANKS the program is hopsim-mpi under mpirun on that many processes.
set -euo pipefail
program=$(realpath "$1")
how=$2
ranks=${3:-}
scratch=$(mktemp -d)
job=
cleanup() {
    [ -n "$job" ] && kill -KILL "$job" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

launcher=()
hook=()
if [ -n "$ranks" ]; then
    launcher=(mpirun -n "$ranks" --oversubscribe -x OMP_NUM_THREADS)
    [ "$(id -u)" = 0 ] && launcher+=(--allow-run-as-root)
    hook=(-x HOPSIM_CHECKPOINT_INTERVAL_MS)
fi
# Seconds of work on one thread a process: long enough to stop in the middle.
replies='4 1 346'
lines=$((346 * 346))
export OMP_NUM_THREADS=1

mkdir "$scratch/whole" "$scratch/stopped"
(cd "$scratch/whole" && echo "$replies" | "${launcher[@]}" "$program" >out 2>err)

cd "$scratch/stopped"
# The test hook: a save every 50 ms instead of every 10 s.
echo "$replies" | HOPSIM_CHECKPOINT_INTERVAL_MS=50 "${launcher[@]}" "${hook[@]}" "$program" --checkpoint ck \
    >out.1 2>err.1 &
job=$!
ready=
for _ in $(seq 3000); do
    done_lines=$(grep -c '^progress' out.1 2>/dev/null || true)
    if [ "${done_lines:-0}" -ge $((lines / 4)) ] && [ -s ck ]; then
        ready=1
        break
    fi
    if ! kill -0 "$job" 2>/dev/null; then break; fi
    sleep 0.02
done
[ -n "$ready" ] || { echo "the run ended before it could be stopped"; cat err.1; exit 1; }
if [ "$how" = kill ]; then
    # Every process of the run at once, none of them told.
    kill -KILL $(pgrep -P "$job" || true) "$job" 2>/dev/null || true
else
    kill -TERM "$job"
fi
set +e
wait "$job"
status=$?
set -e
job=
stopped_lines=$(grep -c '^progress' out.1 || true)
echo "stopped by SIG${how^^} with status $status after $stopped_lines of $lines progress lines"
failed=0
[ "$status" != 0 ] || { echo "the stopped run claimed success"; failed=1; }
[ -s ck ] || { echo "no checkpoint was left"; exit 1; }
[ ! -e hstat.m ] || { echo "the stopped run wrote hstat.m"; failed=1; }
ls -A | grep -q '\.ck\.tmp-' && [ "$how" = term ] && { echo "a temporary file was left"; failed=1; }

echo "$replies" | "${launcher[@]}" "$program" --checkpoint ck >out 2>err
for file in out err hstat.m; do
    cmp "$file" "../whole/$file" || { echo "$file differs from the run never stopped"; failed=1; }
done
[ ! -e ck ] || { echo "the completed run left its checkpoint"; failed=1; }
exit "$failed"
