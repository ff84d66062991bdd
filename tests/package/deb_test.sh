#!/usr/bin/env bash
# Builds the Debian package of a build with cpack, checks what it holds, and
# runs what it holds from the unpacked tree (never installed on the machine):
# the programs give the build's own output, the Python module imports with
# Debian's python3, and an outside CMake project builds against its package.
#
#   tests/package/deb_test.sh CPACK CMAKE BUILD_DIR SOURCE_DIR PYTHON CXX MPI(ON|OFF)
set -euo pipefail
cpack=$1 cmake=$2 build=$(realpath "$3") source=$(realpath "$4") python=$5 cxx=$6 mpi=$7
for tool in dpkg-deb; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
debs=("$work"/out/*.deb)
[ "${#debs[@]}" = 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no one package in ${debs[*]}"; exit 1; }
deb=${debs[0]}
echo "built $(basename "$deb")"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
python_dir=/usr/lib/python3/dist-packages/hopsim
wanted=(/usr/bin/hopsim /usr/bin/hopsim-static /usr/share/man/man1/hopsim.1
    /usr/share/man/man1/hopsim-static.1 /usr/include/hopsim/hopcode.h /usr/include/hopsim/hitmatrix.h
    /usr/share/doc/hopsim/CHANGELOG.md /usr/share/doc/hopsim/examples/replies/op1-hcc-auto.txt
    /usr/share/hopsim/octave/bar3.m "$python_dir/__init__.py")
[ "$mpi" = ON ] && wanted+=(/usr/bin/hopsim-mpi /usr/share/man/man1/hopsim-mpi.1)
for path in "${wanted[@]}"; do
    grep -qxF "$path" "$work/contents" || fail "the package lacks $path"
done
for pattern in '^/usr/lib/(.*/)?libhopsim\.a$' '^/usr/lib/(.*/)?cmake/hopsim/hopsimConfig\.cmake$' \
    '^/usr/lib/(.*/)?cmake/hopsim/hopsimConfigVersion\.cmake$' \
    "^$python_dir/_core\\.cpython-[0-9]+-.*\\.so\$"; do
    grep -qE "$pattern" "$work/contents" || fail "the package lacks a file matching $pattern"
done
# Nothing of the build machine's own paths.
if grep -vE '^/usr(/|$)' "$work/contents" | grep -q .; then
    fail "the package holds files outside /usr: $(grep -vE '^/usr(/|$)' "$work/contents" | head -3)"
fi
dpkg-deb -f "$deb" Package Version Architecture Depends >"$work/fields"
project_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
grep -qx "Version: $project_version" "$work/fields" ||
    fail "the package's version is not the project's: $(cat "$work/fields")"
grep -q '^Depends:.*libgomp1' "$work/fields" || fail "the package does not depend on libgomp1"
grep -q '^Depends:.*python3-numpy' "$work/fields" || fail "the package does not depend on numpy"

dpkg-deb -x "$deb" "$work/root"
usr=$work/root/usr
# The unpacked programs answer as the build's do (operation 4 on the family of period 10).
printf '%s\n' 4 1 10 >"$work/replies"
programs=(hopsim hopsim-static)
[ "$mpi" = ON ] && programs+=(hopsim-mpi)
for program in "${programs[@]}"; do
    mkdir -p "$work/run-$program" "$work/ref-$program"
    status=0
    (cd "$work/run-$program" && "$usr/bin/$program" <"$work/replies" >stdout 2>stderr) || status=$?
    (cd "$work/ref-$program" && "$build/$program" <"$work/replies" >stdout 2>stderr) || true
    [ "$status" = 0 ] || fail "the unpacked $program ended with status $status: $(cat "$work/run-$program/stderr")"
    cmp -s "$work/run-$program/stdout" "$work/ref-$program/stdout" ||
        fail "the unpacked $program writes another standard output than the build's"
    cmp -s "$work/run-$program/hstat.m" "$work/ref-$program/hstat.m" ||
        fail "the unpacked $program writes another hstat.m than the build's"
    version=$("$usr/bin/$program" --version </dev/null) || fail "$program --version failed"
    [ "${version##* }" = "$project_version" ] ||
        fail "$program --version says [$version], not version $project_version"
done

imported=$(cd "$work" && PYTHONPATH=$work/root$python_dir/.. PYTHONNOUSERSITE=1 \
    "$python" -c 'import hopsim; print(hopsim.__file__); print(hopsim.hit_stats(hopsim.hcc(4, 1), hopsim.hcc(4, 1)).maximum)') ||
    fail "python3 cannot import the unpacked module"
[ "$imported" = "$work/root$python_dir/__init__.py"$'\n'4 ] ||
    fail "python3 imported [$imported], not the unpacked module's figures"

# The library, headers and CMake package, from the unpacked tree.
"$cmake" -S "$source/tests/package" -B "$work/user" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$usr" >"$work/user.log" 2>&1 &&
    "$cmake" --build "$work/user" >>"$work/user.log" 2>&1 &&
    "$work/user/hopsim_user" >"$work/user.out" ||
    { cat "$work/user.log"; fail "an outside project does not build against the unpacked package"; }
grep -q '^samples 48$' "$work/user.out" 2>/dev/null || fail "the outside project's program did not run"

[ "$failed" = 0 ] && echo "ok   $(basename "$deb"): its contents, programs, module and CMake package"
exit "$failed"
