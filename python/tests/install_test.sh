#!/usr/bin/env bash
# cmake --install with the user base as prefix puts the package in the user site, where
# the interpreter finds it without PYTHONPATH.  A home of its own keeps the real one clean.
#   install_test.sh PYTHON BUILD_DIR
set -euo pipefail
python=$1 build=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
unset PYTHONPATH
# cmake itself runs without the sanitizer runtimes a sanitizer build preloads.
HOME=$home env -u LD_PRELOAD cmake --install "$build" --prefix "$home/.local" >/dev/null
found=$(cd "$home" && HOME=$home "$python" -c '
import hopsim
print(hopsim.__file__)
print(hopsim.hit_stats(hopsim.hcc(4, 1), hopsim.hcc(4, 1)).maximum)')
expected="$(HOME=$home "$python" -c 'import site; print(site.getusersitepackages())')/hopsim/__init__.py"
if [ "$found" != "$expected"$'\n'4 ]; then
    printf 'the installed package was not the one imported:\n%s\nwanted %s\n' "$found" "$expected" >&2
    exit 1
fi
echo "installed into the user site and imported from there"
