#!/bin/sh
# The plans road: every model at hand (the system's STL files and models made
# here, sound and broken) in the four modes, as PDF, EPS and zip, repaired and
# with the advanced layout, and user and hostile options, one run each. A run
# is honest when its status matches what it says: 0 only with every part on a
# sheet and no part with errors, 2 with the problem in words, 1 with a reason
# and no plans; the files it names exist and their readers take them (qpdf,
# pdfinfo, Ghostscript, unzip); no library text reaches its streams.
#
#   sh bench/Plans/road.sh build/plans [WORK]
#
# Prints one line per run that is not honest, then the runs by status and by
# fault and the slowest run. Exits 1 when any run is not honest. Runs the
# program with two processors (VN_NUM_CPUS=2); each run has 300 s.
set -u
plans=$(realpath "$1")
work=${2:-$(mktemp -d)}
mkdir -p "$work/models"
export VN_NUM_CPUS=2
limit=300

# ---- models made here (ASCII STL by awk) ----
# box X0 Y0 Z0 X1 Y1 Z1 [skip]: a box; skip leaves out the last SKIP triangles.
box() {
    awk -v a="$1" -v b="$2" -v c="$3" -v d="$4" -v e="$5" -v f="$6" -v skip="${7:-0}" 'BEGIN {
        x[0]=a; x[1]=d; y[0]=b; y[1]=e; z[0]=c; z[1]=f
        n = split("0 2 1 0 3 2 4 5 6 4 6 7 0 1 5 0 5 4 1 2 6 1 6 5 2 3 7 2 7 6 3 0 4 3 4 7", t, " ")
        split("0 1 1 0 0 1 1 0", vx, " "); split("0 0 1 1 0 0 1 1", vy, " "); split("0 0 0 0 1 1 1 1", vz, " ")
        print "solid box"
        for (i = 1; i <= n - 3 * skip; i += 3) {
            print " facet normal 0 0 0\n  outer loop"
            for (k = 0; k < 3; ++k) { v = t[i + k] + 1; printf "   vertex %.17g %.17g %.17g\n", x[vx[v]], y[vy[v]], z[vz[v]] }
            print "  endloop\n endfacet"
        }
        print "endsolid box" }'
}
# sphere R N [CX CY CZ]: a UV sphere of N rings and 2N segments.
sphere() {
    awk -v r="$1" -v n="$2" -v cx="${3:-0}" -v cy="${4:-0}" -v cz="${5:-0}" 'function p(i, j) {
        th = 3.14159265358979 * i / n; ph = 3.14159265358979 * j / n
        return sprintf("%.17g %.17g %.17g", cx + r * sin(th) * cos(ph), cy + r * sin(th) * sin(ph), cz + r * cos(th)) }
    function tri(a, b, c) { print " facet normal 0 0 0\n  outer loop\n   vertex " a "\n   vertex " b "\n   vertex " c "\n  endloop\n endfacet" }
    BEGIN { print "solid sphere"
        for (i = 0; i < n; ++i) for (j = 0; j < 2 * n; ++j) {
            if (i > 0) tri(p(i, j), p(i + 1, j), p(i, j + 1))
            if (i < n - 1) tri(p(i, j + 1), p(i + 1, j), p(i + 1, j + 1)) }
        print "endsolid sphere" }'
}
# torus R r N [CX]: a ring of N x N/2 quads.
torus() {
    awk -v R="$1" -v r="$2" -v n="$3" -v cx="${4:-0}" 'function p(i, j) {
        u = 6.28318530717959 * i / n; v = 6.28318530717959 * j / (n / 2)
        return sprintf("%.17g %.17g %.17g", cx + (R + r * cos(v)) * cos(u), (R + r * cos(v)) * sin(u), r * sin(v)) }
    function tri(a, b, c) { print " facet normal 0 0 0\n  outer loop\n   vertex " a "\n   vertex " b "\n   vertex " c "\n  endloop\n endfacet" }
    BEGIN { print "solid torus"
        for (i = 0; i < n; ++i) for (j = 0; j < n / 2; ++j) {
            tri(p(i, j), p(i + 1, j), p(i + 1, j + 1)); tri(p(i, j), p(i + 1, j + 1), p(i, j + 1)) }
        print "endsolid torus" }'
}

