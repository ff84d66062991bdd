#!/usr/bin/env bash
# Installs a build into a fresh prefix, then configures, builds and runs an
# outside CMake project that finds it with find_package(hopsim).
# Usage: package_test.sh CMAKE BUILD_DIR PROJECT_DIR CXX CONFIG
set -euo pipefail
cmake=$1 build=$2 project=$3 cxx=$4 config=${5:-Release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build" --config "$config" --prefix "$work/prefix" >/dev/null
"$cmake" -S "$project" -B "$work/build" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE="$config" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
"$cmake" --build "$work/build" >/dev/null
output=$("$work/build/hopsim_user")
expected=$'samples 48\nmaximum 2\nrefused, explained on the console: 1\ntrace 1'
if [[ "$output" != "$expected" ]]; then
    printf 'unexpected output:\n%s\nwanted:\n%s\n' "$output" "$expected" >&2
    exit 1
fi
echo "an outside project built and ran against the installed package"
