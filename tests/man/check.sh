#!/usr/bin/env bash
# The man page renders without a single warning, through groff directly and
# through man, at a terminal's width.
#
#   tests/man/check.sh PAGE
set -euo pipefail
page=$(realpath "$1")
if ! command -v groff >/dev/null; then
    if [ -n "${CI:-}" ]; then echo "groff is missing in CI" >&2; exit 1; fi
    echo "SKIP: groff is not installed (apt-get install groff-base)"
    exit 0
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
groff -ww -man -Tutf8 -P-cbou "$page" >"$scratch/page" 2>"$scratch/groff" || failed=1
if [ -s "$scratch/groff" ]; then failed=1; fi
cat "$scratch/groff"
if command -v man >/dev/null; then
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$scratch/man" 2>"$scratch/man.err" ||
        failed=1
    if [ -s "$scratch/man.err" ]; then failed=1; fi
    cat "$scratch/man.err"
fi
# Every section of the page is there once rendered.
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES HOPSIM-STATIC \
    HOPSIM-MPI; do
    grep -q "^$section\$" "$scratch/page" || { echo "no section $section"; failed=1; }
done
[ "$failed" = 0 ] && echo "ok   $(basename "$page") renders without warnings"
exit "$failed"