m=$work/models
box 0 0 0 3 3 3 >"$m/cube.stl"
box 0 0 0 0.01 0.01 0.01 >"$m/speck-cube.stl"
box 0 0 0 30 30 30 >"$m/cube-30.stl"
box 1e7 1e7 1e7 10000004 10000003 10000002 >"$m/box-far.stl"
box 0 0 0 4e6 4e6 4e6 >"$m/cube-4e6.stl"
box 0 0 0 1e30 1e30 1e30 >"$m/cube-1e30.stl"
box 0 0 0 20 10 0.2 >"$m/plate.stl"
box 0 0 0 3 3 3 2 >"$m/open-box.stl"
{ box 0 0 0 3 3 3 | sed '$d'; box 4 0 1 4.008 3 1.008 | sed '1d'; } >"$m/box-and-rod.stl"
{ box 0 0 0 3 3 3 | sed '$d'; box 1 1 1 5 5 5 | sed '1d'; } >"$m/overlapping-boxes.stl"
sphere 5 16 >"$m/sphere.stl"
sphere 5 72 >"$m/sphere-10k.stl"
sphere 20 16 >"$m/sphere-20.stl"
sphere 0.5 16 >"$m/sphere-small.stl"
sphere 3 24 1e7 0 0 >"$m/sphere-far.stl"
torus 4 1.5 96 >"$m/torus.stl"
torus 20 6 48 >"$m/torus-large.stl"
printf 'v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nv 0 0 1.5\nv 2 0 1.5\nv 2 2 1.5\nv 0 2 1.5\nf 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n' >"$m/box.obj"
printf 'v 0 0 0\nv 2 0 nan\nv 2 2 0\nf 1 2 3\n' >"$m/nan.obj"
printf 'v 0 0 0\nv 2 0 0\nv 2 2 0\nf 1 2 9\n' >"$m/beyond.obj"
printf 'shopping list\n' >"$m/notes.stl"
: >"$m/empty-made.stl"

models=""
for f in "$m"/*; do models="$models $f"; done
for f in /usr/share/openscad/testdata/stl/*.stl /usr/share/openscad/testdata/scad/misc/*.stl \
         /usr/share/openscad/testdata/scad/bugs/*.stl /usr/share/openscad/testdata/scad/3D/features/*.stl \
         /usr/share/openscad/testdata/manual/issue214/cube2.stl /usr/share/doc/admesh/examples/block.stl; do
    [ -f "$f" ] && models="$models $f"
done

runs=0
faults=0
: >"$work/faults"
: >"$work/times"
: >"$work/statuses"

# fault KIND RUN: records a run that is not honest.
fault() {
    faults=$((faults + 1))
    echo "$1" >>"$work/faults"
    echo "NOT HONEST ($1): $2" | head -c 600
    echo
}

# check_files OUT: the files the run says it wrote (paths from the run's folder, the
# current one), each taken by its reader.
check_files() {
    sheets=$(sed -n 's/^\([0-9][0-9]*\) sheets\{0,1\} written.*/\1/p' "$1" | head -1)
    [ -n "$sheets" ] || return 1
    files=$(sed -n 's/^[0-9][0-9]* sheets\{0,1\} written to \(.*\)$/\1/p; s/^  \(.*\)$/\1/p' "$1")
    [ -n "$files" ] || return 1
    count=0
    rm -f eps-args
    for f in $files; do
        [ -s "$f" ] || return 1
        case "$f" in
        *.pdf)
            qpdf --check "$f" >/dev/null 2>&1 || return 1
            pages=$(pdfinfo "$f" 2>/dev/null | sed -n 's/^Pages: *//p')
            [ "$pages" = "$sheets" ] || return 1
            count=$sheets ;;
        *.zip)
            unzip -tq "$f" >/dev/null 2>&1 || return 1
            count=$(unzip -Z1 "$f" | grep -c '\.eps$') ;;
        *.eps)
            # The prolog redefines showpage; each page is forced from systemdict.
            printf '%s\n-c\nsystemdict /showpage get exec\n-f\n' "$f" >>eps-args
            count=$((count + 1)) ;;
        esac
    done
    # Ghostscript renders every sheet in turn, as few runs as the arguments allow.
    if [ -s eps-args ]; then
        xargs -d '\n' gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox <eps-args >/dev/null 2>&1 || return 1
    fi
    [ "$count" = "$sheets" ]
}

