#!/bin/sh
# What lumetra's window keeps as a user works it, on a virtual X display: a
# drawing on the sketch through resizes and turns (the shape there and Next
# on at every size, the very cells back at the first); the screens through
# the wheel (a notch paints, erases or presses nothing on the sketch, the
# menu, the assembly's bar or the About screen); the zoom through notches
# (three down and three up leave the model as wide as before); and the
# About screen inside an upright or small window (its button on screen and
# working, no text running off its edges). Skipped (77) only without
# xvfb-run.
# usage: window-keeps.sh LUMETRA
set -eu
here=$(cd "$(dirname "$0")" && pwd)

if [ "${WINDOW_TEST_INSIDE:-}" != 1 ]; then
    command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run is missing: skipped"; exit 77; }
    # Room for a window of 1920 x 1050; the first display number tried
    # depends on the process, so window tests that start together do not
    # race for the same one.
    WINDOW_TEST_INSIDE=1 exec xvfb-run -a -n $((100 + $$ % 400)) -s "-screen 0 1920x1080x24" sh "$0" "$@"
fi
WINDOW_FUNCTIONS_ONLY=1 . "$here/window.sh"

# Resizes the window to $1 (WxH) at the screen's top left, and waits for a
# settled shot of it into $2 (with $3 = moving, where a clip plays: a shot
# two seconds after).
resize_to() {
    xdotool windowmove --sync "$window" 0 0
    xdotool windowsize --sync "$window" "${1%x*}" "${1#*x}"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "${WIDTH}x$HEIGHT" = "$1" ] || fail "the window was not resized to $1: ${WIDTH}x$HEIGHT"
    sleep 1
    if [ "${3:-}" = moving ]; then
        sleep 1
    else
        settled "$2.screen" "the window never settles at $1"
    fi
    window_shot "$2"
}

# How many pixels of the window shot $1 are lighter (red 40 or more above)
# than in $2, between the bars: painted cells, white at half strength over
# the blue grid.
lighter() {
    python3 - "$1" "$2" <<'PY'
import sys
def read(name):
    data = open(name, "rb").read()
    w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
    return w, h, data[len(data) - 3 * w * h:]
w, h, a = read(sys.argv[1])
w2, h2, b = read(sys.argv[2])
if (w, h) != (w2, h2): sys.exit("shots of different sizes")
print(sum(1 for y in range(44, h - 44) for x in range(0, w) if a[3 * (y * w + x)] - b[3 * (y * w + x)] >= 40))
PY
}

# The top bar of the window shot $1 into $2 (its title and Next).
top_bar() { pnmcut 0 0 "$WIDTH" 44 "$1" > "$2"; }

# Wheel notches ($3 of them, button $4: 4 up, 5 down) at window point ($1,
# $2); then the window shot into $5 once settled.
notches() {
    xdotool mousemove $((X + $1)) $((Y + $2))
    xdotool click --repeat "$3" --delay 150 "$4"
    sleep 1.5
    settled "$5.screen" "the window never settles after the wheel"
    window_shot "$5"
}

# Moves the pointer away (to the window's bottom left corner) and takes a
# settled shot into $1.
rest_shot() {
    xdotool mousemove $((X + 2)) $((Y + HEIGHT - 2))
    sleep 1
    settled "$1.screen" "the window never settles"
    window_shot "$1"
}

# On the menu a notch down over each of its buttons leaves it as it was.
check_menu_wheel() {
    rest_shot menu-rest.ppm
    for k in 0 1 2; do
        set -- $(menu_button $k)
        notches "$1" "$2" 1 5 menu-wheeled.ppm
        xdotool mousemove $((X + 2)) $((Y + HEIGHT - 2))
        sleep 0.5
        window_shot menu-wheeled.ppm
        cmp -s menu-rest.ppm menu-wheeled.ppm || fail "a wheel notch over menu button $k changed the menu"
    done
}

