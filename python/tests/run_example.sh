#!/usr/bin/env bash
# Runs an example as a user would and checks that it wrote each of its pictures.
#   run_example.sh PYTHON EXAMPLE FOLDER [PICTURE ... [-- ARGUMENT ...]]
# The pictures default to those of compare_families.py; the arguments after
# "--" follow the folder on the example's command line.
set -euo pipefail
python=$1 example=$2 folder=$3
shift 3
pictures=() arguments=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do pictures+=("$1"); shift; done
[ $# -gt 0 ] && shift && arguments=("$@")
[ ${#pictures[@]} -gt 0 ] || pictures=(codes cross_hits auto_hits_3d tables sweep_hops sweep_multiplicity)
rm -rf "$folder"
"$python" "$example" "$folder" "${arguments[@]}"
for picture in "${pictures[@]}"; do
    file="$folder/$picture.png"
    if ! [ -s "$file" ] || [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
        echo "no PNG picture at $file" >&2
        exit 1
    fi
done
