#!/usr/bin/env bash
# The command line of hopsim-mpi alone and under mpirun: the version and the
# help once (from the console's process only) with status 0, an unknown option
# refused once with status 2, and the menu itself unchanged by an option.
#
#   tests/mpi/options.sh HOPSIM_MPI RANKS|alone VERSION
set -euo pipefail
hopsim_mpi=$(realpath "$1")
ranks=$2
version=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
launcher=()
if [ "$ranks" != alone ]; then
    launcher=(mpirun -n "$ranks" --oversubscribe)
    [ "$(id -u)" = 0 ] && launcher+=(--allow-run-as-root)
fi

failed=0
# arguments | expected status | the exact standard output, or how it starts
# when the text ends in "..." | a line the error stream must hold once
while IFS='|' read -r arguments status out err; do
    read -ra args <<<"$arguments"
    set +e
    (cd "$scratch" && printf '9\n' | ${launcher[@]+"${launcher[@]}"} "$hopsim_mpi" "${args[@]}" \
        >"$scratch/out" 2>"$scratch/err")
    got=$?
    set -e
    actual=$(cat "$scratch/out"; echo .)
    out=${out//@VERSION@/$version}
    wanted=$(printf '%b.' "$out")
    if [ "${out%...}" != "$out" ]; then
        wanted=$(printf '%b' "${out%...}")
        actual=${actual:0:${#wanted}}
    fi
    if [ "$got" != "$status" ] || [ "$actual" != "$wanted" ]; then
        echo "FAIL: $arguments: status $got (expected $status), output:"
        head -5 "$scratch/out"
        failed=1
    fi
    if [ -n "$err" ] && [ "$(grep -cxF -- "$err" "$scratch/err" || true)" != 1 ]; then
        echo "FAIL: $arguments: the error stream does not hold '$err' once:"
        head -5 "$scratch/err"
        failed=1
    fi
done <<'CASES'
--version|0|hopsim-mpi (hopsim) @VERSION@\n|
--help|0|Usage: hopsim-mpi [OPTION]......|
--bogus|2||hopsim-mpi: unrecognized option '--bogus'
--checkpoint=table.ckpt|0|\n\n\n0) Create a code and show it....|
CASES
[ "$failed" = 0 ] && echo "the command line is read alike on $ranks ranks"
exit "$failed"
