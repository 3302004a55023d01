#!/bin/sh
# lumetra's screens in narrow, short and turned windows, on a virtual X
# display: the menu's three buttons whole inside upright windows of 360 x
# 900 and 320 x 480, the kits button working there; the kits' thumbnails
# whole inside a window of 1600 x 360 and beside both edges once it is
# turned to 360 x 1600; the assembly's title apart from its bar's buttons
# at 320 x 480; the sketch's question which shape to keep inside its dark
# box at 400 x 300. Each check waits for the state it checks, up to a
# generous bound. Skipped (77) only without xvfb-run.
# usage: window-fit.sh LUMETRA [menu|list|title|question]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/virtual-display.sh"
# Room for windows of 1600 x 360 and 360 x 1600.
on_virtual_display 1920x1700 WINDOW_TEST_INSIDE "$0" "$@"
KEEPS_FUNCTIONS_ONLY=1 . "$here/window-keeps.sh"

# Resizes the window to $1 (WxH) at the screen's top left and waits until
# it is that size.
size_to() {
    xdotool windowmove --sync "$window" 0 0
    xdotool windowsize --sync "$window" "${1%x*}" "${1#*x}"
    await_size "$1"
}

# Settled window shots into $1 until the check $2 (a function of the shot,
# answering "ok" or what it saw) answers "ok": the screen drawn at its new
# size and at rest. Fails with $3 and the last answer after 40 shots. With
# $4 = moving (the assembly's turntable turns: the window never settles),
# a shot every third of a second, for up to 90 s.
until_fits() {
    tries=0
    while :; do
        if [ "${4:-}" = moving ]; then
            sleep 0.33
        else
            settled "$1.screen" "$3: the window never settles"
        fi
        window_shot "$1"
        seen=$("$2" "$1")
        [ "$seen" = ok ] && return 0
        tries=$((tries + 1))
        [ $tries -le 40 ] || { [ "${4:-}" = moving ] && [ $tries -le 270 ]; } || fail "$3 ($seen)"
    done
}

