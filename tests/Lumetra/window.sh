#!/bin/sh
# lumetra's window as a user works it, on a virtual X display: the window
# opens showing the model, a left drag turns the view, and closing the window
# or Ctrl+Q ends the program with status 0. Skipped (77) only without
# xvfb-run.
# usage: window.sh LUMETRA
set -eu
lumetra=$1

if [ "${WINDOW_TEST_INSIDE:-}" != 1 ]; then
    command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run is missing: skipped"; exit 77; }
    WINDOW_TEST_INSIDE=1 exec xvfb-run -a -s "-screen 0 1024x768x24" sh "$0" "$lumetra"
fi

dir=$(mktemp -d /tmp/lumetra-window-XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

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
shot() { xwd -root -silent | xwdtopnm 2>/dev/null > "$1"; }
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

# Starts lumetra on the cube and waits for its window, then for a picture in it.
start() {
    "$lumetra" cube.stl > out.txt 2> err.txt &
    pid=$!
    window=$(timeout 60 xdotool search --sync --name "Pyxo Lumetra" | head -n 1)
    [ -n "$window" ] || fail "no window titled Pyxo Lumetra"
    n=0
    while :; do
        shot screen.ppm
        [ "$(colours screen.ppm)" -gt 1 ] && break
        n=$((n + 1))
        [ $n -le 300 ] || fail "the window shows one colour only"
        sleep 0.1
    done
}

# What a window manager sends when its close button is pressed.
close_window() {
    python3 - "$1" <<'PY'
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
}

# A left drag across the middle of the window turns the view.
start
cp screen.ppm before.ppm
eval "$(xdotool getwindowgeometry --shell "$window")"
cx=$((X + WIDTH / 2))
cy=$((Y + HEIGHT / 2))
xdotool mousemove $cx $cy mousedown 1
for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $((cx + 20 * step)) $((cy + 5 * step))
    sleep 0.03
done
xdotool mouseup 1
n=0
while :; do
    sleep 0.1
    shot after.ppm
    cmp -s before.ppm after.ppm || break
    n=$((n + 1))
    [ $n -le 150 ] || fail "a left drag left the picture as it was"
done
[ "$(colours after.ppm)" -gt 1 ] || fail "after the drag the window shows one colour only"

# Ctrl+Q ends it.
xdotool windowfocus --sync "$window" key ctrl+q
await_exit
[ "$status" = 0 ] || fail "Ctrl+Q: status $status"

# So does closing the window.
start
close_window "$window"
await_exit
[ "$status" = 0 ] || fail "closing the window: status $status"
echo "window test passed"
