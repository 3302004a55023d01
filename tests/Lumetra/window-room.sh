#!/bin/sh
# What each screen of lumetra's window shows in the room its bars leave,
# on a virtual X display: a drawing on the sketch's grid with every cell
# between the bars in small windows; Clear in a grown window showing the
# screen a sketch grown there before anything was painted shows (the axis
# arrow on the new grid's border); the kits and the gallery scrolled to
# their end in a small window showing their thumbnails when it grows; the
# cutting plans in a small window with their piece count and both
# pictures, and upright a sheet of them too. Skipped (77) only without
# xvfb-run.
# usage: window-room.sh LUMETRA
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/virtual-display.sh"
# Room for a window of 1920 x 1050.
on_virtual_display 1920x1080 WINDOW_TEST_INSIDE "$0" "$@"
KEEPS_FUNCTIONS_ONLY=1 . "$here/window-keeps.sh"

# The longest run of white (all three colours 200 or more) along a row of
# the window shot $1 within the rows $2 to $3: the drawing's outline, where
# it runs along a border of the grid.
white_run() {
    python3 - "$@" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
body = data[len(data) - 3 * w * h:]
high = body.translate(bytes(int(v >= 200) for v in range(256)))
best = 0
for y in range(int(sys.argv[2]), int(sys.argv[3]) + 1):
    row = high[3 * w * y:3 * w * (y + 1)]
    white = (int.from_bytes(row[0::3], "big") & int.from_bytes(row[1::3], "big") &
             int.from_bytes(row[2::3], "big")).to_bytes(w, "big")
    best = max([best] + [len(m.group()) for m in re.finditer(b"\x01+", white)])
print(best)
PY
}

# On the empty sketch at 1024 x 768: a frame drawn on the grid's four
# borders (rows 0 and 16, columns 0 and 22) shows whole between the bars
# at 640 x 480, 480 x 360 and 400 x 300: its outline runs along the top
# border just under the top bar and along the bottom one just above the
# bottom bar, across most of the window. (before, the grid was fitted to the whole window, the
# frame's top and bottom rows under the bars.)
check_frame_between_bars() {
    drag_path $(cell_point 1024x768 0 1) $(cell_point 1024x768 0 22) $(cell_point 1024x768 16 22) \
        $(cell_point 1024x768 16 0) $(cell_point 1024x768 0 0) $(cell_point 1024x768 0 2)
    xdotool mousemove $((X + 2)) $((Y + HEIGHT - 2))
    await_drawn frame.ppm still "the sketch never settles after the frame"
    for size in 640x480 480x360 400x300; do
        resize_to "$size" frame.ppm
        rest_shot frame.ppm
        top=$(white_run frame.ppm 44 50) bottom=$(white_run frame.ppm $((HEIGHT - 51)) $((HEIGHT - 45)))
        [ "$top" -ge $((WIDTH / 2)) ] ||
            fail "at $size the frame's top border is not seen under the top bar (its longest white run there: $top pixels)"
        [ "$bottom" -ge $((WIDTH / 2)) ] ||
            fail "at $size the frame's bottom border is not seen above the bottom bar (its longest white run there: $bottom pixels)"
    done
    resize_to 1024x768 frame.ppm
    clear_sketch
}

# Clear after the window grew from 1024 x 768 to 1920 x 1050 with a band
# drawn shows the very screen an empty sketch grown to 1920 x 1050 shows:
# the grid made for that window and the axis arrow on its border. (Issue
# 187: the arrow stayed where the old grid had ended.)
check_clear_after_grow() {
    resize_to 1920x1050 fresh.ppm
    rest_shot fresh.ppm
    resize_to 1024x768 band.ppm
    drag 500 404 900 404
    xdotool mousemove $((X + 2)) $((Y + HEIGHT - 2))
    await_drawn band.ppm still "the sketch never settles after the band"
    [ "$(lighter band.ppm empty.ppm)" -gt 2000 ] || fail "the stroke painted no band"
    resize_to 1920x1050 grown.ppm
    clear_sketch
    rest_shot cleared.ppm
    cmp -s fresh.ppm cleared.ppm ||
        fail "Clear at 1920x1050 does not show the screen of a sketch grown there empty (the arrow or the grid differs)"
    resize_to 1024x768 empty.ppm
}

