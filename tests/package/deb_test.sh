#!/usr/bin/env bash
# Builds the Debian packages of a build with cpack, checks what each holds and
# depends on, and runs what it holds from the unpacked tree (never installed
# on the machine): the programs give the build's own output, the Python module
# imports with Debian's python3, an outside CMake project builds against the
# development package, and lintian (where installed) finds nothing to report.
#
#   tests/package/deb_test.sh CPACK CMAKE BUILD_DIR SOURCE_DIR PYTHON CXX MPI(ON|OFF) MODULE(ON|OFF)
set -euo pipefail
cpack=$1 cmake=$2 build=$(realpath "$3") source=$(realpath "$4") python=$5 cxx=$6 mpi=$7 module=$8
for tool in dpkg-deb; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# What cpack, the programs (Open MPI's session folder) and lintian leave in
# the temporary folder stays in the test's own.
mkdir "$work/tmp" "$work/home"
export TMPDIR=$work/tmp
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
project_version=$(cache CMAKE_PROJECT_VERSION)
version=$project_version-$(cache HOPSIM_DEBIAN_REVISION)

packages=(hopsim libhopsim-dev)
[ "$mpi" = ON ] && packages+=(hopsim-mpi)
[ "$module" = ON ] && packages+=(python3-hopsim)
declare -A deb
for package in "${packages[@]}"; do
    found=("$work/out/${package}_${version}"_*.deb)
    [ -f "${found[0]}" ] || { echo "FAIL: no package $package $version in: $(ls "$work/out")"; exit 1; }
    deb[$package]=${found[0]}
done
built=("$work"/out/*.deb)
[ "${#built[@]}" = "${#packages[@]}" ] ||
    fail "cpack built $(cd "$work/out" && echo *.deb), not the packages ${packages[*]}"
echo "built ${packages[*]} $version"

# What each package holds: the path (and a link's target) of every file.
python_dir=/usr/lib/python3/dist-packages/hopsim
man=/usr/share/man/man1
declare -A wanted=(
    [hopsim]="/usr/bin/hopsim /usr/bin/hopsim-static $man/hopsim.1.gz $man/hopsim-static.1.gz
        /usr/share/doc/hopsim/README.md.gz /usr/share/doc/hopsim/examples/replies/op1-hcc-auto.txt
        /usr/share/hopsim/octave/bar3.m"
    [hopsim-mpi]="/usr/bin/hopsim-mpi $man/hopsim-mpi.1.gz"
    [libhopsim-dev]="/usr/include/hopsim/hopcode.h /usr/include/hopsim/hitmatrix.h"
    [python3-hopsim]="$python_dir/__init__.py $python_dir/_version.py"
)
declare -A matching=(
    [libhopsim-dev]='^/usr/lib/(.*/)?libhopsim\.a$ ^/usr/lib/(.*/)?cmake/hopsim/hopsimConfig\.cmake$
        ^/usr/lib/(.*/)?cmake/hopsim/hopsimConfigVersion\.cmake$'
    [python3-hopsim]="^$python_dir/_core\\.cpython-[0-9]+-.*\\.so\$"
)
for package in "${packages[@]}"; do
    dpkg-deb -c "${deb[$package]}" | awk '$1 !~ /^d/ {print $6, $7, $8}' | sed 's|^\./|/|' \
        >"$work/$package.contents"
    cut -d' ' -f1 "$work/$package.contents" >"$work/$package.files"
    doc=/usr/share/doc/$package
    for path in ${wanted[$package]} $doc/copyright $doc/changelog.Debian.gz $doc/changelog.gz; do
        grep -qxF "$path" "$work/$package.files" || fail "$package lacks $path"
    done
    for pattern in ${matching[$package]:-}; do
        grep -qE "$pattern" "$work/$package.files" || fail "$package lacks a file matching $pattern"
    done
    # Nothing of the build machine's own paths, no byte code, no page left uncompressed.
    if grep -vE '^/usr/' "$work/$package.files" | grep -q .; then
        fail "$package holds files outside /usr: $(grep -vE '^/usr/' "$work/$package.files" | head -3)"
    fi
    if grep -qE '__pycache__|\.pyc$' "$work/$package.files"; then fail "$package holds byte code"; fi
    if grep '^/usr/share/man/' "$work/$package.files" | grep -qv '\.gz$'; then
        fail "$package holds uncompressed man pages"
    fi
