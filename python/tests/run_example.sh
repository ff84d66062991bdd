#!/usr/bin/env bash
# Runs the example as a user would and checks that it wrote each of its pictures.
#   run_example.sh PYTHON EXAMPLE FOLDER
set -euo pipefail
python=$1 example=$2 folder=$3
rm -rf "$folder"
"$python" "$example" "$folder"
for picture in codes cross_hits auto_hits_3d tables sweep_hops sweep_multiplicity; do
    file="$folder/$picture.png"
    if ! [ -s "$file" ] || [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
        echo "no PNG picture at $file" >&2
        exit 1
    fi
done
