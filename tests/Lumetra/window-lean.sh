#!/bin/sh
# What lumetra's window costs as a user works it, on a virtual X display:
# the memory of the vase's Cut Layout through resizes and visits (memory),
# the window while a mail command stays open (mail), the busy wheel put up
# before long work (wheel), a still Cut Layout after a long assembly
# (still), and a hidden window (hidden). Each is judged by what the program
# holds and spends (resident memory, CPU time, frames drawn) and by what
# the screen shows, with generous bounds in time, so the verdict is the same
# on a busy machine. Skipped (77) only without xvfb-run.
# usage: window-lean.sh LUMETRA memory|mail|wheel|still|hidden
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/virtual-display.sh"
on_virtual_display 1280x1024 WINDOW_TEST_INSIDE "$0" "$@"
WINDOW_FUNCTIONS_ONLY=1 . "$here/window.sh"
case=$2

# Resident kilobytes and CPU ticks (user and system) of lumetra.
rss_kb() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status"; }
cpu_ticks() { python3 -c "f = open('/proc/$pid/stat').read().rsplit(')', 1)[1].split(); print(int(f[11]) + int(f[12]))"; }
ticks_per_second=$(getconf CLK_TCK)
# Frames lumetra drew so far (--debug 41 tells each).
frames() { grep -c "^window: frame [0-9]* drawn$" err.txt || true; }

# Starts lumetra with its window at the screen's top left, the menu shot
# there into menu.ppm.
start_at_corner() {
    start
    xdotool windowmove --sync "$window" 0 0
    eval "$(xdotool getwindowgeometry --shell "$window")"
    settled menu.ppm "the menu never settles at the screen's corner"
}

# Presses the assembly's Lumetra button until the plans' pictures show.
to_cut_layout() {
    click $((WIDTH - 40)) 22
    until_pictures plans.ppm "the Cut Layout shows no side and top pictures of the model"
}

# The Cut Layout's Back button, pressed until the assembly's five bar items
# show again.
back_to_assembly() {
    tries=0
    while :; do
        click 30 22
        n=0
        while [ $n -lt 40 ]; do
            sleep 0.5
            window_shot back.ppm
            set -- $(assembly_state back.ppm)
            # The model turns there again: the screen never settles.
            [ "$2" = 5 ] && return 0
            n=$((n + 1))
        done
        tries=$((tries + 1))
        [ $tries -lt 5 ] || fail "Back on the Cut Layout never showed the assembly"
    done
}

# The vase's Cut Layout resized back and forth, as a dragged edge does
# (24 sizes, four times), and visited six times from the assembly: its
# resident memory after the fourth burst of resizes, and after the sixth
# visit, is within a few MB of what it was after the first. A picture kept
# for every size and visit grows it by hundreds of MB a burst.
check_memory() {
    # An instrumented build's quarantine would hold what is freed.
    ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}quarantine_size_mb=0"
    export ASAN_OPTIONS
    lumetra_options=
    start_at_corner
    to_assembly
    to_cut_layout
    bursts=
    for burst in 1 2 3 4; do
        for i in 1 2 3 4 5 6 7 8 9 10 11 12 11 10 9 8 7 6 5 4 3 2 1 0; do
            xdotool windowsize --sync "$window" $((1024 - 24 * i)) $((768 - 18 * i))
            sleep 0.05
        done
        await_size 1024x768
        until_pictures burst.ppm "after a burst of resizes the Cut Layout shows no pictures of the model"
        bursts="$bursts $(rss_kb)"
    done
    visits=
    for visit in 1 2 3 4 5 6; do
        [ "$visit" = 1 ] || { back_to_assembly; to_cut_layout; }
        visits="$visits $(rss_kb)"
    done
    echo "resident kB after each burst:$bursts; after each visit:$visits"
    set -- $bursts
    [ $(($4 - $1)) -le 16384 ] || fail "four bursts of resizes grew the Cut Layout's memory from $1 to $4 kB"
    set -- $visits
    [ $(($6 - $1)) -le 16384 ] || fail "six visits grew the Cut Layout's memory from $1 to $6 kB"
    check_close
}

# A stand-in mail command on PATH that stays until the test lets it go
# (the file mail.go; at most 5 minutes, or when the test is gone), then
# ends with the status that file holds; mail.started and mail.ended mark
# its run.
mail_command() {
    mkdir -p bin
    cat > bin/xdg-email <<EOF
#!/bin/sh
touch '$dir/mail.started'
n=0
while [ ! -s '$dir/mail.go' ] && [ -d '$dir' ] && [ \$n -lt 3000 ]; do sleep 0.1; n=\$((n + 1)); done
status=\$(cat '$dir/mail.go' 2>/dev/null || echo 1)
touch '$dir/mail.ended'
exit \$status
EOF
    chmod +x bin/xdg-email
    PATH="$dir/bin:$PATH"
    export PATH
}

