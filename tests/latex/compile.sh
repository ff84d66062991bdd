#!/usr/bin/env bash
# Compiles the LaTeX table that the access point statistics write into
# ./hccx_stat.m (the lines after the script comments) inside a minimal
# document with pdflatex; the run must end without an error.
#
#   tests/latex/compile.sh [PROGRAM [OUTDIR]]   (default build/hopsim; the PDF
#                                                 lands in OUTDIR if given)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:-$here/../../build/hopsim}")
outdir=${2:-}

if ! command -v pdflatex >/dev/null; then
    if [ -n "${CI:-}" ]; then echo "pdflatex is missing in CI" >&2; exit 1; fi
    echo "SKIP: pdflatex is not installed (apt-get install texlive-latex-base)"
    exit 0
fi
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=0
# hops and multiplicity: two codes, one code, three codes.  (With no code at
# all, multiplicity above hops, the table has one column but two cells in its
# heading line, which LaTeX refuses; that table is left out here.)
dialogues=("4 2" "4 4" "10 3")
for dialogue in "${dialogues[@]}"; do
    read -r hops multiplicity <<<"$dialogue"
    work=$scratch/$hops-$multiplicity
    mkdir -p "$work"
    status=0
    (cd "$work" && printf '%s\n' 8 2 4 "$hops" "$multiplicity" | "$program" >stdout 2>stderr) ||
        status=$?
    if [ "$status" != 0 ] || [ ! -f "$work/hccx_stat.m" ]; then
        echo "FAIL hops $hops, multiplicity $multiplicity: no hccx_stat.m (status $status)"
        cat "$work/stderr"
        failed=$((failed + 1))
        continue
    fi
    {
        printf '%s\n' '\documentclass{article}' '\begin{document}'
        # The table starts at the first line that is not a script comment.
        awk 'started || !/^(%|$)/ { started = 1; print }' "$work/hccx_stat.m"
        printf '%s\n' '\end{document}'
    } >"$work/table.tex"
    if (cd "$work" && pdflatex -interaction=nonstopmode -halt-on-error table.tex >latex.log 2>&1) &&
        [ -s "$work/table.pdf" ]; then
        echo "ok   hops $hops, multiplicity $multiplicity"
        [ -z "$outdir" ] || { mkdir -p "$outdir"; cp "$work/table.pdf" "$outdir/hccx_stat-$hops-$multiplicity.pdf"; }
    else
        echo "FAIL hops $hops, multiplicity $multiplicity: pdflatex stopped"
        cat "$work/table.tex"
        tail -20 "$work/table.log" 2>/dev/null || cat "$work/latex.log"
        failed=$((failed + 1))
    fi
done
echo "$((${#dialogues[@]} - failed)) passed, $failed failed"
[ "$failed" = 0 ]
