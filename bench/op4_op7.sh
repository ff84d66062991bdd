#!/usr/bin/env bash
# Operation 7 with 100 hops and maximum multiplicity 50, and operation 4 for
# the hyperbolic congruence family of period 490, each timed with one thread
# and with every core.
#   op4_op7.sh [PROGRAM]   (default build/hopsim)
here=$(dirname "$0")
program=${1:-build/hopsim}
echo "expected running time: about 40 s on 15 cores of 2.6 GHz (most of it the one-thread runs)"
bash "$here/timed_run.sh" "$program" "operation 7, 100 hops, multiplicity up to 50" 7 100 50
bash "$here/timed_run.sh" "$program" "operation 4, family 1, period 490" 4 1 490
