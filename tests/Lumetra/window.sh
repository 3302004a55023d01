#!/bin/sh
# lumetra's window as a user works it, on a virtual X display: the window
# opens on the main menu, a click on the kits button shows the kits screen
# and its Back button the menu again, a taller than wide window lays the
# menu out upright, a kit opened from the kits screen shows its model on the
# assembly screen and plays, a press held before it drags and the wheel turn
# and zoom its view, its cutting plans show the model's pictures (also after
# a resize), the menu's three buttons open their screens at every window
# size on its side, a model that cannot be cut is refused in an alert, and
# closing the window or Ctrl+Q ends the program with status 0. Each check
# is a function; add one and list it
# at the end. Skipped (77) only without xvfb-run.
# usage: window.sh LUMETRA
set -eu
lumetra=$1
. "$(cd "$(dirname "$0")" && pwd)/../support/virtual-display.sh"
# Room for a window of 1280 x 720.
on_virtual_display 1280x800 WINDOW_TEST_INSIDE "$0" "$lumetra"

# The picture checks start Python some hundred times a run: the interpreter
# itself, not a launcher in front of it (a version manager's shim takes half
# a second a start, and many seconds on a busy machine).
python=$(python3 -c 'import sys; print(sys.executable)')
python3() { "$python" "$@"; }

dir=$(mktemp -d /tmp/lumetra-window-XXXXXX)
# The test ends every process it started: lumetra ($pid) and those it names
# in $started (each started as a command of its own, so that $! is the
# process itself, not a subshell around it).
finish() {
    for p in ${pid:-} ${started:-}; do kill "$p" 2>/dev/null || true; done
    wait || true
    rm -rf "$dir"
}
trap finish EXIT
cd "$dir"
# The program's settings, folders and temporary files (the plans it lends
# to mail) stay in the scratch folder, apart from other tests' runs.
export XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache"
mkdir -p "$dir/tmp"
export TMPDIR="$dir/tmp"

