#!/usr/bin/env bash
# Every C++ file of the sources, tests and benchmarks is formatted as the
# repository's .clang-format says.  Mend a failure with
#   clang-format -i $(find src tests bench -name '*.cpp' -o -name '*.h')
#
#   tests/format/check.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/../..}"
if ! command -v clang-format >/dev/null; then
    if [ -n "${CI:-}" ]; then echo "clang-format is missing in CI" >&2; exit 1; fi
    echo "SKIP: clang-format is not installed (apt-get install clang-format)"
    exit 0
fi
mapfile -t files < <(find src tests bench -name '*.cpp' -o -name '*.h' | sort)
clang-format --dry-run --Werror "${files[@]}"
echo "${#files[@]} files formatted as .clang-format says"
