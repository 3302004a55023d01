#!/bin/sh
# An order of laser-cut parts from lumetra's window, with online-test-server
# standing in for the marketplace and its pages in windows of their own
# beside lumetra's: while the sign-in page is open, after it is cancelled,
# after signing in on it, on the cart page and after Done, lumetra's window
# keeps drawing (each click changes it, and it is never black), the 3D view
# draws again after the order, and the stand-in is asked for the cart
# transfer with the new session and the project. With `endless`, the
# member site's sign-in page never ends instead: lumetra and the page's
# WebKit processes together stay under the bound the README states while it
# loads, each of those processes within a look's growth of its own bound,
# and Cancel 8 s in ends the page's processes within seconds.
# With `member`, a session is kept, which the stand-in answers the member
# check for at once: at 1024 x 768 and at 320 x 480 the member question is
# drawn within seconds of the answer with no input after the press on
# Order. With `stream`, the member check's answer comes in pieces of 1 KB
# at 80 KB/s: while 400 KB of it stream, the window, unchanged, draws no
# frame; once it ends the member question is drawn within seconds.
# Skipped (77) only without xvfb-run.
# usage: window-order.sh LUMETRA ONLINE-TEST-SERVER [endless | member | stream]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/virtual-display.sh"
# Wide enough for a page's window beside lumetra's.
on_virtual_display 2048x768 WINDOW_TEST_INSIDE "$0" "$@"
server=$2
WINDOW_FUNCTIONS_ONLY=1 . "$here/window.sh"
# No accessibility bus, and no desktop keyring: the session goes to the
# scratch folder's secret file.
export NO_AT_BRIDGE=1 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent

"$server" --service marketplace --log "$dir/market.log" > server.out 2>&1 &
started=$!
# The settings that send the order to the server whose first line, in $1,
# names its port ("port N"); fails with $2 when none comes.
order_at() {
    n=0
    until grep -q '^port ' "$1" 2>/dev/null; do
        n=$((n + 1))
        [ $n -le 300 ] || fail "$2"
        sleep 0.1
    done
    port=$(sed -n 's/^port //p' "$1")
    mkdir -p config/lumetra
    printf '{"MarketplaceMemberHost": "127.0.0.1:%s", "MarketplaceAPIHost": "127.0.0.1:%s", "MarketplaceUploadHost": "127.0.0.1:%s", "MarketplaceScheme": "http"}\n' \
        "$port" "$port" "$port" > config/lumetra/defaults.json
}
order_at server.out "online-test-server did not start"

# Fails with $2 when the window shot $1 is mostly black.
not_black() {
    pnmdepth 255 "$1" > not-black.ppm
    python3 - not-black.ppm <<'PY' || fail "$2"
import sys
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
body = data[len(data) - 3 * w * h:]
step = 7
dark = sum(1 for i in range(0, w * h, step) if max(body[3 * i:3 * i + 3]) < 16)
sys.exit(0 if dark < 0.5 * len(range(0, w * h, step)) else 1)
PY
}

# Waits for the page window titled $1 and moves it beside lumetra's.
page_window() {
    shown=$window
    await_window "^$1\$" 120
    page=$window window=$shown
    xdotool windowmove --sync "$page" $((X + WIDTH + 8)) 0
}

# Settled shots of lumetra's window into $2 until one differs from $1, and
# not black; fails with $3.
window_changed() {
    n=0
    while :; do
        sleep 0.5
        window_shot "$2"
        if ! cmp -s "$1" "$2"; then
            sleep 0.5
            window_shot settling.ppm
            cmp -s "$2" settling.ppm && break
        fi
        n=$((n + 1))
        [ $n -le 120 ] || fail "$3"
    done
    not_black "$2" "$3: lumetra's window is black"
}

