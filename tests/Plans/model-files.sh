#!/bin/sh
# plans on model files: an STL and an OBJ model give sheets that Ghostscript
# renders; a file the readers refuse ends with status 1, names the file and
# writes no sheet.
set -eu
plans="$1"
data=/usr/share/openscad/testdata
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check_sheets() {
    ls "$1"/sheet-*.eps >/dev/null 2>&1 || { echo "no sheet in $1"; exit 1; }
    for f in "$1"/sheet-*.eps; do
        gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox "$f" \
            >"$work/gs.log" 2>&1 || { echo "Ghostscript refused $f"; cat "$work/gs.log"; exit 1; }
    done
}

"$plans" --out "$work/stl" "$data/scad/3D/features/import_bin.stl" >"$work/stl.log"
check_sheets "$work/stl"

# The same model as OBJ, with one quad, read through the OBJ reader.
cat >"$work/box.OBJ" <<'OBJ'
v 0 0 0
v 2 0 0
v 2 2 0
v 0 2 0
v 0 0 1.5
v 2 0 1.5
v 2 2 1.5
v 0 2 1.5
f 1 4 3 2
f 5 6 7
f 5 7 8
f 1 2 6
f 1 6 5
f 2 3 7
f 2 7 6
f 3 4 8
f 3 8 7
f 4 1 5
f 4 5 8
OBJ
"$plans" --out "$work/obj" "$work/box.OBJ" >"$work/obj.log"
check_sheets "$work/obj"

status=0
"$plans" --out "$work/bad" "$data/stl/empty2.stl" >"$work/bad.log" 2>"$work/bad.err" || status=$?
[ "$status" = 1 ] || { echo "status $status for a refused file"; exit 1; }
grep -q "empty2.stl" "$work/bad.err" || { echo "message does not name the file"; cat "$work/bad.err"; exit 1; }
[ ! -e "$work/bad" ] || { echo "sheets folder written for a refused file"; exit 1; }
echo "model files ok"