# The sketch from the menu, its help slides clicked through; an empty grid
# at each size the drawing is later taken to, shot for comparison.
to_sketch() {
    set -- $(create_button)
    click "$1" "$2"
    until_shot changed menu-rest.ppm help.ppm "the sketch never settles" "a click on the create button left the menu as it was"
    click $((WIDTH / 2)) $((HEIGHT - 60))
    sleep 0.3
    click $((WIDTH / 2)) $((HEIGHT - 60))
    until_shot changed help.ppm sketch.ppm "the sketch never settles after its help" "two clicks left the help slide as it was"
}

sizes="1100x768 1920x1050 640x480 768x1024"

# Over the sketch the wheel paints and erases nothing: notches over an
# empty grid leave it empty and Next off; notches over a drawn band leave
# its cells, and no question comes. Then the band is kept through every
# size and turn: it shows and Next is on at each, and back at 1024 x 768
# the window shows the very sketch drawn.
check_sketch_keeps() {
    for size in $sizes 1024x768; do resize_to "$size" "empty-$size.ppm"; done
    notches 500 400 2 4 wheeled.ppm
    rest_shot wheeled.ppm
    cmp -s "empty-1024x768.ppm" wheeled.ppm || fail "two wheel notches up over the empty sketch changed it"
    # The band, from the middle towards the axis arrow.
    drag 500 404 900 404
    sleep 1.5
    rest_shot drawn.ppm
    [ "$(lighter drawn.ppm empty-1024x768.ppm)" -gt 2000 ] || fail "the stroke painted no band"
    top_bar empty-1024x768.ppm bar-empty.ppm
    top_bar drawn.ppm bar-drawn.ppm
    cmp -s bar-empty.ppm bar-drawn.ppm && fail "Next is not on after the band was drawn"
    for at in "330 404" "600 404" "905 104" "700 410"; do
        set -- $at
        for button in 5 4; do
            notches "$1" "$2" 1 "$button" wheeled.ppm
            rest_shot wheeled.ppm
            cmp -s drawn.ppm wheeled.ppm || fail "a wheel notch ($button) at $1,$2 changed the drawn sketch"
        done
    done
    for size in $sizes 1024x768; do
        resize_to "$size" "kept-$size.ppm"
        rest_shot "kept-$size.ppm"
        [ "$(lighter "kept-$size.ppm" "empty-$size.ppm")" -gt 1000 ] || fail "at $size the drawing is gone"
        top_bar "empty-$size.ppm" bar-empty.ppm
        top_bar "kept-$size.ppm" bar-kept.ppm
        cmp -s bar-empty.ppm bar-kept.ppm && fail "at $size Next is not on"
    done
    cmp -s drawn.ppm kept-1024x768.ppm || fail "back at 1024x768 the sketch is not as it was drawn"
    return 0
}

# The width in pixels of the model (the first kit's light brown) in the
# window shot $1, between the bars.
model_width() {
    python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
body = data[len(data) - 3 * w * h:]
def model(x, y):
    r, g, b = body[3 * (y * w + x):3 * (y * w + x) + 3]
    return r > b + 60 and g > b + 20
columns = [x for x in range(w) if sum(model(x, y) for y in range(44, h - 44, 2)) >= 3]
print(columns[-1] - columns[0] + 1 if columns else 0)
PY
}