# Presses the window point ($1, $2) until the window's top $3 rows (the
# bar, when not given) change: a loaded machine may take a press for none.
# Up to five times.
press_bar() {
    window_shot unpressed.ppm
    pnmcut 0 0 "$WIDTH" "${3:-44}" unpressed.ppm > bar-before.ppm
    tries=0
    while :; do
        xdotool mousemove $((X + $1)) $((Y + $2)) mousedown 1
        sleep 0.1
        xdotool mouseup 1
        n=0
        while [ $n -lt 20 ]; do
            sleep 0.5
            window_shot pressed.ppm
            pnmcut 0 0 "$WIDTH" "${3:-44}" pressed.ppm > bar-after.ppm
            cmp -s bar-before.ppm bar-after.ppm || return 0
            n=$((n + 1))
        done
        tries=$((tries + 1))
        [ $tries -lt 5 ] || fail "a press at ($1, $2) left the bar as it was"
    done
}

# The assembly's Lumetra button, pressed until the assembly's five bar items
# are gone or the plans' pictures show: the playing assembly's title changes
# the top bar whether or not a loaded machine took the press.
to_plans() {
    presses=0
    while :; do
        xdotool mousemove $((X + WIDTH - 40)) $((Y + 22)) mousedown 1
        sleep 0.1
        xdotool mouseup 1
        n=0
        while [ $n -lt 40 ]; do
            sleep 0.5
            window_shot to-plans.ppm
            set -- $(assembly_state to-plans.ppm)
            [ "$2" = 5 ] && [ "$(framed_pictures to-plans.ppm)" -lt 2 ] || return 0
            n=$((n + 1))
        done
        presses=$((presses + 1))
        [ $presses -lt 5 ] || fail "presses on Lumetra left the assembly as it was"
    done
}

# Export, then the sheet's "Order Laser Cut Parts" (the kit needs no
# warning): the sign-in page's window opens.
order() {
    export_x=$(bar_item plans.ppm 0) || fail "the Cut Layout's tool bar shows no Export button"
    press_bar "$export_x" $((HEIGHT - 22)) "$HEIGHT"
    window_changed plans.ppm sheet.ppm "Export showed no sheet"
    # The sheet's buttons stand at the bottom, 50 points apart: Email,
    # Order, Cancel.
    press_bar $((WIDTH / 2)) $((HEIGHT - 84)) "$HEIGHT"
    page_window "Sign In"
    window_changed sheet.ppm signin.ppm "the sign-in screen did not show in lumetra's window"
}

# Kilobytes held by lumetra, then by every process under it (the page's
# WebKit processes) together: each one's proportional share of what it
# holds, so the libraries they share count once.
tree_kb() {
    python3 - "$pid" <<'PY'
import os, sys
parents, sizes = {}, {}
for entry in os.listdir("/proc"):
    if not entry.isdigit():
        continue
    try:
        with open("/proc/%s/status" % entry) as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
    except OSError:
        continue
    parents[int(entry)] = int(fields["PPid"])
    try:
        with open("/proc/%s/smaps_rollup" % entry) as f:
            sizes[int(entry)] = sum(int(line.split()[1]) for line in f if line.startswith("Pss:"))
    except (OSError, ValueError, IndexError):
        sizes[int(entry)] = 0
tree, grown = {int(sys.argv[1])}, True
while grown:
    grown = False
    for child, parent in parents.items():
        if parent in tree and child not in tree:
            tree.add(child)
            grown = True
own = sizes.get(int(sys.argv[1]), 0)
print(own, sum(sizes.get(p, 0) for p in tree) - own)
PY
}
# The peaks so far of lumetra's and its page's processes' sizes, and of their sum.
measure() {
    set -- $(tree_kb)
    [ "$1" -gt "$peak_own" ] && peak_own=$1
    [ "$2" -gt "$peak_pages" ] && peak_pages=$2
    [ $(($1 + $2)) -gt "$peak" ] && peak=$(($1 + $2))
    return 0
}
# How many of lumetra's WebKit processes are running.
page_processes() {
    n=0
    for child in $(pgrep -P "$pid" 2>/dev/null); do
        case "$(cat /proc/$child/comm 2>/dev/null)" in WebKit*) n=$((n + 1)) ;; esac
    done
    echo $n
}