fail() {
    echo "FAIL: $*"
    for f in out.txt err.txt; do [ -s $f ] && { echo "-- $f"; cat $f; }; done
    [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
    exit 1
}

# A unit cube, its triangles facing out.
python3 - <<'PY'
quads = [((0,0,0),(0,1,0),(1,1,0),(1,0,0)), ((0,0,1),(1,0,1),(1,1,1),(0,1,1)),
         ((0,0,0),(1,0,0),(1,0,1),(0,0,1)), ((0,1,0),(0,1,1),(1,1,1),(1,1,0)),
         ((0,0,0),(0,0,1),(0,1,1),(0,1,0)), ((1,0,0),(1,1,0),(1,1,1),(1,0,1))]
with open("cube.stl", "w") as f:
    f.write("solid cube\n")
    for a, b, c, d in quads:
        for t in ((a, b, c), (a, c, d)):
            f.write(" facet normal 0 0 0\n  outer loop\n")
            for p in t:
                f.write("   vertex %d %d %d\n" % p)
            f.write("  endloop\n endfacet\n")
    f.write("endsolid cube\n")
PY

# The screen as a PPM picture, and how many colours it holds.
# The screen as xwd writes it. xwd reads each window of another visual on
# its own (a web page's), and one closed meanwhile fails the read: try again.
grab() {
    grabs=0
    until xwd -root -silent > grab.xwd 2> grab.err; do
        grabs=$((grabs + 1))
        [ $grabs -le 10 ] || { echo "FAIL: xwd could not read the screen: $(cat grab.err)"; return 1; }
        sleep 0.2
    done
    xwdtopnm < grab.xwd 2>/dev/null
}
# At 8 bits a colour: xwdtopnm may write 16.
shot() { grab | pnmdepth 255 > "$1"; }
colours() { ppmhist -noheader "$1" | wc -l; }

# Waits up to 60 s for the program to end; its status in $status.
await_exit() {
    n=0
    while kill -0 "$pid" 2>/dev/null; do
        n=$((n + 1))
        [ $n -le 600 ] || fail "lumetra did not end"
        sleep 0.1
    done
    status=0
    wait "$pid" || status=$?
}

# Takes shots into $1 until they stay alike for a second (four in a row,
# a third of a second apart) and show more than one colour: the screens
# have settled, also on a machine so busy that a frame comes late. Fails
# with $2 after 90 s, naming the state it waited for.
settled() {
    shot "$1"
    n=0
    alike=0
    while :; do
        sleep 0.33
        shot settling.ppm
        if cmp -s "$1" settling.ppm; then
            alike=$((alike + 1))
            [ $alike -ge 3 ] && [ "$(colours "$1")" -gt 1 ] && return 0
        else
            alike=0
            mv settling.ppm "$1"
        fi
        n=$((n + 1))
        [ $n -le 270 ] || fail "$2 (waited 90 s for the screen to stay alike for a second)"
    done
}

# Waits up to 90 s for the window to be $1 (WxH) in size, its geometry in
# X, Y, WIDTH and HEIGHT.
await_size() {
    n=0
    while :; do
        eval "$(xdotool getwindowgeometry --shell "$window")"
        [ "${WIDTH}x$HEIGHT" = "$1" ] && return 0
        n=$((n + 1))
        [ $n -le 270 ] || fail "the window was not resized to $1 (waited 90 s; it is ${WIDTH}x$HEIGHT)"
        sleep 0.33
    done
}

# The middle of the bar's title (the white text nearest the middle of the
# top bar) in the window shot $1, or -1 without one.
title_middle() {
    python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
body = data[len(data) - 3 * w * h:]
white = lambda x, y: min(body[3 * (y * w + x):3 * (y * w + x) + 3]) >= 200
columns = [x for x in range(w) if any(white(x, y) for y in range(8, min(h, 37)))]
blobs = []
for x in columns:
    if blobs and x - blobs[-1][1] <= 16: blobs[-1][1] = x
    else: blobs.append([x, x])
print(min(((a + b) // 2 for a, b in blobs), key=lambda m: abs(m - w / 2), default=-1))
PY
}

# Window shots into $1 until its bar is drawn at the window's size now:
# the title in the middle of its width, where a frame drawn at an earlier
# size has it elsewhere; then until the screen settles ($2 = moving, where
# a clip plays: the title alone). Fails with $3 after 90 s, naming the
# state awaited.
await_drawn() {
    n=0
    while :; do
        window_shot "$1"
        middle=$(title_middle "$1")
        [ "$middle" -ge $((WIDTH / 2 - 8)) ] && [ "$middle" -le $((WIDTH / 2 + 8)) ] && break
        n=$((n + 1))
        [ $n -le 270 ] || fail "$3 (waited 90 s for the bar's title in the middle of the window's $WIDTH points; it is at $middle)"
        sleep 0.33
    done
    [ "${2:-}" = moving ] && return 0
    settled "$1.screen" "$3"
    window_shot "$1"
}

# Takes settled shots into $3 until one differs from $2 ($1 = changed) or
# matches it ($1 = same), for up to 50 shots. Its own counter: settled
# counts with n.
until_shot() {
    tries=0
    while :; do
        settled "$3" "$4"
        if cmp -s "$2" "$3"; then
            [ "$1" = same ] && return 0
        else
            [ "$1" = changed ] && return 0
        fi
        tries=$((tries + 1))
        [ $tries -le 50 ] || fail "$5"
    done
}

# Clicks at window point ($1, $2).
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; }

# Waits up to $2 s for a window whose title matches $1 and sets window to
# it. Fails with what failed: the display that xdotool could not open (its
# own words), lumetra ($pid) ended (its status), or no such window came.
await_window() {
    n=0
    while :; do
        if xdotool search --name "$1" > search.out 2> search.err; then
            window=$(head -n 1 search.out)
            [ -n "$window" ] && return 0
        fi
        # No window found is no error, nor is a window that went while
        # xdotool looked at it (BadWindow): look again. A display that
        # cannot be opened is.
        grep -q "open display\|xdo instance" search.err &&
            fail "no window titled $1: xdotool could not look on the display $DISPLAY: $(cat search.err)"
        if ! kill -0 "$pid" 2>/dev/null; then
            ended=0
            wait "$pid" || ended=$?
            pid=
            fail "no window titled $1: lumetra ended with status $ended first"
        fi
        n=$((n + 1))
        [ $n -le $(($2 * 5)) ] || fail "no window titled $1 (waited $2 s for it while lumetra ran)$([ -s search.err ] && echo "; xdotool last said: $(cat search.err)")"
        sleep 0.2
    done
}

# Starts lumetra (or the program $1) on the cube, with the options in
# $lumetra_options, and waits for its window to show the menu.
start() {
    "${1:-$lumetra}" ${lumetra_options:-} cube.stl > out.txt 2> err.txt &
    pid=$!
    await_window "Pyxo Lumetra" 120
    eval "$(xdotool getwindowgeometry --shell "$window")"
    settled menu.ppm "the window shows one colour only, or never settles"
}

# Button $1's centre in the window (0 create, 1 load, 2 kits): upright a
# row under the logo, 160 points below it on a pad; on its side a column
# beside the logo, a button and 16 points apart; the logo, the buttons and
# the gap shrunk alike when the window is too small for them (16 points of
# margin), on its side the column kept 16 points from the right edge.
menu_button() {
    python3 - "$(dirname "$lumetra")/Data/Resources/UI" "$WIDTH" "$HEIGHT" "$1" <<'PY'
import struct, sys
def size(name):
    with open(sys.argv[1] + "/" + name, "rb") as f:
        return struct.unpack(">II", f.read(24)[16:24])
(lw, lh), (bw, bh) = size("lumetralogo.png"), size("btn_kits.png")
w, h, k = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
gap, margin, spacing, apart = 160, 16, 16, 24
if w > h:
    f = min(1, (h - 2 * margin) / (3 * bh + 2 * spacing), (w - 2 * margin) / (lw + apart + bw))
    x = max(w * 0.37, margin + lw * f / 2)
    column = min(x + lw * f / 2 + gap * f, w - margin - bw * f / 2)
    print(round(column), round(h * 0.5 + (k - 1) * (bh + spacing) * f))
else:
    need = max(lh / 2 / 0.37, (lh / 2 + gap + bh / 2) / 0.63)
    f = max(0.1, min(1, (w - 2 * margin) / max(lw, lw * 2 / 3 + bw), (h - 2 * margin) / need))
    left, top = w * 0.5 - lw * f / 2, h * 0.37 - lh * f / 2
    print(round(left + lw * f * (k + 0.5) / 3), round(top + (lh + gap) * f))
PY
}
kits_button() { menu_button 2; }

# A click on the kits button shows the kits screen; its Back button, at
# the left end of the bar, the menu again.
check_kits_and_back() {
    set -- $(kits_button)
    click "$1" "$2"
    until_shot changed menu.ppm kits.ppm "the kits screen never settles" "a click on the kits button left the menu as it was"
    click 30 22
    until_shot same menu.ppm back.ppm "the menu never settles after Back" "Back did not bring the menu back as it was"
}

# What a screenshot shows of the assembly screen, from its pixels: whether
# both bars are up (the bottom 44 rows mostly of the top bar's colour), the
# text blobs of the tool bar (Slicing, Turntable, Previous, Play, Next),
# which of them are enabled (1: white text), the fourth's (Play's) centre,
# and how many colours the 3D area between the bars holds.
assembly_state() {
    python3 - "$1" <<'PY'
import sys
from collections import Counter
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split()[1:3])
pixels = data[len(data) - 3 * w * h:]
def px(x, y):
    i = 3 * (y * w + x)
    return tuple(pixels[i:i + 3])
def dominant(rows):
    return Counter(px(x, y) for y in rows for x in range(0, w, 4)).most_common(1)[0][0]
top, bottom = dominant(range(0, 44)), dominant(range(h - 44, h))
bars = int(top == bottom)
far = lambda p: sum(abs(a - b) for a, b in zip(p, bottom)) > 90
columns = [x for x in range(w) if any(far(px(x, y)) for y in range(h - 40, h - 4))]
blobs = []
for x in columns:
    if blobs and x - blobs[-1][1] <= 12: blobs[-1][1] = x
    else: blobs.append([x, x])
white = lambda a, b: any(min(px(x, y)) >= 230 for x in range(a, b + 1) for y in range(h - 40, h - 4))
enabled = "".join("1" if white(a, b) else "0" for a, b in blobs) or "-"
centre = (blobs[3][0] + blobs[3][1]) // 2 if len(blobs) == 5 else 0
area = len(set(px(x, y) for y in range(44, h - 44, 2) for x in range(0, w, 2)))
print(bars, len(blobs), enabled, centre, area)
PY
}

# The window alone as a PPM picture, its pixels at window points.
window_shot() { grab | pnmcut "$X" "$Y" "$WIDTH" "$HEIGHT" | pnmdepth 255 > "$1"; }

# The top and bottom 44 rows of a screenshot: the bars.
bars_of() { python3 - "$1" "$2" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split()[1:3])
body = data[len(data) - 3 * w * h:]
open(sys.argv[2], "wb").write(body[:3 * w * 44] + body[3 * w * (h - 44):])
PY
}

# From the menu (menu.ppm) the kits screen, a click on the first kit, and
# the assembly screen once its first showing has played through, shot into
# assembly.ppm; Play's centre in play.
to_assembly() {
    set -- $(kits_button)
    click "$1" "$2"
    until_shot changed menu.ppm kits.ppm "the kits screen never settles" "a click on the kits button left the menu as it was"
    # The first kit: the topmost, then leftmost, white framed square below the bar.
    window_shot thumbnails.ppm
    set -- $(python3 - thumbnails.ppm <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split()[1:3])
body = data[len(data) - 3 * w * h:]
white = lambda x, y: min(body[3 * (y * w + x):3 * (y * w + x) + 3]) >= 230
for y in range(44, h):
    x = 0
    while x < w:
        if not white(x, y):
            x += 1
            continue
        start = x
        while x < w and white(x, y): x += 1
        side = x - start
        if side >= 60 and y + side < h and white(start, y + side // 2) and white(x - 1, y + side // 2):
            print(start + side // 2, y + side // 2)
            sys.exit(0)
sys.exit(1)
PY
) || fail "the kits screen shows no framed kit thumbnail"
    click "$1" "$2"
    # Opening a kit and its first showing take long on a loaded machine.
    n=0
    while :; do
        sleep 1
        window_shot assembly.ppm
        set -- $(assembly_state assembly.ppm)
        # Played through to the last step: Previous and Play enabled, Next not.
        [ "$1" = 1 ] && [ "$2" = 5 ] && [ "${3#??}" = 110 ] && break
        n=$((n + 1))
        [ $n -le 600 ] || fail "the assembly screen never came to rest on its last step (bars, blobs, enabled: $*)"
    done
    play=$4
    [ "$5" -gt 1 ] || fail "the assembly screen shows no model: its 3D area is one colour"
}

# The assembly screen from the menu (to_assembly): the model is drawn
# between the bars, and a click on Play starts playback, which turns Play
# into Pause and steps the title's "(n of N)".
check_assembly() {
    to_assembly
    bars_of assembly.ppm before.bars
    # Any click that lands leaves the bars changed (the title no longer on
    # the last step): one more each minute the bars stay as they were.
    n=0
    while :; do
        [ $((n % 60)) = 0 ] && click "$play" $((HEIGHT - 22))
        sleep 1
        window_shot playing.ppm
        bars_of playing.ppm after.bars
        cmp -s before.bars after.bars || break
        n=$((n + 1))
        [ $n -le 600 ] || fail "clicks on Play changed neither the title nor the tool bar"
    done
}

# A window made taller than wide turns the screens upright: the menu shows
# anew and its kits button, now under the logo, works there.
check_resize() {
    xdotool windowsize --sync "$window" 600 700
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$WIDTH" = 600 ] && [ "$HEIGHT" = 700 ] || fail "the window was not resized: ${WIDTH}x$HEIGHT"
    until_shot changed menu.ppm upright.ppm "the resized window shows one colour only, or never settles" "the resized window shows the menu as it was"
    mv upright.ppm menu.ppm
    check_kits_and_back
}

# Ctrl+Q ends it.
check_ctrl_q() {
    xdotool windowfocus --sync "$window" key ctrl+q
    await_exit
    [ "$status" = 0 ] || fail "Ctrl+Q: status $status"
}

# So does closing the window, as a window manager's close button does
# (with status $1, 0 unless given).
check_close() { check_close_status 0; }
check_close_status() {
    python3 - "$window" <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
display = x.XOpenDisplay(None)
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = int(sys.argv[1])
event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(display, int(sys.argv[1]), 0, 0, ctypes.byref(event))
x.XFlush(display)
x.XCloseDisplay(display)
PY
    await_exit
    [ "$status" = "$1" ] || fail "closing the window: status $status, not $1"
}

# Web pages show in a window of their own, from a module beside the program;
# it loads when the window opens. A program without it says so and works on.
check_webkit_module() {
    grep -q "web pages cannot be shown" err.txt && fail "the web view's module did not load"
    mkdir alone
    ln "$lumetra" alone/lumetra 2>/dev/null || cp "$lumetra" alone/lumetra
    ln -s "$(dirname "$lumetra")/Data" alone/Data
    start alone/lumetra
    grep -q "^lumetra: web pages cannot be shown in a window: .*lumetra-webkit.so" err.txt ||
        fail "a program without the web view's module did not say so"
    check_ctrl_q
}

# At every window size on its side (up to the virtual screen's) the menu's buttons lie apart: a click
# on the load and kits buttons' centres opens their screens and Back the
# menu again. (The create button's opens the sketch in check_sketch_drag,
# whose help slides show only the first time.)
opens_from_menu() {
    set -- $(menu_button "$1")
    click "$1" "$2"
    until_shot changed menu.ppm screen.ppm "the screen never settles after a click on a menu button" "a click on menu button $k at ${WIDTH}x$HEIGHT left the menu as it was"
}
check_menu_sizes() {
    for size in 640x480 720x480 800x600 1024x576 1024x768; do
        xdotool windowsize --sync "$window" "${size%x*}" "${size#*x}"
        eval "$(xdotool getwindowgeometry --shell "$window")"
        [ "${WIDTH}x$HEIGHT" = "$size" ] || fail "the window was not resized to $size: ${WIDTH}x$HEIGHT"
        until_shot changed menu.ppm resized.ppm "the resized window never settles" "the window at $size shows the menu as it was"
        mv resized.ppm menu.ppm
        for k in 1 2; do
            opens_from_menu $k
            click 30 22
            until_shot same menu.ppm back.ppm "the menu never settles after Back" "Back did not bring the menu back at $size"
        done
    done
}

# A model that cannot be cut is refused as plans refuses it: the reason on
# standard error and in an alert over the window, which stays until it is
# closed; the run then ends with status 1.
check_refused_model() {
    printf 'solid tri\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n   vertex 0 1 0\n  endloop\n endfacet\nendsolid tri\n' > tri.stl
    "$lumetra" tri.stl > out.txt 2> err.txt &
    pid=$!
    await_window "Pyxo Lumetra" 60
    eval "$(xdotool getwindowgeometry --shell "$window")"
    settled refused.ppm "the window never settles over a refused model"
    grep -q "^lumetra: cannot open tri.stl: the model could not be repaired (an open surface with 3 boundary edges): nothing is left of the mesh$" err.txt ||
        fail "the refused model's reason is not on standard error"
    cmp -s menu.ppm refused.ppm && fail "no alert shows over the window"
    check_close_status 1
}

create_button() { menu_button 0; }

# The create button shows the sketch with its help slides (the first time);
# two clicks step through them, and a drag with the button held paints
# cells: the grid shows their outline.
check_sketch_drag() {
    set -- $(create_button)
    click "$1" "$2"
    until_shot changed menu.ppm help.ppm "the sketch never settles" "a click on the create button left the menu as it was"
    through_help
    x0=$((X + WIDTH / 2 - 150)) y0=$((Y + HEIGHT / 2))
    xdotool mousemove "$x0" "$y0" mousedown 1
    i=1
    while [ $i -le 15 ]; do
        sleep 0.03
        xdotool mousemove $((x0 + 20 * i)) "$y0"
        i=$((i + 1))
    done
    xdotool mouseup 1
    settled drawn.ppm "the sketch never settles after the drag"
    cmp -s sketch.ppm drawn.ppm && fail "a drag on the sketch's grid left the screen as it was"
    return 0
}

# From the first help slide on show (help.ppm) a click to the second and
# one that closes it, each awaited: the sketch in sketch.ppm.
through_help() {
    click $((WIDTH / 2)) $((HEIGHT - 60))
    until_shot changed help.ppm help-2.ppm "the help never settles after a click" "a click left the first help slide as it was"
    click $((WIDTH / 2)) $((HEIGHT - 60))
    until_shot changed help-2.ppm sketch.ppm "the sketch never settles after its help" "a click left the second help slide as it was"
}

# The 3D area between the bars of a window shot: its own picture.
area_of() { pnmcut 0 44 "$WIDTH" $((HEIGHT - 88)) "$1" > "$2"; }

# Shots of the 3D area until two a second and a half apart agree (the
# playback steps once a second), for up to two minutes.
still_area() {
    window_shot still.ppm
    area_of still.ppm "$1"
    n=0
    while :; do
        sleep 1.5
        window_shot still.ppm
        area_of still.ppm still-area.ppm
        cmp -s "$1" still-area.ppm && return 0
        mv still-area.ppm "$1"
        n=$((n + 1))
        [ $n -le 80 ] || fail "$2"
    done
}

# On the assembly (after check_assembly), with the turntable stopped: a
# left press held still before it drags turns the view, and so do wheel
# notches down.
check_view_gestures() {
    set -- $(assembly_state playing.ppm)
    [ "$2" = 5 ] || fail "the assembly's tool bar shows $2 items, not 5"
    # The second blob of the tool bar is Turntable.
    turntable=$(bar_item playing.ppm 1) || fail "the assembly's tool bar shows no Turntable button"
    click "$turntable" $((HEIGHT - 22))
    still_area rest.ppm "the model never came to rest after the turntable was stopped"
    cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2))
    xdotool mousemove "$cx" "$cy" mousedown 1
    sleep 0.8
    i=1
    while [ $i -le 10 ]; do
        sleep 0.03
        xdotool mousemove $((cx + 12 * i)) $((cy + 6 * i))
        i=$((i + 1))
    done
    xdotool mouseup 1
    still_area pressed.ppm "the view never came to rest after a held drag"
    cmp -s rest.ppm pressed.ppm && fail "a drag begun after a pause left the view as it was"
    xdotool mousemove "$cx" "$cy"
    xdotool click --repeat 6 --delay 60 5
    still_area wheeled.ppm "the view never came to rest after the wheel"
    cmp -s pressed.ppm wheeled.ppm && fail "six wheel notches down left the view as it was"
    return 0
}

