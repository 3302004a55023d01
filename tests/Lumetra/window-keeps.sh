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
# usage: window-keeps.sh LUMETRA [sketch|screens]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/virtual-display.sh"
# Room for a window of 1920 x 1050.
on_virtual_display 1920x1080 WINDOW_TEST_INSIDE "$0" "$@"
WINDOW_FUNCTIONS_ONLY=1 . "$here/window.sh"

# Resizes the window to $1 (WxH) at the screen's top left, and waits for a
# shot of it into $2 drawn at that size and settled (with $3 = moving,
# where a clip plays: drawn at that size).
resize_to() {
    xdotool windowmove --sync "$window" 0 0
    xdotool windowsize --sync "$window" "${1%x*}" "${1#*x}"
    await_size "$1"
    await_drawn "$2" "${3:-still}" "the window never settles at $1"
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
    settled "$5.screen" "the window never settles after the wheel"
    window_shot "$5"
}

# Moves the pointer away (to the window's bottom left corner) and takes a
# settled shot into $1.
rest_shot() {
    xdotool mousemove $((X + 2)) $((Y + HEIGHT - 2))
    settled "$1.screen" "the window never settles"
    window_shot "$1"
}

# On the menu a notch down over each of its buttons leaves it as it was.
check_menu_wheel() {
    rest_shot menu-rest.ppm
    for k in 0 1 2; do
        set -- $(menu_button $k)
        notches "$1" "$2" 1 5 menu-wheeled.ppm
        rest_shot menu-wheeled.ppm
        cmp -s menu-rest.ppm menu-wheeled.ppm || fail "a wheel notch over menu button $k changed the menu"
    done
}