# A marketplace session kept by an earlier sign-in, in the scratch folder's
# secret file.
keep_session() {
    mkdir -p data/lumetra
    (umask 077 && printf '{"HomeNookSessionID": "S3CR3T", "HomeNookSecureSessionID": "SECURE-S3CR3T"}\n' \
        > data/lumetra/secrets.json)
}

# The alert panel over the window shot $1 (a dimmed window with a light
# panel in its middle): its left, top, right and bottom, or nothing.
alert_panel() {
    pnmdepth 255 "$1" > alert.ppm
    python3 - alert.ppm <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
w, h = (int(v) for v in data.split(maxsplit=3)[1:3])
body = data[len(data) - 3 * w * h:]
light = lambda x, y: min(body[3 * (y * w + x):3 * (y * w + x) + 3]) >= 215
# The dimmed window is dark all round; the panel's light rows and columns
# cross its middle.
if any(light(x, y) for x in range(0, w, 3) for y in (2, h - 3)): sys.exit(0)
cx, cy = w // 2, h // 2
cols = [x for x in range(w) if light(x, cy) or light(x, cy - 20) or light(x, cy + 20)]
rows = [y for y in range(h) if light(cx, y) or light(cx - 40, y) or light(cx + 40, y)]
# Light nearly all across: a panel, not a picture's frames.
if not cols or not rows or cols[-1] - cols[0] < 150 or rows[-1] - rows[0] < 100: sys.exit(0)
if len(cols) < 0.8 * (cols[-1] - cols[0]) or len(rows) < 0.8 * (rows[-1] - rows[0]): sys.exit(0)
print(cols[0], rows[0], cols[-1], rows[-1])
PY
}

# With a kept session, Export and the sheet's Order Laser Cut Parts at the
# window's size now, the Order button pressed once: nothing moves or
# presses after it.
order_once() {
    keep_session
    export_x=$(bar_item plans.ppm 0) || fail "the Cut Layout's tool bar shows no Export button at ${WIDTH}x$HEIGHT"
    press_bar "$export_x" $((HEIGHT - 22)) "$HEIGHT"
    window_changed plans.ppm sheet.ppm "Export showed no sheet at ${WIDTH}x$HEIGHT"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 84)) mousedown 1
    sleep 0.1
    xdotool mouseup 1
}

# The member question the answer leads to ("Your order will be placed as
# ...", Sign In and Continue), drawn at once with no input after the press:
# a shot of it within $answer_bound s of the answer's end, a monotonic
# time in $1; the panel's edges in $panel. What was drawn is all of it: a
# pointer moved by one point draws no other picture.
await_question() {
    while :; do
        window_shot question.ppm
        panel=$(alert_panel question.ppm)
        [ -n "$panel" ] && break
        late=$("$python" -c "import time; print(int(time.monotonic() - $1 >= $answer_bound))")
        [ "$late" = 0 ] || fail "at ${WIDTH}x$HEIGHT the member question was not drawn within $answer_bound s of the answer, with no input after the press (the window shows no alert panel)"
    done
    took=$("$python" -c "import time; print('%.2f' % (time.monotonic() - $1))")
    echo "at ${WIDTH}x$HEIGHT the member question was drawn $took s after the answer"
    settled question.ppm.screen "the member question never settles at ${WIDTH}x$HEIGHT"
    window_shot question.ppm
    xdotool mousemove_relative 1 0
    sleep 1
    window_shot moved.ppm
    cmp -s question.ppm moved.ppm ||
        fail "at ${WIDTH}x$HEIGHT a pointer moved by one point changed the window: the member question was not drawn whole"
}