done
# The programs, the library and the module each in its own package.
for path in /usr/bin/hopsim-mpi "$python_dir/__init__.py" /usr/include/hopsim/hopcode.h; do
    owners=$(grep -lxF "$path" "$work"/*.files | wc -l) || true
    [ "$owners" -le 1 ] || fail "$path is in $owners packages"
done
grep -q '^/usr/bin/' "$work/libhopsim-dev.files" && fail "libhopsim-dev holds programs"

# Each package's fields: the version, and only the dependencies it needs.
for package in "${packages[@]}"; do
    dpkg-deb -f "${deb[$package]}" Package Version Depends >"$work/$package.fields"
    grep -qx "Package: $package" "$work/$package.fields" || fail "${deb[$package]} is not $package"
    grep -qx "Version: $version" "$work/$package.fields" ||
        fail "$package's version is not $version: $(cat "$work/$package.fields")"
    sed -n 's/^Depends: //p' "$work/$package.fields" | tr ',' '\n' | sed 's/^ *//' >"$work/$package.depends"
    if [ "$package" != hopsim-mpi ] && grep -qi 'mpi' "$work/$package.depends"; then
        fail "$package depends on MPI: $(tr '\n' ' ' <"$work/$package.depends")"
    fi
done
depends() { grep -qE "^$2( |$)" "$work/$1.depends" || fail "$1 does not depend on ${2//\\/}: $(tr '\n' ' ' <"$work/$1.depends")"; }
depends hopsim libtbb12
depends hopsim 'libstdc\+\+6'
if [ "$mpi" = ON ]; then
    depends hopsim-mpi 'libopenmpi[0-9]+'
    depends hopsim-mpi "hopsim \\(= $version\\)"
fi
if [ "$module" = ON ]; then
    depends python3-hopsim python3-numpy
    depends python3-hopsim 'python3 \(>= 3\.[0-9]+\)'
    depends python3-hopsim libtbb12
fi

# Each package unpacked into its own root, and all of them into one, as an
# install would lay them out.
for package in "${packages[@]}"; do
    dpkg-deb -x "${deb[$package]}" "$work/root-$package"
    dpkg-deb -x "${deb[$package]}" "$work/root"
done

# The copyright in the machine-readable format, the Debian changelog of this version.
for package in "${packages[@]}"; do
    doc=$work/root-$package/usr/share/doc/$package
    head -1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "$package's copyright is not in the machine-readable format"
    grep -q '^License: ' "$doc/copyright" || fail "$package's copyright names no licence"
    gzip -cd "$doc/changelog.Debian.gz" | head -1 | grep -q "^hopsim ($version) " ||
        fail "$package's changelog.Debian.gz does not begin with version $version"
    gzip -cd "$doc/changelog.gz" | cmp -s - "$source/CHANGELOG.md" ||
        fail "$package's changelog.gz is not the project's changelog"
done

# The man page compressed, the programs' other names links to it that resolve
# in the tree, to a page of the package itself or of one it depends on.
gzip -cd "$work/root$man/hopsim.1.gz" | cmp -s - "$build/man/hopsim.1" ||
    fail "hopsim.1.gz is not the build's man page"
links=(hopsim:hopsim-static)
[ "$mpi" = ON ] && links+=(hopsim-mpi:hopsim-mpi)
for link in "${links[@]}"; do
    package=${link%%:*} page=$man/${link#*:}.1.gz
    [ -L "$work/root$page" ] || { fail "$page is not a link"; continue; }
    target=$(realpath -m "$work/root$page")
    [ -f "$target" ] && [[ "$target" == "$work/root/"* ]] ||
        { fail "$page leads to $(readlink "$work/root$page"), which is not in the unpacked tree"; continue; }
    gzip -cd "$target" 2>/dev/null | cmp -s - "$build/man/hopsim.1" || fail "$page does not lead to hopsim(1)"
    owner=$(grep -lxF "${target#"$work/root"}" "$work"/*.files | xargs -n1 basename | sed 's/\.files$//')
    [ "$owner" = "$package" ] || grep -qE "^$owner \\(= $version\\)" "$work/$package.depends" ||
        fail "$page leads into $owner, which $package does not depend on"
done

# The unpacked programs, each from its own package alone, answer as the
# build's do (operation 4 on the family of period 10); plain hopsim links no MPI.
printf '%s\n' 4 1 10 >"$work/replies"
programs=(hopsim:hopsim hopsim:hopsim-static)
[ "$mpi" = ON ] && programs+=(hopsim-mpi:hopsim-mpi)
for entry in "${programs[@]}"; do
    program=${entry#*:} binary=$work/root-${entry%%:*}/usr/bin/${entry#*:}
    mkdir -p "$work/run-$program" "$work/ref-$program"
    status=0
    (cd "$work/run-$program" && "$binary" <"$work/replies" >stdout 2>stderr) || status=$?
    (cd "$work/ref-$program" && "$build/$program" <"$work/replies" >stdout 2>stderr) || true
    [ "$status" = 0 ] || fail "the unpacked $program ended with status $status: $(cat "$work/run-$program/stderr")"
    cmp -s "$work/run-$program/stdout" "$work/ref-$program/stdout" ||
        fail "the unpacked $program writes another standard output than the build's"
    cmp -s "$work/run-$program/hstat.m" "$work/ref-$program/hstat.m" ||
        fail "the unpacked $program writes another hstat.m than the build's"
    version_line=$("$binary" --version </dev/null) || fail "$program --version failed"
    [ "${version_line##* }" = "$project_version" ] ||
        fail "$program --version says [$version_line], not version $project_version"
done
if command -v ldd >/dev/null && ldd "$work/root-hopsim/usr/bin/hopsim" | grep -qi mpi; then
    fail "the packaged hopsim links MPI: $(ldd "$work/root-hopsim/usr/bin/hopsim" | grep -i mpi)"
fi

if [ "$module" = ON ]; then
    site=$work/root-python3-hopsim$python_dir
    imported=$(cd "$work" && PYTHONPATH=${site%/hopsim} PYTHONNOUSERSITE=1 PYTHONDONTWRITEBYTECODE=1 \
        "$python" -c 'import hopsim; print(hopsim.__file__); print(hopsim.hit_stats(hopsim.hcc(4, 1), hopsim.hcc(4, 1)).maximum)') ||
        fail "python3 cannot import the unpacked module"
    [ "$imported" = "$site/__init__.py"$'\n'4 ] ||
        fail "python3 imported [$imported], not the unpacked module's figures"
fi

# The library, headers and CMake package, from the development package alone.
"$cmake" -S "$source/tests/package" -B "$work/user" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$work/root-libhopsim-dev/usr" >"$work/user.log" 2>&1 &&
    "$cmake" --build "$work/user" >>"$work/user.log" 2>&1 &&
    "$work/user/hopsim_user" >"$work/user.out" ||
    { cat "$work/user.log"; fail "an outside project does not build against the unpacked package"; }
grep -q '^samples 48$' "$work/user.out" 2>/dev/null || fail "the outside project's program did not run"

# lintian, where installed: no error or warning, and no override that no
# longer matches a tag.
if command -v lintian >/dev/null; then
    status=0
    HOME=$work/home XDG_CACHE_HOME=$work/home/.cache \
        lintian --display-info --fail-on error,warning "${deb[@]}" >"$work/lintian.log" 2>&1 || status=$?
    grep -v 'running with root privileges' "$work/lintian.log" || true
    [ "$status" = 0 ] || fail "lintian reports errors or warnings (status $status)"
    if grep -qE 'unused-override|mismatched-override' "$work/lintian.log"; then
        fail "a lintian override matches no tag"
    fi
else
    echo "lintian is not installed: the packages were not checked against Debian's policy"
fi

[ "$failed" = 0 ] && echo "ok   ${packages[*]}: their contents, dependencies, man pages, programs, module and CMake package"
exit "$failed"
