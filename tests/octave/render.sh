#!/usr/bin/env bash
# Runs every MATLAB/Octave script the program writes in GNU Octave, headless,
# and saves each figure as a PNG: the run of every script must end without an
# error.  The small bar3 of octave/compat is put on the path only where Octave
# has none of its own.
#
#   tests/octave/render.sh [PROGRAM [OUTDIR]]   (default build/hopsim; the
#                                                 PNGs land in OUTDIR if given)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
compat=$(cd "$here/../../octave/compat" && pwd)
program=$(realpath "${1:-$here/../../build/hopsim}")
outdir=${2:-}

if ! command -v octave-cli >/dev/null; then
    if [ -n "${CI:-}" ]; then echo "octave-cli is missing in CI" >&2; exit 1; fi
    echo "SKIP: octave-cli is not installed (apt-get install octave gnuplot-nox)"
    exit 0
fi
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }
[ -z "$outdir" ] || outdir=$(mkdir -p "$outdir" && cd "$outdir" && pwd)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# octave FILE.m PNG: runs the script in its own directory and prints figure 1.
octave_render() {
    local script=$1 png=$2 log=$scratch/octave.log
    (cd "$(dirname "$script")" && octave-cli --no-window-system --norc --eval "
        warning('off', 'Octave:gnuplot-graphics');
        warning('off', 'Octave:shadowed-function');
        if exist('bar3') == 0, addpath('$compat'); end
        set(0, 'defaultfigurevisible', 'off');
        run('$(basename "$script")');
        print(1, '-dpng', '$png');" >"$log" 2>&1) || { cat "$log"; return 1; }
    # Octave 7 says this on every exit once a figure existed; nothing failed.
    if grep -v 'ignoring const execution_exception& while preparing to exit' "$log" |
        grep -q 'error'; then
        cat "$log"
        return 1
    fi
    [ -s "$png" ] || { echo "no picture in $png"; return 1; }
}

# The access point's run writes /root/access_point.m in a /root of its own.
# shellcheck source=../support/private_root.sh
source "$here/../support/private_root.sh"

# The bar3 stand-in's own tests.
(cd "$scratch" && octave-cli --no-window-system --norc --eval "
    warning('off', 'Octave:gnuplot-graphics');
    addpath('$compat');
    if !test('bar3'), exit(1); end" >"$scratch/bar3.log" 2>&1) ||
    { cat "$scratch/bar3.log"; echo "FAIL bar3 stand-in"; exit 1; }
echo "ok   bar3 stand-in"

# name, where the program writes it, the replies of a small dialogue
cases=(
    "test.m         .     1 1 4 1"
    "hstat.m        .     4 1 4"
    "nh_stat.m      .     6 1 20"
    "np_ext_stat.m  .     7 10 3"
    "access_point.m /root 8 1 1 4 1 2 3 2"
)
rendered=0 failed=0 skipped=0
for entry in "${cases[@]}"; do
    read -r name place replies <<<"$entry"
    work=$scratch/${name%.m}
    mkdir -p "$work"
    status=0
    if [ "$place" = /root ]; then
        if ! private_root_available; then
            echo "skip $name: no private /root can be made for the run"
            skipped=$((skipped + 1))
            continue
        fi
        mkdir -p "$work/root"
        (cd "$work" && printf '%s\n' $replies | with_root "$work/root" "$program" >stdout 2>stderr) ||
            status=$?
        [ -f "$work/root/$name" ] && cp "$work/root/$name" "$work/$name"
    else
        (cd "$work" && printf '%s\n' $replies | "$program" >stdout 2>stderr) || status=$?
    fi
    if [ "$status" != 0 ] || [ ! -f "$work/$name" ]; then
        echo "FAIL $name: the program (status $status) did not write it"
        cat "$work/stderr"
        failed=$((failed + 1))
        continue
    fi
    png=$work/${name%.m}.png
    if octave_render "$work/$name" "$png"; then
        echo "ok   $name"
        rendered=$((rendered + 1))
        [ -z "$outdir" ] || cp "$png" "$outdir/"
    else
        echo "FAIL $name: Octave did not run it to the end"
        failed=$((failed + 1))
    fi
done
echo "$rendered rendered, $failed failed, $skipped skipped"
[ "$failed" = 0 ] || exit 1
# A script that was not rendered leaves the test skipped, not passed.
if [ "$skipped" != 0 ]; then echo "SKIP: $skipped of ${#cases[@]} scripts not rendered"; fi