# With a kept session, Export and Order Laser Cut Parts at the window's size
# now: the stand-in is asked who the member is, and the member question it
# leads to is drawn at once, with no input after the press. Sign In then
# opens the sign-in page, and its Cancel leads back to the Cut Layout, shot
# in plans.ppm.
member_question() {
    asked=$(grep -c '"path":"/API/v1/Member"' market.log || true)
    order_once
    n=0
    until [ "$(grep -c '"path":"/API/v1/Member"' market.log || true)" -gt "$asked" ]; do
        n=$((n + 1))
        [ $n -le 600 ] || fail "at ${WIDTH}x$HEIGHT the order did not ask the stand-in who the member is (waited 60 s)"
        sleep 0.1
    done
    # The stand-in logs each request as it answers it.
    await_question "$("$python" -c 'import time; print(time.monotonic())')"
    # Sign In: the panel's left button, 12 points in from its left and
    # bottom edges, 44 tall.
    set -- $panel
    xdotool mousemove $((X + $1 + 12 + ($3 - $1 - 36) / 4)) $((Y + $4 - 12 - 22)) mousedown 1
    sleep 0.1
    xdotool mouseup 1
    page_window "Sign In"
    window_changed question.ppm signin.ppm "Sign In on the member question at ${WIDTH}x$HEIGHT showed no sign-in screen"
    press_bar 30 22
    timeout 30 sh -c 'while xdotool search --name "^Sign In\$" >/dev/null; do sleep 0.2; done' ||
        fail "the sign-in page's window stayed after Cancel at ${WIDTH}x$HEIGHT"
    settled plans.ppm.screen "the Cut Layout never settles after Cancel at ${WIDTH}x$HEIGHT"
    window_shot plans.ppm
}

# A bound a loaded machine keeps: the frame comes within a frame's time of
# the answer (0.4 s with the screenshot at rest, 1.4 s in a build with
# AddressSanitizer beside three other window tests), where a change that
# asks for no frame is not drawn until the pointer moves.
answer_bound=20

# The frames lumetra's window has drawn: it tells each on debug channel 41.
frames() { grep -c '^window: frame [0-9]* drawn$' err.txt || true; }

if [ "${3:-}" = member ]; then
    start
    check_assembly
    to_plans
    until_pictures plans.ppm "the cutting plans show no side and top pictures of the model"
    member_question
    xdotool windowsize --sync "$window" 320 480
    await_size 320x480
    settled plans.ppm.screen "the Cut Layout never settles at 320x480"
    window_shot plans.ppm
    member_question
    check_close
    echo "window member question test passed"
    exit 0
fi

if [ "${3:-}" = stream ]; then
    # The member site: the member check answered in pieces of 1 KB, 80 a
    # second, until the file stop is made, then the member; the sent
    # kilobytes told every 80.
    "$python" - "$dir/stop" > stream.out 2>&1 <<'PY' &
