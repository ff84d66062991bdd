#!/usr/bin/env bash
# pip builds the package from a copy of the source tree (pip writes its build
# folders and egg-info beside the sources) into a fresh venv that sees the
# system's packages, offline; the venv's interpreter then imports it from
# another folder.  A venv without the system's packages gets a build that
# names the requirement it lacks.
#   pip_install_test.sh PYTHON SOURCE_DIR VERSION
set -euo pipefail
python=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/source" "$work/elsewhere"
tar -C "$source" --exclude='./build*' --exclude=./out --exclude=./.git -cf - . |
    tar -C "$work/source" -xf -
# The build runs without the sanitizer runtimes a sanitizer build preloads and
# without the build tree's package on the path.
unset PYTHONPATH LD_PRELOAD
export HOME=$work PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 CMAKE_BUILD_PARALLEL_LEVEL=4
"$python" -m venv --system-site-packages "$work/venv"
if ! "$work/venv/bin/python" -m pip install --no-build-isolation "$work/source" \
        >"$work/pip.log" 2>&1; then
    cat "$work/pip.log" >&2
    exit 1
fi
found=$(cd "$work/elsewhere" && "$work/venv/bin/python" -c '
import hopsim
print(hopsim.__file__)
print(hopsim.__version__, hopsim.hit_stats(hopsim.hcc(4, 1), hopsim.hcc(4, 1)).maximum)')
site=$("$work/venv/bin/python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
expected="$site/hopsim/__init__.py"$'\n'"$3 4"
if [ "$found" != "$expected" ]; then
    printf 'the package pip installed was not the one imported:\n%s\nwanted\n%s\n' \
        "$found" "$expected" >&2
    exit 1
fi
echo "pip installed hopsim $3 into a venv and imported it from there"

# A venv that sees none of the system's packages has setuptools but (Debian's
# python3 and most others) no wheel package: the build names what it lacks.
"$python" -m venv "$work/bare"
if "$work/bare/bin/python" -c '
import importlib.util as found, sys
sys.exit(0 if found.find_spec("setuptools") and not found.find_spec("wheel") and
         not found.find_spec("setuptools.command.bdist_wheel") else 1)' 2>/dev/null; then
    if "$work/bare/bin/python" -m pip install --no-build-isolation "$work/source" \
            >"$work/bare.log" 2>&1; then
        echo "pip built hopsim without the wheel package" >&2
        exit 1
    fi
    if ! grep -q "building hopsim needs the Python package 'wheel'" "$work/bare.log"; then
        echo "the build without the wheel package did not name it:" >&2
        cat "$work/bare.log" >&2
        exit 1
    fi
    echo "without the wheel package the build named it"
else
    echo "a bare venv of $python has the wheel package or lacks setuptools: not tried without it"
fi