# How many white framed squares (sides of 60 or more) stand in the window
# shot $1 below the bar: the kits' and the gallery's thumbnails.
framed_squares() {
    python3 - "$1" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
body = data[len(data) - 3 * w * h:]
high = body.translate(bytes(int(v >= 230) for v in range(256)))
white = (int.from_bytes(high[0::3], "big") & int.from_bytes(high[1::3], "big") &
         int.from_bytes(high[2::3], "big")).to_bytes(w * h, "big")
found = []
for y in range(44, h):
    for run in re.finditer(b"\x01{60,}", white[y * w:(y + 1) * w]):
        x0, x1 = run.start(), run.end()
        side = x1 - x0
        if y + side >= h or any(abs(x0 - a) < 6 and abs(y - b) < 6 for a, b in found): continue
        if white[(y + side // 2) * w + x0] and white[(y + side // 2) * w + x1 - 1]:
            found.append((x0, y))
print(len(found))
PY
}

# A list ($1: kits, gallery) opened from the menu in a window of 1024 x
# 768, scrolled to its end at 400 x 300 ($2: wheel or drag), shows
# thumbnails again at 1024 x 768. (before, it showed none, scrolled
# past its end.)
check_list_keeps_place() {
    rest_shot menu-rest.ppm
    case $1 in kits) k=2 ;; *) k=1 ;; esac
    set -- "$1" "$2" $(menu_button $k)
    click "$3" "$4"
    until_shot changed menu-rest.ppm list.ppm "the $1 screen never settles" "a click on the menu's $1 button left the menu as it was"
    [ "$(framed_squares list.ppm)" -ge 1 ] || fail "the $1 screen shows no thumbnail at 1024x768"
    resize_to 400x300 small.ppm
    if [ "$2" = wheel ]; then
        notches 200 $((HEIGHT - 20)) 40 5 small.ppm
    else
        k=0
        while [ $k -lt 8 ]; do
            drag 200 $((HEIGHT - 20)) 200 $((HEIGHT - 100))
            k=$((k + 1))
        done
        rest_shot small.ppm
    fi
    resize_to 1024x768 grown.ppm
    rest_shot grown.ppm
    [ "$(framed_squares grown.ppm)" -ge 1 ] ||
        fail "the $1 scrolled to its end at 400x300 shows no thumbnail back at 1024x768"
    click 30 22
    settled back.ppm "the menu never settles after Back"
}

# The cutting plans (after check_assembly) at 400 x 300: both pictures of
# the model framed, and the counts' white text between the pictures and
# the tool bar (before, no pictures, "Pieces 17" under the tool bar);
# upright at 240 x 320, a sheet of them under the counts.
check_small_plans() {
    click $((WIDTH - 40)) 22
    until_pictures plans.ppm "the cutting plans show no side and top pictures of the model"
    resize_to 400x300 small-plans.ppm
    until_pictures small-plans.ppm "at 400x300 the cutting plans show no side and top pictures of the model"
    counts=$(python3 - small-plans.ppm <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
body = data[len(data) - 3 * w * h:]
white = lambda x, y: min(body[3 * (y * w + x):3 * (y * w + x) + 3]) >= 200
def run(y):
    best = n = 0
    for x in range(w // 2):
        n = n + 1 if white(x, y) else 0
        best = max(best, n)
    return best
# Below the lowest white frame edge of the pictures, left of the middle.
rows = [y for y in range(44, h - 44) if run(y) >= 60]
below = rows[-1] + 3 if rows else 44
print(sum(white(x, y) for y in range(below, h - 44) for x in range(w // 2)))
PY
)
    [ "$counts" -ge 40 ] || fail "at 400x300 the cutting plans show no counts between their pictures and the tool bar ($counts white pixels)"
    # Upright at 240 x 320 a sheet of the plans shows under the counts: the
    # blue outlines and red numbers of its parts, which nothing else on the
    # screen is drawn in. (The caption, the pictures and the counts took all
    # the room, and no sheet showed.)
    resize_to 240x320 upright-plans.ppm
    tries=0
    while :; do
        inked=$(python3 - upright-plans.ppm <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
body = data[len(data) - 3 * w * h:]
def inked(x, y):
    r, g, b = body[3 * (y * w + x):3 * (y * w + x) + 3]
    return (b >= 200 and r < 80 and g < 80) or (r >= 180 and g < 90 and b < 90)
print(sum(inked(x, y) for y in range(44, h - 44) for x in range(w)))
PY
)
        [ "$inked" -ge 200 ] && break
        tries=$((tries + 1))
        [ $tries -le 30 ] || fail "at 240x320 the cutting plans show no sheet ($inked pixels of its parts' outlines and numbers)"
        sleep 1
        window_shot upright-plans.ppm
    done
}

start
xdotool windowmove --sync "$window" 0 0
eval "$(xdotool getwindowgeometry --shell "$window")"
rest_shot menu-rest.ppm
to_sketch
rest_shot empty.ppm
check_clear_after_grow
check_frame_between_bars
check_ctrl_q

# A saved project for the gallery.
mkdir -p "$XDG_DATA_HOME/lumetra"
cp "$(dirname "$lumetra")/Data/Resources/media/Library/Forms/Vase.plyx" "$XDG_DATA_HOME/lumetra/Mine.plyx"
start
xdotool windowmove --sync "$window" 0 0
eval "$(xdotool getwindowgeometry --shell "$window")"
check_list_keeps_place kits wheel
check_list_keeps_place gallery drag
check_ctrl_q

start
xdotool windowmove --sync "$window" 0 0
eval "$(xdotool getwindowgeometry --shell "$window")"
check_assembly
check_small_plans
check_close
echo "window room test passed"