import os, socket, sys, threading, time
stop = sys.argv[1]
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(8)
print("port", listener.getsockname()[1], flush=True)
def serve(c):
    request = b""
    while b"\r\n\r\n" not in request:
        got = c.recv(65536)
        if not got:
            return c.close()
        request += got
    try:
        if not request.startswith(b"GET /API/v1/Member"):
            c.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return c.close()
        c.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{"PAD": "')
        print("begun", flush=True)
        sent = 0
        while not os.path.exists(stop):
            c.sendall(b"x" * 1024)
            sent += 1
            if sent % 80 == 0:
                print("sent", sent, flush=True)
            time.sleep(1 / 80)
        c.sendall(b'", "MEMBERNAME": "Ada Lovelace", "MEMBERID": 1815}')
        print("ended", sent, flush=True)
    except OSError as e:
        print("broken", e, flush=True)
    c.close()
while True:
    threading.Thread(target=serve, args=(listener.accept()[0],), daemon=True).start()
PY
    started="$started $!"
    order_at stream.out "the streaming member site did not start"
    # The kilobytes the stream has sent.
    sent_kb() {
        kb=$(sed -n 's/^sent //p' stream.out | tail -n 1)
        echo "${kb:-0}"
    }
    # Lumetra's processor time so far, in clock ticks.
    cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
    lumetra_options="--debug 41"
    start
    [ "$(frames)" -gt 0 ] || fail "lumetra told no frame it drew on debug channel 41"
    check_assembly
    to_plans
    until_pictures plans.ppm "the cutting plans show no side and top pictures of the model"
    order_once
    n=0
    until grep -q '^begun$' stream.out; do
        n=$((n + 1))
        [ $n -le 600 ] || fail "the order did not ask the streaming site who the member is (waited 60 s)"
        sleep 0.1
    done
    # The Cut Layout again, as it was, while the answer streams.
    settled streaming.ppm.screen "the Cut Layout never settles while the answer streams"
    window_shot streaming.ppm
    cmp -s plans.ppm streaming.ppm || fail "the Cut Layout did not show as it was while the answer streamed"
    before=$(frames) from=$(sent_kb) ticks=$(cpu_ticks) began=$("$python" -c 'import time; print(time.monotonic())')
    n=0
    until [ "$(sent_kb)" -ge $((from + 400)) ]; do
        grep -q '^ended\|^broken' stream.out && fail "the answer ended before 400 KB more were sent: $(tail -n 1 stream.out)"
        n=$((n + 1))
        [ $n -le 1200 ] || fail "the streaming site did not send 400 KB in 120 s"
        sleep 0.1
    done
    during=$(($(frames) - before))
    busy=$("$python" -c "import os, time; print('%.0f' % (100 * ($(cpu_ticks) - $ticks) / os.sysconf('SC_CLK_TCK') / (time.monotonic() - $began)))")
    echo "the window drew $during frames while 400 KB of the answer streamed; lumetra took $busy % of a core"
    [ "$during" = 0 ] || fail "the window drew $during frames while lumetra read 400 KB of an answer, the screen unchanged"
    touch "$dir/stop"
    n=0
    until grep -q '^ended' stream.out; do
        grep -q '^broken' stream.out && fail "the answer broke off: $(tail -n 1 stream.out)"
        n=$((n + 1))
        [ $n -le 600 ] || fail "the streaming site did not end its answer (waited 60 s)"
        sleep 0.1
    done
    await_question "$("$python" -c 'import time; print(time.monotonic())')"
    # Nor does a pointer that moves over a screen it does not change.
    before=$(frames)
    xdotool mousemove_relative 0 1
    sleep 1
    [ "$(frames)" = "$before" ] || fail "a pointer moved by one point over the member question drew $(($(frames) - before)) frames"
    check_close
    echo "window stream test passed"
    exit 0
fi

if [ "${3:-}" = endless ]; then
    # A member site whose sign-in page has no end: HTML text as fast as it is taken.
    "$python" - > endless.out 2>&1 <<'PY' &
import socket, threading
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(8)
print("port", listener.getsockname()[1], flush=True)
def serve(c):
    c.recv(65536)
    piece = ("<p>" + "an endless page " * 4000 + "</p>\n").encode()
    try:
        c.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n<html><body>")
        while True:
            c.sendall(piece)
    except OSError:
        pass
    c.close()
while True:
    threading.Thread(target=serve, args=(listener.accept()[0],), daemon=True).start()
PY
    started="$started $!"
    order_at endless.out "the endless page's server did not start"
    bound_kb=$(sed -n 's/.*lumetra and the web page.s processes together stay under \([0-9.]*\) GB.*/\1/p' \
        "$here/../../README.md" | head -n 1)
    [ -n "$bound_kb" ] || fail "the README states no bound for lumetra and its web page's processes"
    bound_kb=$(python3 -c "print(int($bound_kb * 1024 * 1024))")
    # Each of the page's processes is held to its own bound: its anonymous
    # memory (RssAnon) past it, lumetra ends it at its next look, within a
    # tenth of a second. So it may pass its bound by what it takes between
    # two looks: a network process was seen taking 58 MB in one, under a
    # full load; 64 MB over the bound is allowed.
    set -- $(python3 - "$here/../../README.md" <<'PY'
import re, sys
text = " ".join(open(sys.argv[1]).read().split())
found = re.search(r"a page's web process may take at most (\d+) MB and the network process that fetches "
                  r"for it at most (\d+) MB", text)
print(*found.groups() if found else ())
PY
)
    [ $# = 2 ] || fail "the README states no bound for a page's web process and its network process"
    page_bound_kb=$(($1 * 1024)) network_bound_kb=$(($2 * 1024)) over_kb=$((64 * 1024))
    # A lumetra built with AddressSanitizer holds its shadow memory and
    # quarantine too (some 700 MB here), which the program as shipped does
    # not: there the bound is held by the page's processes alone, which are
    # WebKit's own and not instrumented.
    instrumented=0
    ldd "$lumetra" 2>/dev/null | grep -q 'libasan\|libtsan' && instrumented=1
    start
    # The most anonymous memory each of lumetra's WebKit processes was seen
    # with, looked at every 20 ms until the file sampled is made: a line
    # for each, its number, name and kilobytes.
    "$python" - "$pid" sampled > peaks.txt 2>&1 <<'PY' &
import os, sys, time
parent, stop, peaks = sys.argv[1], sys.argv[2], {}
while not os.path.exists(stop):
    try:
        tasks = os.listdir("/proc/%s/task" % parent)
    except OSError:
        break
    for task in tasks:
        try:
            with open("/proc/%s/task/%s/children" % (parent, task)) as f:
                children = f.read().split()
        except OSError:
            continue
        for child in children:
            try:
                with open("/proc/%s/status" % child) as f:
                    fields = dict(line.split(":", 1) for line in f if ":" in line)
            except OSError:
                continue
            name = fields.get("Name", "").strip()
            if name.startswith("WebKit") and "RssAnon" in fields:
                kb = int(fields["RssAnon"].split()[0])
                peaks[child] = (name, max(kb, peaks.get(child, (name, 0))[1]))
    time.sleep(0.02)
for child, (name, kb) in sorted(peaks.items()):
    print(child, name, kb)
PY
    started="$started $!"
    sampler=$!
    check_assembly
    to_plans
    until_pictures plans.ppm "the cutting plans show no side and top pictures of the model"
    export_x=$(bar_item plans.ppm 0) || fail "the Cut Layout's tool bar shows no Export button"
    press_bar "$export_x" $((HEIGHT - 22)) "$HEIGHT"
    window_changed plans.ppm sheet.ppm "Export showed no sheet"
    press_bar $((WIDTH / 2)) $((HEIGHT - 84)) "$HEIGHT"
    # The page loads from here: 8 s of it, measured twice a second. Its
    # window, which has no title yet, goes beside lumetra's.
    n=0
    until [ "$(page_processes)" -gt 0 ]; do
        n=$((n + 1))
        [ $n -le 600 ] || fail "the sign-in page started no WebKit process"
        sleep 0.1
    done
    page=
    n=0
    while [ -z "$page" ]; do
        for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
            [ "$w" = "$window" ] || page=$w
        done
        n=$((n + 1))
        [ $n -le 600 ] || fail "the sign-in page showed no window"
        sleep 0.1
    done
    xdotool windowmove "$page" $((X + WIDTH + 8)) 0
    peak=0 peak_own=0 peak_pages=0
    for i in $(seq 16); do
        measure
        sleep 0.5
    done
    # Cancel, at the bar's left end. A page stopped (for its size) by then
    # is told in an alert: its OK, in the middle below the message, goes
    # first.
    window_shot cancelling.ppm
    pnmcut 0 0 "$WIDTH" 44 cancelling.ppm > bar-before.ppm
    tries=0
    while :; do
        if grep -q "could not be loaded" err.txt; then
            for dy in $(seq 0 8 120); do
                xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2 + dy)) mousedown 1
                sleep 0.1
                xdotool mouseup 1
            done
            sleep 0.5
        fi
        xdotool mousemove $((X + 30)) $((Y + 22)) mousedown 1
        sleep 0.1
        xdotool mouseup 1
        sleep 1
        window_shot cancelled.ppm
        pnmcut 0 0 "$WIDTH" 44 cancelled.ppm > bar-after.ppm
        cmp -s bar-before.ppm bar-after.ppm || break
        tries=$((tries + 1))
        [ $tries -lt 10 ] || fail "Cancel on the endless page's sign-in screen left the bar as it was"
    done
    gone=0
    for i in $(seq 40); do
        measure
        [ "$(page_processes)" = 0 ] && { gone=1; break; }
        sleep 0.25
    done
    echo "lumetra and its page's processes: at most $peak KB (bound $bound_kb KB; lumetra alone at most $peak_own KB, the page's processes $peak_pages KB)"
    [ "$gone" = 1 ] || fail "the page's processes still run 10 s after Cancel: $(pgrep -a -P "$pid")"
    touch sampled
    wait "$sampler" || true
    past=
    while read -r child name kb; do
        case "$name" in
            WebKitNetworkPr*) bound=$network_bound_kb what="the network process" ;;
            WebKitWebProces*) bound=$page_bound_kb what="the page's web process" ;;
            *) continue ;;
        esac
        echo "$what $child: at most $kb KB of anonymous memory (bound $bound KB, $over_kb KB over it allowed)"
        [ "$kb" -le $((bound + over_kb)) ] || past="$past; $what $child took $kb KB, past its bound of $bound KB by more than $over_kb KB"
    done < peaks.txt
    [ -z "$past" ] || fail "${past#; }"
    grep -q WebKitWebProces peaks.txt || fail "no web process of the page was seen: $(cat peaks.txt)"
    if [ "$instrumented" = 1 ]; then
        echo "lumetra is built with a sanitizer: the bound is held by the page's processes alone"
        [ "$peak_pages" -lt "$bound_kb" ] || fail "the page's processes took $peak_pages KB, past $bound_kb KB"
    else
        [ "$peak" -lt "$bound_kb" ] || fail "lumetra and its page's processes took $peak KB, past $bound_kb KB"
    fi
    check_close
    echo "window endless page test passed"
    exit 0