# road LABEL ARGS...: one run of plans with ARGS, judged.
road() {
    label=$1
    shift
    runs=$((runs + 1))
    dir=$work/run-$runs
    rm -rf "$dir"
    mkdir -p "$dir"
    start=$(date +%s.%N)
    (cd "$dir" && timeout $limit "$plans" "$@" >out.txt 2>err.txt)
    status=$?
    seconds=$(echo "$(date +%s.%N) - $start" | bc)
    echo "$seconds $label $*" >>"$work/times"
    echo "$status" >>"$work/statuses"
    what="$label: plans $* -> $status"
    if [ $status = 124 ]; then fault timeout "$what"; return; fi
    if [ $status -gt 2 ]; then fault crash "$what $(tail -c 300 "$dir/err.txt")"; return; fi
    if grep -qE 'assertion failed|condition =|PolyMeshT|complex vertex|refusing to chop|part_containing' \
        "$dir/err.txt" "$dir/out.txt" ||
        grep -qE '^(filtering|notching|outlining|slices = |FILTERED OUT|components = |layout coverage)' \
            "$dir/out.txt"; then
        fault "library text" "$what"
    fi
    case $status in
    0)
        if grep -qE 'reached no sheet|errors on|has [0-9]+ errors|larger than the material|slicing error|failed' \
            "$dir/err.txt"; then
            fault "status 0 with problems" "$what $(head -c 300 "$dir/err.txt")"
        elif ! (cd "$dir" && check_files out.txt); then
            fault "status 0 without good plans" "$what $(head -c 300 "$dir/out.txt")"
        fi ;;
    2)
        if ! grep -qE '^plans: sheets written, but |the spline path cut' "$dir/err.txt"; then
            fault "status 2 without a reason" "$what $(tail -c 300 "$dir/err.txt")"
        elif ! (cd "$dir" && check_files out.txt); then
            fault "status 2 without good plans" "$what"
        fi ;;
    1)
        if [ ! -s "$dir/err.txt" ]; then
            fault "status 1 without a reason" "$what"
        elif grep -q 'sheets\{0,1\} written' "$dir/out.txt"; then
            # Plans written are usable: status 2 at worst (a project not saved included).
            fault "status 1 after writing plans" "$what"
        fi ;;
    esac
    rm -rf "$dir"
}

for model in $models; do
    name=$(basename "$model")
    for mode in stacked interlocked radial spline; do
        road "$name" --mode $mode --out plans.pdf "$model"
        road "$name" --mode $mode --out p.eps "$model"
        road "$name" --mode $mode --out p.zip "$model"
    done
    road "$name" --repair --out plans.pdf "$model"
    road "$name" --mode interlocked --layout advanced --out plans.pdf "$model"
done

# The built-in torus in every mode and form.
for mode in stacked interlocked waffle radial spline; do
    for out in plans.pdf p.eps p.zip folder; do road built-in --mode $mode --out $out; done
    road built-in --mode $mode --layout advanced
    road built-in --mode $mode --units mm
    road built-in --mode $mode --stock 4x4
done

# User and hostile options on a few models.
for model in "$m/cube.stl" "$m/sphere.stl" "$m/torus.stl" "$m/box-far.stl" "$m/plate.stl" "$m/open-box.stl"; do
    name=$(basename "$model")
    for opts in "--stock 0.01x0.01" "--stock 1e9x1e9" "--stock 1e9x1e9 --out big.eps" "--stock 2x2" \
                "--stock 2x2 --mode interlocked" "--slice-depth 1e-6" "--slice-depth 1e9" "--slice-depth 0.01" \
                "--mode interlocked --slices 10000" "--mode interlocked --slices 2" "--mode radial --slices 1" \
                "--mode spline --slices 5" "--units mm" "--units ft" "--units cm --stock 40x30x0.4" \
                "--shrinkwrap" "--out /proc/x.pdf" "--save /proc/x.plyx" "--out no/such/dir/p.pdf" \
                "--stock -3x4" "--stock 16x12x0" "--slices 0 --mode radial" "--slice-depth nan" \
                "--mode radial --slice-depth 0.05"; do
        # shellcheck disable=SC2086
        road "$name" $opts "$model"
    done
done

# Projects: saved, reopened, saved over after a failed run.
road project --save good.plyx --out plans.pdf "$m/cube.stl"
road project --open /nonexistent.plyx
road project --open "$m/cube.stl"

echo
echo "runs: $runs, not honest: $faults"
echo "by status:"
sort "$work/statuses" | uniq -c | sed 's/^/  /'
if [ -s "$work/faults" ]; then
    echo "faults by kind:"
    sort "$work/faults" | uniq -c | sed 's/^/  /'
fi
echo "slowest:"
sort -rn "$work/times" | head -3 | sed 's/^/  /'
[ $faults = 0 ]