# Maps a window of pure magenta over lumetra's window and takes it away:
# what it covered is left to lumetra to draw again.
cover_and_uncover() {
    python3 - "$X" "$Y" "$WIDTH" "$HEIGHT" <<'PY'
import ctypes, sys, time
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XCreateSimpleWindow.restype = ctypes.c_ulong
x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
for name in ("XMapRaised", "XDestroyWindow"):
    getattr(x, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
left, top, w, h = (int(v) for v in sys.argv[1:5])
cover = x.XCreateSimpleWindow(d, x.XDefaultRootWindow(d), left + 100, top + 100, w - 200, h - 200, 0, 0, 0xff00ff)
x.XMapRaised(d, cover)
x.XSync(d, 0)
time.sleep(1)
x.XDestroyWindow(d, cover)
x.XSync(d, 0)
x.XCloseDisplay(d)
PY
}

# How many pixels of the window shot $1 are pure magenta.
magenta() {
    python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
body = data[len(data) - 3 * w * h:]
print(sum(1 for i in range(0, len(body), 3 * 7) if body[i:i + 3] == b"\xff\x00\xff"))
PY
}

# The share (in hundredths) of light pixels (each colour 200 or more) in
# the 160 x 60 points about the middle of the window shot $1.
light_middle() {
    python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
body = data[len(data) - 3 * w * h:]
points = [(x, y) for y in range(h // 2 - 30, h // 2 + 30) for x in range(w // 2 - 80, w // 2 + 80)]
print(sum(1 for x, y in points if min(body[3 * (y * w + x):3 * (y * w + x) + 3]) >= 200) * 100 // len(points))
PY
}

# Email PDF Plans with a mail command that stays open: meanwhile the window
# draws what an uncover leaves to it and a new size, with no further input;
# the command's failure, once it ends, shows "Unable to Send Email".
check_mail() {
    mail_command
    lumetra_options=
    start_at_corner
    to_assembly
    to_cut_layout
    export_x=$(bar_item plans.ppm 0) || fail "the Cut Layout's tool bar shows no Export button"
    click "$export_x" $((HEIGHT - 22))
    until_shot changed plans.ppm sheet.ppm "the Export sheet never settles" "Export showed no sheet"
    # The sheet's buttons stand at the bottom, 50 points apart: Email,
    # Order, Cancel.
    click $((WIDTH / 2)) $((HEIGHT - 134))
    n=0
    until [ -e mail.started ]; do
        n=$((n + 1))
        [ $n -le 600 ] || fail "Email PDF Plans started no mail command"
        sleep 0.1
    done
    settled mailing.ppm "the window never settles once the mail command started"
    window_shot mailing.ppm
    cover_and_uncover
    n=0
    while :; do
        window_shot uncovered.ppm
        [ "$(magenta uncovered.ppm)" = 0 ] && break
        n=$((n + 1))
        [ $n -le 120 ] || fail "while the mail command ran the window never drew what an uncover left to it"
        sleep 0.5
    done
    [ -e mail.ended ] && fail "the mail command ended before the test let it"
    xdotool windowsize --sync "$window" 900 700
    await_size 900x700
    await_drawn resized.ppm still "while the mail command ran the window never drew its new size"
    [ -e mail.ended ] && fail "the mail command ended before the test let it"
    # Ended with a failure: the alert follows, with no further input.
    echo 3 > mail.go
    n=0
    until [ -e mail.ended ]; do
        n=$((n + 1))
        [ $n -le 600 ] || fail "the mail command did not end when let go"
        sleep 0.1
    done
    n=0
    while :; do
        window_shot alert.ppm
        cmp -s resized.ppm alert.ppm || break
        n=$((n + 1))
        [ $n -le 120 ] || fail "a failed mail command showed no alert (the window stayed as it was for 60 s)"
        sleep 0.5
    done
    settled alert.ppm.screen "the window never settles after the mail command failed"
    window_shot alert.ppm
    # The alert's light box in the middle of the dimmed screen.
    [ "$(dimmed alert.ppm resized.ppm)" -ge 60 ] && [ "$(light_middle alert.ppm)" -ge 60 ] ||
        fail "a failed mail command showed no alert"
    grep -q "xdg-email could not hand the plans .* (exit status 3)" err.txt ||
        fail "the failed mail command was not told on standard error"
    [ -z "$(ls -d "$TMPDIR"/lumetra-mail-* 2>/dev/null)" ] || fail "the mail command's copy of the plans was left behind"
    check_close
}

# A user's presets whose first (the stock a sketch is cut from) is a thin
# card, so that Stacked makes hundreds of pieces (a band, 500).
thin_stock() {
    mkdir -p "$XDG_DATA_HOME/lumetra"
    cat > "$XDG_DATA_HOME/lumetra/PyxoLumetraPresets.lua" <<'EOF'
plist(
    array(
        dict("name", "Thin card", "builtin", false, "units", 0,
             "width", 24, "height", 18, "depth", 0.01, "kerf", 0.01),
        dict("name", "Plywood 1/4\"", "builtin", true, "units", 0,
             "width", 48, "height", 24, "depth", 0.25, "kerf", 0.015),
        dict("name", "Foam Board 5 mm", "builtin", true, "units", 3,
             "width", 760, "height", 510, "depth", 5, "kerf", 0.2),
        dict("name", "Acrylic 3 mm", "builtin", true, "units", 3,
             "width", 600, "height", 400, "depth", 3, "kerf", 0.2),
        dict("name", "Laser Plywood 3 mm", "builtin", true, "units", 3,
             "width", 790, "height", 384, "depth", 3, "kerf", 0.15)
    )
)
EOF
}

# From the menu a sketch of a band, Next, and the assembly of its model
# played through (its bars up, five items), at rest: its turntable
# stopped, shot into assembly.ppm.
sketch_to_assembly() {
    set -- $(create_button)
    click "$1" "$2"
    until_shot changed menu.ppm help.ppm "the sketch never settles" "a click on the create button left the menu as it was"
    through_help
    drag 300 200 300 600
    xdotool mousemove $((X + 2)) $((Y + HEIGHT - 2))
    await_drawn drawn.ppm still "the sketch never settles after the band"
    # Next, at the right end of the top bar.
    click $((WIDTH - 30)) 22
    n=0
    while :; do
        sleep 1
        window_shot assembly.ppm
        set -- $(assembly_state assembly.ppm)
        [ "$1" = 1 ] && [ "$2" = 5 ] && [ "${3%????}" = 1 ] && break
        n=$((n + 1))
        [ $n -le 600 ] || fail "Next on the sketch never showed the assembly at rest (bars, blobs, enabled: $*)"
    done
    # The turntable stopped (item 1 of the tool bar), so the screen settles.
    turntable=$(bar_item assembly.ppm 1) || fail "the assembly's tool bar shows no Turntable button"
    click "$turntable" $((HEIGHT - 22))
    still_area rest.ppm "the model never came to rest after the turntable was stopped"
    settled assembly.ppm.screen "the assembly never settles"
    window_shot assembly.ppm
}

# The share of the 3D area of the window shot $1 (between the bars) whose
# pixels are darker by a third or more than in $2: the dimmed ground of a
# busy wheel.
dimmed() {
    python3 - "$1" "$2" <<'PY'
import sys
def read(name):
    data = open(name, "rb").read()
    w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
    return w, h, data[len(data) - 3 * w * h:]
w, h, a = read(sys.argv[1])
w2, h2, b = read(sys.argv[2])
if (w, h) != (w2, h2): sys.exit("shots of different sizes")
points = [(x, y) for y in range(60, h - 60, 8) for x in range(8, w - 8, 8)]
lum = lambda p, x, y: sum(p[3 * (y * w + x):3 * (y * w + x) + 3])
dark = sum(1 for x, y in points if lum(b, x, y) > 60 and lum(a, x, y) * 3 <= lum(b, x, y) * 2)
print(int(100 * dark / len(points)))
PY
}

# Stacked from the assembly's Slicing sheet (item 0 of its tool bar; the
# sheet's Stacked stands second of its three buttons from the bottom).
press_stacked() {
    slicing=$(bar_item assembly.ppm 0) || fail "the assembly's tool bar shows no Slicing button"
    click "$slicing" $((HEIGHT - 22))
    until_shot changed assembly.ppm slicing-sheet.ppm "the slicing sheet never settles" "Slicing showed no sheet"
    click $((WIDTH / 2)) $((HEIGHT - 84))
}

# Stacked on a thin stock: the busy wheel over its dimmed screen is on the
# screen while the work runs, before the assembly of the new pieces shows.
check_wheel() {
    thin_stock
    lumetra_options=
    start_at_corner
    sketch_to_assembly
    press_stacked
    seen=0
    n=0
    while :; do
        window_shot busy.ppm
        # All of it dimmed: the sheet's backdrop dims only what its
        # buttons leave.
        if [ "$(dimmed busy.ppm assembly.ppm)" -ge 90 ]; then
            seen=1
            cp busy.ppm wheel-seen.ppm
        fi
        set -- $(assembly_state busy.ppm)
        # The work's end: the intro of the new pieces with the tool bar off,
        # or its end, with the bars up and nothing dimmed.
        [ "$seen" = 0 ] || break
        if [ "$2" = 5 ] && [ "$(dimmed busy.ppm assembly.ppm)" -lt 10 ] && ! cmp -s busy.ppm assembly.ppm; then
            fail "Stacked's work ended and no busy wheel was seen on the screen"
        fi
        n=$((n + 1))
        [ $n -le 3000 ] || fail "Stacked showed neither a busy wheel nor the new pieces"
    done
    check_close
}

# After Stacked on a thin stock (500 pieces), the Cut Layout
# opened while the assembly's intro still runs stands still: over 10 s
# lumetra uses under 5 % of a core and draws no frame.
check_still() {
    thin_stock
    lumetra_options="--debug 41"
    start_at_corner
    sketch_to_assembly
    press_stacked
    # The intro of the new pieces: the tool bar off, the bars up.
    n=0
    while :; do
        sleep 0.5
        window_shot intro.ppm
        set -- $(assembly_state intro.ppm)
        [ "$1" = 1 ] && [ "$2" = 5 ] && [ "$3" = 00000 ] && break
        n=$((n + 1))
        [ $n -le 1200 ] || fail "Stacked never showed the intro of the new pieces (bars, blobs, enabled: $*)"
    done
    to_cut_layout
    settled plans.ppm.screen "the Cut Layout never settles"
    sleep 2
    before=$(cpu_ticks) drawn=$(frames)
    sleep 10
    after=$(cpu_ticks)
    [ "$(frames)" = "$drawn" ] || fail "the still Cut Layout drew $(($(frames) - drawn)) frames in 10 s"
    used=$((after - before))
    echo "the still Cut Layout used $used ticks of $ticks_per_second a second in 10 s"
    [ $((used * 100)) -lt $((ticks_per_second * 10 * 5)) ] ||
        fail "the still Cut Layout used $used CPU ticks in 10 s (of $ticks_per_second a second): 5 % of a core or more"
    check_close
}

# Unmapped (as a minimised window is), lumetra draws no frame, on About's
# playing clip and on the turning model; mapped again, it draws what it
# shows at once.
check_hidden() {
    lumetra_options="--debug 41"
    start_at_corner
    set -- $(kits_button)
    click "$1" "$2"
    until_shot changed menu.ppm kits.ppm "the kits screen never settles" "a click on the kits button left the menu as it was"
    # About Lumetra Pro, under the caption.
    click $((WIDTH / 2)) 176
    n=0
    drawn=$(frames)
    while [ $(($(frames) - drawn)) -lt 30 ]; do
        n=$((n + 1))
        [ $n -le 600 ] || fail "About's clip never played (the window drew $(($(frames) - drawn)) frames in 60 s)"
        sleep 0.1
    done
    hidden_for "About's clip"
    # Back to the kits, and the first kit's assembly, its model turning.
    click 30 22
    until_shot same kits.ppm kits-back.ppm "the kits screen never settles after Back" "Back did not bring the kits back"
    click 30 22
    until_shot same menu.ppm menu-back.ppm "the menu never settles after Back" "Back did not bring the menu back"
    to_assembly
    hidden_for "the turning model"
    check_close
}

# The window unmapped for 6 s draws no frame (after a second for the
# unmapping to arrive), and mapped again draws what it shows.
hidden_for() {
    xdotool windowunmap --sync "$window"
    sleep 1
    drawn=$(frames) before=$(cpu_ticks)
    sleep 5
    echo "unmapped on $1, lumetra used $(($(cpu_ticks) - before)) ticks of $ticks_per_second a second in 5 s"
    [ "$(frames)" = "$drawn" ] || fail "unmapped, lumetra drew $(($(frames) - drawn)) frames of $1 in 5 s"
    xdotool windowmap --sync "$window"
    n=0
    while [ "$(frames)" = "$drawn" ]; do
        n=$((n + 1))
        [ $n -le 600 ] || fail "mapped again, the window drew no frame of $1"
        sleep 0.1
    done
    window_shot shown.ppm
    [ "$(colours shown.ppm)" -gt 1 ] || fail "mapped again, the window shows one colour only"
}

"check_$case"
echo "window lean test ($case) passed"