fi

start
check_assembly
to_plans
until_pictures plans.ppm "the cutting plans show no side and top pictures of the model"

# Cancelled on the sign-in screen, the order ends on the Cut Layout.
order
press_bar 30 22
window_changed signin.ppm cancelled.ppm "Cancel on the sign-in screen left lumetra's window as it was"
timeout 30 sh -c 'while xdotool search --name "^Sign In\$" >/dev/null; do sleep 0.2; done' ||
    fail "the sign-in page's window stayed after Cancel"

# Signed in on the page: the order runs to the cart page.
until_pictures plans.ppm "the Cut Layout did not come back after Cancel"
order
# Typed as a member types: a click in the first field, the name, Tab, the
# password, Return. A machine slow to give the page the keyboard takes
# another try.
tries=0
while :; do
    xdotool mousemove --window "$page" 60 20 click 1
    sleep 1
    xdotool key ctrl+a
    xdotool type --delay 30 ada
    xdotool key Tab ctrl+a
    xdotool type --delay 30 engine
    sleep 0.5
    xdotool key Return
    timeout 60 xdotool search --sync --name "^Cart\$" >/dev/null && break
    tries=$((tries + 1))
    [ $tries -lt 3 ] || fail "signing in on the page did not lead to the cart page"
    page_window "Sign In"