# The menu's three discs in the window shot $1 (create orange, load green,
# kits purple): "ok" when each is whole inside the window (as wide as it is
# high, 40 pixels or more, clear of every edge), else what each is, its
# box as x0,y0-x1,y1. Then, for ok, the kits disc's middle as "X Y" on a
# second line.
menu_discs() {
    python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
body = data[len(data) - 3 * w * h:]
kinds = {
    "create": lambda r, g, b: r > 170 and 60 < g < 150 and b < 100,
    "load": lambda r, g, b: g > r + 50 and g > b + 20,
    "kits": lambda r, g, b: b > 110 and r > g + 25 and b > r,
}
boxes, said = {}, []
for name, kind in kinds.items():
    xs, ys = [], []
    for y in range(0, h, 1):
        row = body[3 * w * y:3 * w * (y + 1)]
        for x in range(w):
            if kind(row[3 * x], row[3 * x + 1], row[3 * x + 2]):
                xs.append(x)
                ys.append(y)
    if len(xs) < 100:
        said.append(name + " none")
        continue
    x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
    boxes[name] = (x0, y0, x1, y1)
    whole = x0 >= 2 and y0 >= 2 and x1 <= w - 3 and y1 <= h - 3 and x1 - x0 >= 40 and abs((x1 - x0) - (y1 - y0)) <= 4
    if not whole: said.append("%s %d,%d-%d,%d" % (name, x0, y0, x1, y1))
if said: print("; ".join(said))
else:
    x0, y0, x1, y1 = boxes["kits"]
    print("ok\n%d %d" % ((x0 + x1) // 2, (y0 + y1) // 2))
PY
}
menu_whole() { menu_discs "$1" | sed -n 1p; }

# At 360 x 900 and 320 x 480 the menu's buttons show whole inside the
# window, and a click on the kits button's middle opens the kits screen.
# (Issue 193: upright the menu kept its pictures' size, the create and
# kits buttons partly off the window's sides.)
check_upright_menu() {
    for size in 360x900 320x480; do
        size_to "$size"
        until_fits menu.ppm menu_whole "at $size the menu's buttons do not all show whole inside the window"
        set -- $(menu_discs menu.ppm | tail -n 1)
        click "$1" "$2"
        until_shot changed menu.ppm kits.ppm "the kits screen never settles" "at $size a click on the kits button's middle left the menu as it was"
        click 30 22
        until_fits back.ppm menu_whole "at $size the menu never came back whole after Back"
    done
}

# The kits' thumbnails in the window shot $1: "ok" when at least one shows
# whole (its white frame closed all round) below the bar and none runs off
# the window's left or right edge; else how many of each.
list_whole() {
    python3 - "$1" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
body = data[len(data) - 3 * w * h:]
high = body.translate(bytes(int(v >= 230) for v in range(256)))
white = (int.from_bytes(high[0::3], "big") & int.from_bytes(high[1::3], "big") &
         int.from_bytes(high[2::3], "big")).to_bytes(w * h, "big")
at = lambda x, y: 0 <= x < w and 0 <= y < h and white[y * w + x]
whole = edge = 0
seen = []
for y in range(45, h):
    for run in re.finditer(b"\x01{40,}", white[y * w:(y + 1) * w]):
        x0, x1 = run.start(), run.end() - 1
        # A frame's top: no white just above the run's middle.
        if at((x0 + x1) // 2, y - 1) or any(abs(x0 - a) < 20 and abs(y - b) < 20 for a, b in seen): continue
        seen.append((x0, y))
        if x0 == 0 or x1 == w - 1:
            edge += 1
            continue
        # Its bottom: the first white run below as long, within the window.
        side = x1 - x0
        bottom = next((b for b in range(y + side // 2, min(h, y + 3 * side)) if
                       all(at(x, b) for x in range(x0 + side // 4, x1 - side // 4, 3)) and
                       not at((x0 + x1) // 2, b + 1)), None)
        if bottom is not None: whole += 1
print("ok" if whole >= 1 and edge == 0 else "%d whole, %d off an edge" % (whole, edge))
PY
}

# The kits opened from the menu at 1600 x 360 show their thumbnails whole,
# and so does the list turned to 360 x 1600. (Issue 193: the cells took
# their size from the width alone, some 500 pixels high in a list 158
# high; turned, each ran off both edges.)
check_turned_list() {
    size_to 1600x360
    until_fits menu.ppm menu_whole "at 1600x360 the menu does not show whole"
    set -- $(menu_discs menu.ppm | tail -n 1)
    click "$1" "$2"
    until_fits kits.ppm list_whole "the kits at 1600x360 show no thumbnail whole"
    size_to 360x1600
    until_fits turned.ppm list_whole "the kits turned from 1600x360 to 360x1600 show no thumbnail whole inside the window"
    click 30 22
}

# The assembly's bar in the window shot $1: "ok" when its title (the white
# nearest the middle of the bar) stands in the middle, apart from the Back
# button on its left and the Lumetra button on its right; else where the
# white runs.
title_apart() {
    python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
body = data[len(data) - 3 * w * h:]
white = lambda x, y: min(body[3 * (y * w + x):3 * (y * w + x) + 3]) >= 200
columns = [x for x in range(w) if any(white(x, y) for y in range(6, 39))]
blobs = []
for x in columns:
    if blobs and x - blobs[-1][1] <= 10: blobs[-1][1] = x
    else: blobs.append([x, x])
middle = min(range(len(blobs)), key=lambda i: abs((blobs[i][0] + blobs[i][1]) / 2 - w / 2), default=None)
ok = (middle is not None and 0 < middle < len(blobs) - 1 and
      abs((blobs[middle][0] + blobs[middle][1]) / 2 - w / 2) <= 8)
print("ok" if ok else "white on the bar at " + " ".join("%d-%d" % (a, b) for a, b in blobs))
PY
}

# A kit's assembly at rest on its last step at 1024 x 768, then at 320 x
# 480: its title shows between Back and Lumetra, not over them. (Issue
# 193: "Part: 52 (96 of 96)" overprinted the Lumetra button.)
check_narrow_title() {
    size_to 1024x768
    until_fits menu.ppm menu_whole "at 1024x768 the menu does not show whole"
    to_assembly
    size_to 320x480
    until_fits narrow.ppm title_apart "at 320x480 the assembly's title does not stand apart from its bar's buttons" moving
}

# The sketch's dark box of the question in the window shot $1: "ok" when
# it shows the question's white words and none stands below it, within 20
# rows; else its bottom and the white counted in it and below it.
question_boxed() {
    python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
body = data[len(data) - 3 * w * h:]
px = lambda x, y: body[3 * (y * w + x):3 * (y * w + x) + 3]
# The words' white: where the grid's lines cross is not so light.
white = lambda x, y: min(px(x, y)) >= 235
# Down the box's ends, the grid's blue darkened to the first word or the
# box's bottom: the lowest of them.
def down(x):
    y = 20
    while y + 1 < h and px(x, y + 1)[2] < 150: y += 1
    return y
bottom = max(down(x) for x in (21, 22, 23, w - 24, w - 23, w - 22))
inside = sum(white(x, y) for y in range(20, bottom + 1) for x in range(20, w - 20))
# Below it, clear of the axis arrow on the right.
below = sum(white(x, y) for y in range(bottom + 1, min(h, bottom + 21)) for x in range(40, w - 80))
print("ok" if inside >= 50 and below == 0 and bottom >= 60 else "box to row %d, %d white in it, %d below it" % (bottom, inside, below))
PY
}

# A band cut in two at 1024 x 768 asks which shape to keep; at 400 x 300
# the question stands whole in its box. (Issue 193: three lines in a box of
# one's height, the last word below it.)
check_boxed_question() {
    to_sketch
    drag_path $(cell_point 1024x768 8 3) $(cell_point 1024x768 8 18)
    xdotool mousemove $((X + 2)) $((Y + HEIGHT - 2))
    await_drawn band.ppm still "the sketch never settles after the band"
    drag_path $(cell_point 1024x768 5 11) $(cell_point 1024x768 11 11)
    xdotool mousemove $((X + 2)) $((Y + HEIGHT - 2))
    until_fits asked.ppm question_boxed "a band cut in two at 1024x768 asks no question in its box"
    size_to 400x300
    until_fits small.ppm question_boxed "at 400x300 the question does not stand whole in its box"
}

# One check alone (menu, list, title, question), or all when none is named.
part=${2:-all}
case $part in menu | list | title | question | all) ;; *) echo "usage: window-fit.sh LUMETRA [menu|list|title|question]"; exit 2 ;; esac
run() { [ "$part" = all ] || [ "$part" = "$1" ]; }

start
xdotool windowmove --sync "$window" 0 0
eval "$(xdotool getwindowgeometry --shell "$window")"
run menu && check_upright_menu
run list && check_turned_list
run title && check_narrow_title
check_ctrl_q

if run question; then
    start
    xdotool windowmove --sync "$window" 0 0
    eval "$(xdotool getwindowgeometry --shell "$window")"
    rest_shot menu-rest.ppm
    check_boxed_question
    check_ctrl_q
fi
echo "window fit test passed"
