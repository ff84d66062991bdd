#!/usr/bin/env bash
# A table under an address-space limit, as `prlimit --as` sets it: one that
# fits runs to its end on every core (its threads' stacks and the
# allocator's arenas counted, not refused), one that cannot fit is refused
# with status 2 and what it would need, before any code is built.
#   address_limit.sh PROGRAM
set -uo pipefail
program=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
fail=0

# Operation 4 on the hyperbolic family of period 178 needs a few MB.
printf '4\n1\n178\n' | OMP_NUM_THREADS=$(nproc) prlimit --as=184320000 "$program" >fits.out 2>fits.err
status=$?
if [ "$status" != 0 ] || [ "$(grep -c '^progress' fits.out)" != $((178 * 178)) ]; then
    echo "period 178 under 180 000 KiB: status $status, $(grep -c '^progress' fits.out) lines"
    cat fits.err
    fail=1
fi

# Period 4000 needs about 1.5 GB: refused under 1 GiB, with nothing built.
printf '4\n1\n4000\n' | prlimit --as=1073741824 "$program" >refused.out 2>refused.err
status=$?
if [ "$status" != 2 ] || ! grep -q "a table of 4000 codes of 4000 columns would need" refused.err ||
    grep -q "HopCode(" refused.out; then
    echo "period 4000 under 1 GiB: status $status"
    cat refused.err
    fail=1
fi
exit $fail