# The sketch from the menu, its help slides clicked through; an empty grid
# at each size the drawing is later taken to, shot for comparison.
to_sketch() {
    set -- $(create_button)
    click "$1" "$2"
    until_shot changed menu-rest.ppm help.ppm "the sketch never settles" "a click on the create button left the menu as it was"
    through_help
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
    # The band, from the middle towards the axis arrow; the bars come back
    # after it.
    drag 500 404 900 404
    xdotool mousemove $((X + 2)) $((Y + HEIGHT - 2))
    await_drawn drawn.ppm still "the sketch never settles after the band"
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

# Whether the cell (row $3, column $4) of a drawing made in a window of
# 1024 x 768 (cells of 40 from 52, 44) is painted in the window shot $1 of
# size $2 (WxH), where the same grid is shown scaled to fit the room
# between the bars and beside the arrow's columns (the window less 44 at
# the top and the bottom, less 40 on either side) and centred: its red, a
# little off the cell's middle (clear of the quarter lines), is 100 or
# more (white at half strength over the blue grid) or below 90.
painted_cell() {
    python3 - "$@" <<'PY'
import sys
name, size, row, col = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = open(name, "rb").read()
w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
body = data[len(data) - 3 * w * h:]
W, H = (int(v) for v in size.split("x"))
s = min((W - 80) / 944, (H - 88) / 680)
x = int(W / 2 + s * (52 + 40 * col + 25 - 512))
y = int(H / 2 + s * (44 + 40 * row + 25 - 384))
red = body[3 * (y * w + x)]
print("painted" if red >= 100 else "empty" if red < 90 else "unclear(%d)" % red)
PY
}

# A left drag in the window through the window points given as X,Y, a few
# points apart, the button held throughout.
drag_path() {
    set -- "$@"
    xdotool mousemove $((X + ${1%,*})) $((Y + ${1#*,})) mousedown 1
    from=$1
    shift
    for to in "$@"; do
        i=1
        while [ $i -le 10 ]; do
            sleep 0.02
            xdotool mousemove $((X + ${from%,*} + (${to%,*} - ${from%,*}) * i / 10)) $((Y + ${from#*,} + (${to#*,} - ${from#*,}) * i / 10))
            i=$((i + 1))
        done
        from=$to
    done
    xdotool mouseup 1
}

# The window point of the cell (row $2, column $3) of a 1024 x 768 drawing
# in a window of $1 (WxH), as X,Y.
cell_point() {
    python3 -c "
W, H = (int(v) for v in '$1'.split('x'))
s = min((W - 80) / 944, (H - 88) / 680)
print('%d,%d' % (W / 2 + s * (72 + 40 * $3 - 512), H / 2 + s * (64 + 40 * $2 - 384)))"
}

# A narrow U (a cup's wall: arms in columns 16 and 18 from row 2 to 14,
# joined at the foot, the hollow between them open at the top) drawn at
# 1024 x 768 keeps its cells at every size and turn: its arms and foot
# show painted and its hollow empty. (Issue 178: at 640 x 480 the hollow
# was filled, at 768 x 1024 the U lay on its side.)
check_narrow_u() {
    clear_sketch
    drag_path $(cell_point 1024x768 1 16) $(cell_point 1024x768 14 16) $(cell_point 1024x768 14 18) $(cell_point 1024x768 2 18)
    xdotool mousemove $((X + 2)) $((Y + HEIGHT - 2))
    await_drawn u.ppm still "the sketch never settles after the U"
    u_shown_at 1024x768
    for size in 640x480 480x360 768x1024 1024x768; do
        resize_to "$size" u.ppm
        u_shown_at "$size"
    done
}

# The U's arms and foot painted and its hollow empty in the window shot
# u.ppm, at $1 (WxH).
u_shown_at() {
    for cell in "8 16" "8 18" "14 17" "3 16"; do
        [ "$(painted_cell u.ppm "$1" $cell)" = painted ] || fail "at $1 the U's cell $cell is not painted ($(painted_cell u.ppm "$1" $cell))"
    done
    for cell in "8 17" "3 17" "8 15" "8 19"; do
        [ "$(painted_cell u.ppm "$1" $cell)" = empty ] || fail "at $1 the cell $cell beside the U's arms is not empty ($(painted_cell u.ppm "$1" $cell)): the hollow is closed"
    done
}

# How many pixels of the window shot $1, between the bars, are the red of
# the outlines shown while several shapes ask for a choice.
red_pixels() {
    python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
body = data[len(data) - 3 * w * h:]
print(sum(1 for i in range(3 * w * 44, 3 * w * (h - 44), 3) if body[i] >= 180 and body[i + 1] < 110 and body[i + 2] < 110))
PY
}

# The window resized in the middle of a stroke (at 1024 x 768 from the
# cell in row 8, column 4 to column 10; at 640 x 480 on to column 18)
# leaves one band: its cells painted, no red outlines of several shapes
# and no question which to keep. (Issue 178: two shapes and the banner.)
check_stroke_resize() {
    clear_sketch
    set -- $(cell_point 1024x768 8 4)
    xdotool mousemove $((X + ${1%,*})) $((Y + ${1#*,})) mousedown 1
    for c in 5 6 7 8 9 10; do
        set -- $(cell_point 1024x768 8 $c)
        sleep 0.05
        xdotool mousemove $((X + ${1%,*})) $((Y + ${1#*,}))
    done
    xdotool windowsize --sync "$window" 640 480
    await_size 640x480
    for c in 11 12 13 14 15 16 17 18; do
        set -- $(cell_point 640x480 8 $c)
        sleep 0.05
        xdotool mousemove $((X + ${1%,*})) $((Y + ${1#*,}))
    done
    xdotool mouseup 1
    xdotool mousemove $((X + 2)) $((Y + HEIGHT - 2))
    await_drawn stroked.ppm still "the sketch never settles after a stroke through a resize (the bars do not come back: a choice of shape is asked for?)"
    [ "$(red_pixels stroked.ppm)" = 0 ] || fail "a resize in the middle of a stroke left several shapes ($(red_pixels stroked.ppm) red pixels)"
    for c in 5 10 11 18; do
        [ "$(painted_cell stroked.ppm 640x480 8 $c)" = painted ] || fail "after a resize in the middle of a stroke the band's cell in column $c is not painted"
    done
    resize_to 1024x768 stroked.ppm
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

# On the assembly with the turntable stopped (after check_assembly) and
# the playback come to rest on its last step: three notches down and three
# up leave the model as wide as before, within 3 %, and notches over the
# tool bar press nothing.
check_zoom_returns() {
    turntable=$(bar_item playing.ppm 1) || fail "the assembly's tool bar shows no Turntable button"
    click "$turntable" $((HEIGHT - 22))
    # Each step of the playback adds parts, and so widens the model: on a
    # busy machine two shots a second and a half apart can agree before it
    # ends.
    n=0
    while :; do
        window_shot played.ppm
        set -- $(assembly_state played.ppm)
        [ "$1" = 1 ] && [ "$2" = 5 ] && [ "${3#??}" = 110 ] && break
        n=$((n + 1))
        [ $n -le 600 ] || fail "the playback never came to rest on its last step (bars, blobs, enabled: $*)"
        sleep 1
    done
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
        xdotool click 4
        settled bar-wheeled.ppm.screen "the assembly never settles after the wheel over its tool bar"
        window_shot bar-wheeled.ppm
        bars_of bar-rest.ppm rest.bars
        bars_of bar-wheeled.ppm wheeled.bars
        cmp -s rest.bars wheeled.bars || fail "a wheel notch over the tool bar's item $k pressed it"
    done
}

# The size the About screen's clip shows at in the window shot $1, as
# WxH: from its yellow and magenta bars (the second to the fifth of eight,
# four fifths of its height).
clip_size() {
    python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
body = data[len(data) - 3 * w * h:]
xs, ys = [], []
for y in range(44, h):
    row = body[3 * w * y:3 * w * (y + 1)]
    for x in range(w):
        r, g, b = row[3 * x:3 * x + 3]
        if r >= 200 and ((g >= 200 and b <= 80) or (g <= 80 and b >= 200)):
            xs.append(x)
            ys.append(y)
if not xs: sys.exit(print("0x0"))
print("%dx%d" % ((max(xs) - min(xs) + 1) * 2, (max(ys) - min(ys) + 1) * 5 // 4))
PY
}

# The About screen from the kits screen (its button under the caption, in
# the middle), at $1 (WxH): nothing white reaches the window's left, right or
# bottom edge (no text runs off it), its clip shows at 96 x 54 or more, the
# white of its texts stands about the window's middle (as much room left
# on either side, and above as below the bar, within a sixth of the
# window), and the web page button is on screen: a click on the lowest
# white text in the middle, its title, opens $BROWSER. With $2 = edges,
# only the edges and the clip are checked.
check_about_at() {
    edges=${2:-}
    resize_to "$1" about.ppm moving
    clip=$(clip_size about.ppm)
    [ "${clip%x*}" -ge 96 ] && [ "${clip#*x}" -ge 54 ] ||
        fail "at $1 the About screen's clip shows at $clip, a speck"
    set -- "$1" $(python3 - about.ppm <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
body = data[len(data) - 3 * w * h:]
white = lambda x, y: min(body[3 * (y * w + x):3 * (y * w + x) + 3]) >= 200
edge = [(x, y) for y in range(44, h) for x in list(range(3)) + list(range(w - 3, w))] + [(x, h - 1 - d) for x in range(w) for d in range(3)]
off = int(any(white(x, y) for x, y in edge))
rows = [y for y in range(44, h) if any(white(x, y) for x in range(0, w, 2))]
cols = [x for x in range(w) if any(white(x, y) for y in range(44, h, 2))]
if not rows: sys.exit(print(off, 0, 0, 0, 0, 0))
middle = int(abs(cols[0] - (w - 1 - cols[-1])) <= w / 6 and abs(rows[0] - 44 - (h - 1 - rows[-1])) <= h / 6)
# The lowest white in the middle, and the rows of its text.
low = [y for y in range(h - 1, 43, -1) if any(white(x, y) for x in range(w // 2 - 60, w // 2 + 60))]
bottom = low[0] if low else 0
top = bottom
while top > 44 and any(white(x, top - 1) for x in range(w // 2 - 60, w // 2 + 60)): top -= 1
print(off, middle, (top + bottom) // 2, cols[0], cols[-1], rows[0], rows[-1])
PY
)
    [ "$2" = 0 ] || fail "at $1 a text of the About screen runs off the window"
    [ "$edges" = edges ] && return 0
    [ "$3" = 1 ] || fail "at $1 the About screen does not stand about the window's middle (its white from x $5 to $6, y $7 to $8)"
    rm -f browsed.txt
    click $((WIDTH / 2)) "$4"
    n=0
    while [ ! -s browsed.txt ]; do
        n=$((n + 1))
        [ $n -le 90 ] || fail "at $1 a click on the About screen's button (its title at y $4) opened no browser (waited 30 s for \$BROWSER to be started)"
        sleep 0.33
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
    await_drawn about.ppm moving "the About screen is never drawn"
    # A notch over the About screen's button presses nothing: a press would
    # start the browser within seconds.
    rm -f browsed.txt
    xdotool mousemove $((X + WIDTH / 2)) $((Y + 700))
    xdotool click 5
    n=0
    while [ $n -lt 15 ]; do
        [ -e browsed.txt ] && fail "a wheel notch over the About screen's button pressed it"
        sleep 0.33
        n=$((n + 1))
    done
    for size in 700x900 640x480 1920x1080 1280x400 480x360 400x1000; do check_about_at $size; done
    # Before, at 240 x 320 the button's title ran off both edges, and the
    # lines' rows and margins left the clip a speck of 8 x 5. Its title,
    # set small there, is too thin to read as white: only the edges and the
    # clip are checked.
    check_about_at 240x320 edges
}

# Sourced by the other window tests for its functions alone.
[ "${KEEPS_FUNCTIONS_ONLY:-}" = 1 ] && return 0

# The sketch's part (the menu and the sketch through the wheel, resizes
# and turns), the other screens' (the About screen, the assembly's zoom), or
# both when no part is named: ctest runs the two side by side.
part=${2:-both}
case $part in sketch | screens | both) ;; *) echo "usage: window-keeps.sh LUMETRA [sketch|screens]"; exit 2 ;; esac

if [ "$part" != screens ]; then
    start
    xdotool windowmove --sync "$window" 0 0
    eval "$(xdotool getwindowgeometry --shell "$window")"
    check_menu_wheel
    to_sketch
    check_sketch_keeps
    check_narrow_u
    check_stroke_resize
    check_ctrl_q
fi

if [ "$part" != sketch ]; then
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
    rest_shot menu-rest.ppm
    check_about
    check_ctrl_q

    start
    check_assembly
    check_zoom_returns
    check_close
fi
echo "window keeps test passed"
