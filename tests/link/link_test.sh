#!/usr/bin/env bash
# Compiles a program of the user's own against the object modules of a build
# and runs it: the pulse library must link without the rest of hopsim.
# Usage: link_test.sh CXX BUILD_DIR SOURCE_DIR [extra compiler flags...]
set -euo pipefail
cxx=$1 build=$2 source=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cxx" -std=c++20 "$@" -I"$source/src/hopcode" -I"$source/src/hitmatrix" \
    -I"$source/src/monocycles" -I"$source/src/signalstxrx" \
    "$source/tests/link/pulse_user.cpp" \
    "$build/hopcode.o" "$build/hitmatrix.o" "$build/monocycles.o" "$build/signalstxrx.o" \
    -ltbb -lm -o "$work/pulse_user"
output=$(cd "$work" && ./pulse_user)
# A code of period 4 has 16 chips and 4 pulses; each pulse becomes 3 samples.
expected=$'HopCode(4, 4)\nHyperHopCode(4, 1)\nchips 16, samples 48, pulses 12, peak 1\n~HopCode()'
if [[ "$output" != "$expected" ]]; then
    printf 'unexpected output:\n%s\nwanted:\n%s\n' "$output" "$expected" >&2
    exit 1
fi
echo "pulse_user linked against the object modules and ran"