# On the assembly with the turntable stopped (after check_assembly): three
# notches down and three up leave the model as wide as before, within 3 %,
# and notches over the tool bar press nothing.
check_zoom_returns() {
    turntable=$(bar_item playing.ppm 1) || fail "the assembly's tool bar shows no Turntable button"
    click "$turntable" $((HEIGHT - 22))
    still_area rest.ppm "the model never came to rest after the turntable was stopped"
    window_shot before-zoom.ppm
    before=$(model_width before-zoom.ppm)
    [ "$before" -gt 100 ] || fail "the model is not seen on the assembly ($before pixels wide)"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
    for button in 5 4; do
        xdotool click --repeat 3 --delay 300 "$button"
        still_area zoomed.ppm "the view never came to rest after the wheel"
        window_shot "zoomed-$button.ppm"
    done
    out=$(model_width zoomed-5.ppm) back=$(model_width zoomed-4.ppm)
    [ $((out * 100)) -lt $((before * 90)) ] || fail "three notches down did not zoom out: $before, then $out pixels wide"
    [ $((back * 100)) -ge $((before * 97)) ] && [ $((back * 100)) -le $((before * 103)) ] ||
        fail "three notches down and three up took the model from $before to $back pixels wide"
    # Over the tool bar's Previous, Play and Next.
    window_shot bar-rest.ppm
    for k in 2 3 4; do
        x=$(bar_item bar-rest.ppm $k) || fail "the assembly's tool bar shows no item $k"
        xdotool mousemove $((X + x)) $((Y + HEIGHT - 22))
        xdotool click 5
        sleep 1
        xdotool click 4
        sleep 1.5
        window_shot bar-wheeled.ppm
        bars_of bar-rest.ppm rest.bars
        bars_of bar-wheeled.ppm wheeled.bars
        cmp -s rest.bars wheeled.bars || fail "a wheel notch over the tool bar's item $k pressed it"
    done
}

# The About screen from the kits screen (its button under the caption, in
# the middle), at $1 (WxH): nothing white reaches the window's right or
# bottom edge (no text runs off it), and the web page button is on screen:
# clicks from the bottom up the middle find it, and it opens $BROWSER.
check_about_at() {
    resize_to "$1" about.ppm moving
    python3 - about.ppm <<'PY' || fail "at $1 a text of the About screen runs off the window"
import sys
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
body = data[len(data) - 3 * w * h:]
white = lambda x, y: min(body[3 * (y * w + x):3 * (y * w + x) + 3]) >= 200
edge = [(x, y) for y in range(44, h) for x in range(w - 3, w)] + [(x, h - 1 - d) for x in range(w) for d in range(3)]
sys.exit(1 if any(white(x, y) for x, y in edge) else 0)
PY
    rm -f browsed.txt
    y=$((HEIGHT - 10))
    while [ ! -s browsed.txt ]; do
        [ $y -gt 60 ] || fail "at $1 the About screen's button is not on screen"
        click $((WIDTH / 2)) $y
        sleep 0.7
        y=$((y - 15))
    done
}

check_about() {
    set -- $(kits_button)
    click "$1" "$2"
    until_shot changed menu-rest.ppm kits.ppm "the kits screen never settles" "a click on the kits button left the menu as it was"
    # Its clip plays: the screen never settles.
    click $((WIDTH / 2)) 176
    n=0
    while :; do
        sleep 0.5
        window_shot about.ppm
        top_bar kits.ppm kits-bar.ppm
        top_bar about.ppm about-bar.ppm
        cmp -s kits-bar.ppm about-bar.ppm || break
        n=$((n + 1))
        [ $n -le 60 ] || fail "the kits screen's About button did nothing"
    done
    sleep 1
    # A notch over the About screen's button presses nothing.
    rm -f browsed.txt
    xdotool mousemove $((X + WIDTH / 2)) $((Y + 700))
    xdotool click 5
    sleep 1.5
    [ -e browsed.txt ] && fail "a wheel notch over the About screen's button pressed it"
    check_about_at 700x900
    check_about_at 640x480
}

# The browser the About screen's button starts: it notes the address.
cat > browser.sh <<EOF
#!/bin/sh
echo "\$1" > "$dir/browsed.txt"
EOF
chmod +x browser.sh
export BROWSER="$dir/browser.sh"

start
xdotool windowmove --sync "$window" 0 0
eval "$(xdotool getwindowgeometry --shell "$window")"
check_menu_wheel
to_sketch
check_sketch_keeps
check_ctrl_q

start
xdotool windowmove --sync "$window" 0 0
eval "$(xdotool getwindowgeometry --shell "$window")"
rest_shot menu-rest.ppm
check_about
check_ctrl_q

start
check_assembly
check_zoom_returns
check_close
echo "window keeps test passed"