# How many white framed squares in the window shot $1 hold a picture of
# the model (the first kit's light brown, far from the blueprint's blue):
# the plans screen's side and top pictures. The shot is read at 8 bits a
# colour, as xwdtopnm may write 16.
framed_pictures() {
    pnmdepth 255 "$1" > framed.ppm
    python3 - framed.ppm <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
body = data[len(data) - 3 * w * h:]
# White: all three colours at 230 or more; a byte 1 a pixel.
high = body.translate(bytes(int(v >= 230) for v in range(256)))
white = (int.from_bytes(high[0::3], "big") & int.from_bytes(high[1::3], "big") &
         int.from_bytes(high[2::3], "big")).to_bytes(w * h, "big")
def model(x, y):
    r, g, b = body[3 * (y * w + x):3 * (y * w + x) + 3]
    return r > b + 60 and g > b + 20
# A square: a run of white along a row, not white across its middle (no
# white page), whose ends go down as white columns as long as it to a
# white row; its corner not within 4 pixels of one found.
squares = []
for y in range(h):
    for run in re.finditer(b"\x01{60,}", white[y * w:(y + 1) * w]):
        x0, x1 = run.start(), run.end()
        side = x1 - x0
        if y + side > h or any(abs(x0 - a) < 4 and abs(y - b) < 4 for a, b, _ in squares): continue
        if sum(white[(y + side // 2) * w + x0 + 3:(y + side // 2) * w + x1 - 3]) >= side // 2: continue
        edges = sum(white[(y + side - 1) * w + x0:(y + side - 1) * w + x1])
        edges += sum(white[(y + i) * w + x0] + white[(y + i) * w + x1 - 1] for i in range(side))
        if edges >= 0.95 * 3 * side: squares.append((x0, y, side))
print(sum(1 for a, b, side in squares
          if sum(model(x, y) for y in range(b + 3, b + side - 3) for x in range(a + 3, a + side - 3)) >= 100))
PY
}

# Window shots into $1 until two a second apart agree and show at least
# two framed pictures of the model; fails with $2 after 300 shots, or 30
# that agreed without them (the screen at rest without its pictures).
until_pictures() {
    window_shot "$1"
    n=0
    still=0
    while :; do
        sleep 1
        window_shot pictures.ppm
        if cmp -s "$1" pictures.ppm; then
            [ "$(framed_pictures "$1")" -ge 2 ] && return 0
            still=$((still + 1))
        fi
        mv pictures.ppm "$1"
        n=$((n + 1))
        [ $n -le 300 ] && [ $still -le 30 ] || fail "$2 ($(framed_pictures "$1") framed pictures of the model)"
    done
}

# The assembly's Lumetra button opens the cutting plans: the side and top
# pictures of the model show in their white frames, and again once the
# window changed size.
check_plans_pictures() {
    click $((WIDTH - 40)) 22
    until_pictures plans.ppm "the cutting plans show no side and top pictures of the model"
    xdotool windowsize --sync "$window" 900 720
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "${WIDTH}x$HEIGHT" = 900x720 ] || fail "the window was not resized to 900x720: ${WIDTH}x$HEIGHT"
    until_pictures resized-plans.ppm "after a resize the cutting plans show no side and top pictures of the model"
}

# The centre of the bottom bar's item $2 (from 0) in the window shot $1.
bar_item() {
    pnmdepth 255 "$1" > bar-item.ppm
    python3 - bar-item.ppm "$2" <<'PY'
import sys
from collections import Counter
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
pixels = data[len(data) - 3 * w * h:]
px = lambda x, y: tuple(pixels[3 * (y * w + x):3 * (y * w + x) + 3])
bottom = Counter(px(x, y) for y in range(h - 44, h) for x in range(0, w, 4)).most_common(1)[0][0]
far = lambda p: sum(abs(a - b) for a, b in zip(p, bottom)) > 90
columns = [x for x in range(w) if any(far(px(x, y)) for y in range(h - 40, h - 4))]
blobs = []
for x in columns:
    if blobs and x - blobs[-1][1] <= 12: blobs[-1][1] = x
    else: blobs.append([x, x])
k = int(sys.argv[2])
if k >= len(blobs): sys.exit(1)
print((blobs[k][0] + blobs[k][1]) // 2)
PY
}

# The red of the pixel ($2, $3) of the window shot $1.
red_at() {
    pnmdepth 255 "$1" > red-at.ppm
    python3 - red-at.ppm "$2" "$3" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
body = data[len(data) - 3 * w * h:]
print(body[3 * (int(sys.argv[3]) * w + int(sys.argv[2]))])
PY
}

# A left drag in the window from ($1, $2) to ($3, $4) in 20 moves.
drag() {
    xdotool mousemove $((X + $1)) $((Y + $2)) mousedown 1
    i=1
    while [ $i -le 20 ]; do
        sleep 0.02
        xdotool mousemove $((X + $1 + ($3 - $1) * i / 20)) $((Y + $2 + ($4 - $2) * i / 20))
        i=$((i + 1))
    done
    xdotool mouseup 1
}

# On the sketch (after check_sketch_drag): in a window on its side, a
# stroke from the middle to just before the axis arrow paints the cells up
# to it. The arrow stands at the grid's border: cells of 40 points within
# margins of 40, centred in the window.
check_sketch_reach() {
    clear_sketch
    # All of it on the virtual screen at every size.
    xdotool windowmove --sync "$window" 0 0
    for size in 1024x768 1280x720; do
        xdotool windowsize --sync "$window" "${size%x*}" "${size#*x}"
        await_size "$size"
        await_drawn before-stroke.ppm still "the sketch never settles at $size"
        rows=$(((WIDTH - 80) / 40)) cols=$(((HEIGHT - 80) / 40))
        arrow=$((WIDTH - 40 - (WIDTH - 80 - 40 * rows) / 2))
        # Through the middle of a row of cells.
        y=$((40 + (HEIGHT - 80 - 40 * cols) / 2 + 40 * (cols / 2) + 20))
        drag $((WIDTH / 2)) $y $((arrow - 25)) $y
        # The bars come back after the stroke.
        await_drawn stroked.ppm still "the sketch never settles after a stroke at $size"
        # The first cell of a stroke only chooses to paint.
        for x in $((WIDTH / 2 + 60)) $((arrow - 30)); do
            [ $(($(red_at stroked.ppm $x $y) - $(red_at before-stroke.ppm $x $y))) -gt 40 ] ||
                fail "at $size a stroke up to the axis arrow (x $arrow) left the cell at x $x unpainted"
        done
        clear_sketch
    done
}

# Clear, once the bars are back, until the sketch shows a change (a press
# lost on a busy machine is made again).
clear_sketch() {
    await_drawn sketch-bars.ppm still "the sketch's bars never come back"
    tries=0
    while :; do
        xdotool mousemove $((X + $(bar_item sketch-bars.ppm 0))) $((Y + HEIGHT - 22)) mousedown 1
        sleep 0.1
        xdotool mouseup 1
        settled cleared.ppm.screen "the sketch never settles after Clear"
        window_shot cleared.ppm
        cmp -s sketch-bars.ppm cleared.ppm || break
        tries=$((tries + 1))
        [ $tries -le 5 ] || fail "Clear left the sketch as it was (5 presses, each awaited until the screen settled)"
    done
}

# lumetra FILE with a folder, or a file that is not there, says so once,
# in its own words.
check_open_problems() {
    mkdir -p models
    for file in models missing.stl; do
        "$lumetra" "$file" > out.txt 2> err.txt &
        pid=$!
        await_window "Pyxo Lumetra" 60
        eval "$(xdotool getwindowgeometry --shell "$window")"
        settled problem.ppm "the window never settles over $file"
        check_close_status 1
        case $file in
            models) said="lumetra: cannot open models: a folder, not a model or project file" ;;
            *) said="lumetra: cannot open missing.stl: No such file or directory" ;;
        esac
        # Once, and no other line about it (a leak checker may add its report).
        [ "$(grep -c -x -F "$said" err.txt)" = 1 ] && [ "$(grep -c "cannot open" err.txt)" = 1 ] ||
            fail "lumetra $file did not say \"$said\" once"
    done
}

# On the assembly with the turntable stopped (after check_view_gestures):
# seven drags down of 130 points carry the eye up over the model but not
# over the top, so the model stays upright. From above, the top of the
# view shows the pale sky near the ground; a view turned over the top
# shows the deep blue sky there, the model hanging under its shadow.
sky_order() {
    python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
body = data[len(data) - 3 * w * h:]
r, g, b = body[3 * (50 * w + 4):3 * (50 * w + 4) + 3]
print("upright" if b - r < 50 else "overturned")
PY
}
check_orbit_top() {
    window_shot rest-window.ppm
    [ "$(sky_order rest-window.ppm)" = upright ] || fail "at rest the view shows the sky turned over"
    cx=$((WIDTH / 2)) cy=$((HEIGHT / 2))
    k=1
    while [ $k -le 7 ]; do
        drag $cx $((cy - 65)) $cx $((cy + 65))
        sleep 0.5
        k=$((k + 1))
    done
    still_area orbited.ppm "the view never came to rest after seven drags down"
    window_shot orbited-window.ppm
    cmp -s rest.ppm orbited.ppm && fail "seven drags down left the view as it was"
    [ "$(sky_order orbited-window.ppm)" = upright ] || fail "seven drags down turned the model upside down"
}

# Over the Cut Layout's sheets (after check_plans_pictures) the wheel
# scrolls them, as a drag does.
check_plans_wheel() {
    window_shot unwheeled.ppm
    xdotool mousemove $((X + WIDTH * 3 / 4)) $((Y + HEIGHT / 2))
    xdotool click --repeat 3 --delay 100 5
    n=0
    while :; do
        sleep 0.5
        window_shot wheeled.ppm
        cmp -s unwheeled.ppm wheeled.ppm || break
        n=$((n + 1))
        [ $n -le 60 ] || fail "three wheel notches down over the sheets left them as they were"
    done
    settled wheeled.ppm.screen "the sheets never settle after the wheel"
    window_shot wheeled.ppm
    # Above the sheets (the bar and the caption) nothing moved; the sheets did.
    pnmcut 0 0 "$WIDTH" 60 unwheeled.ppm > above-before.ppm
    pnmcut 0 0 "$WIDTH" 60 wheeled.ppm > above-after.ppm
    cmp -s above-before.ppm above-after.ppm || fail "the wheel over the sheets moved more than the sheets"
}

# Sourced by the other window tests for its functions alone.
[ "${WINDOW_FUNCTIONS_ONLY:-}" = 1 ] && return 0

start
check_kits_and_back
check_resize
check_ctrl_q
check_webkit_module

start
check_menu_sizes
check_ctrl_q

start
cp menu.ppm menu-default.ppm
check_ctrl_q
mv menu-default.ppm menu.ppm
check_refused_model
check_open_problems

start
check_sketch_drag
check_sketch_reach
check_ctrl_q

start
check_assembly
check_view_gestures
check_orbit_top
check_plans_pictures
check_plans_wheel
check_close
echo "window test passed"