done
page_window Cart
window_changed signin.ppm cart.ppm "the cart's screen did not show in lumetra's window"
grep -q '"path":"/Login/Index.cfm"' market.log || fail "the stand-in was not asked for the cart transfer"
grep '"path":"/Login/Index.cfm"' market.log | grep -q 'Session=S-signin-7&SecureSession=SS-signin-7&stgRU=[^"]*PROJECT_ID%3D5150' ||
    fail "the cart transfer did not carry the new session and the project: $(grep Login/Index market.log)"

# Done closes the cart page; Back on the Cut Layout shows the model again.
press_bar $((WIDTH - 40)) 22
window_changed cart.ppm done.ppm "Done on the cart's screen left lumetra's window as it was"
press_bar 30 22
# The model turns on the turntable there: the window need not settle.
n=0
while :; do
    sleep 0.5
    window_shot back.ppm
    cmp -s done.ppm back.ppm || break
    n=$((n + 1))
    [ $n -le 120 ] || fail "Back on the Cut Layout left lumetra's window as it was"
done
sleep 1
window_shot back.ppm
not_black back.ppm "the assembly is black after the order"
set -- $(assembly_state back.ppm)
[ "$5" -gt 1 ] || fail "after the order the assembly's 3D view is one colour"
check_close
echo "window order test passed"
