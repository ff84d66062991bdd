#!/usr/bin/env bash
# Builds the documentation site with every warning an error, then runs the
# examples of its pages and of the package's docstrings as doctests.  All it
# writes goes into OUT; the check at the end makes sure of that for the
# documentation's own folder.
#   docs_test.sh PYTHON DOCS_SOURCE OUT
set -euo pipefail
python=$1 source=$2 out=$3
rm -rf "$out"
mkdir -p "$out"
export MPLCONFIGDIR=$out/matplotlib PYTHONDONTWRITEBYTECODE=1
touch "$out/started"
for builder in html doctest; do
    "$python" -m sphinx -q -W --keep-going -b "$builder" -d "$out/doctrees" "$source" \
        "$out/$builder"
done
written=$(find "$source" -newer "$out/started")
if [ -n "$written" ]; then
    printf 'the documentation build wrote into its sources:\n%s\n' "$written" >&2
    exit 1
fi
grep -E '^ +[0-9]+ tests$|failures' "$out/doctest/output.txt"
echo "the site is in $out/html"
