#!/usr/bin/env bash
# Operation 6 over the whole table (limits 1 and 491, about 3.3 million
# progress lines), timed with one thread and with every core.
#   op6.sh [PROGRAM]   (default build/hopsim)
here=$(dirname "$0")
echo "expected running time: about 5 minutes on 15 cores of 2.6 GHz (4.5 of them the one-thread run)"
exec bash "$here/timed_run.sh" "${1:-build/hopsim}" "operation 6, limits 1 and 491" 6 1 491
