#!/usr/bin/env bash
# The README's first steps on a machine without GoogleTest: configure, build
# hopsim alone, install.  The install must succeed with what was built and
# bring the Octave stand-in along.
# Usage: first_run.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# find_package(GTest) is made to fail, as on a machine that lacks it.
cmake -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/configure.log"
grep -q "GoogleTest not found: the tests are left out" "$work/configure.log" || {
    echo "configuring without GoogleTest did not say that the tests are left out" >&2
    exit 1
}
cmake --build "$work/build" -j "$(nproc)" --target hopsim >/dev/null
cmake --install "$work/build" --prefix "$work/prefix" >/dev/null
for file in bin/hopsim share/hopsim/octave/bar3.m; do
    [ -f "$work/prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
# The installed program is the one just built: it shows its menu.
# grep reads the whole menu: a grep -q that stops at the first match could end
# the program with SIGPIPE, which pipefail reports as a failure.
(cd "$work" && printf '9\n' | "$work/prefix/bin/hopsim") | grep '^1) ' >/dev/null || {
    echo "the installed hopsim did not show its menu" >&2
    exit 1
}
echo "configured without GoogleTest, built hopsim alone and installed it"
