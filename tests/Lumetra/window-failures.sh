#!/bin/sh
# A window test that cannot see the window says why, at once: window.sh run
# with a program in lumetra's place that ends before any window shows
# fails naming its status, and on a display that cannot be opened fails
# with xdotool's own words about it; neither tells of a wait.
# usage: window-failures.sh WINDOW-SCRIPT
set -eu
script=$1
work=$(mktemp -d /tmp/window-failures-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; cat "$work/out"; exit 1; }

# A lumetra that cannot open its window.
cat > "$work/ends" <<'EOF'
#!/bin/sh
echo "lumetra: cannot open a window: no display" >&2
exit 1
EOF
# One that runs on without showing any.
cat > "$work/runs" <<'EOF'
#!/bin/sh
exec sleep 60
EOF
chmod +x "$work/ends" "$work/runs"

# expect PROGRAM TEXTS [VARIABLE=VALUE...]: window.sh on PROGRAM, with the
# variables set, fails at once naming each line of TEXTS.
expect() {
    program=$1 texts=$2
    shift 2
    status=0
    env "$@" sh "$script" "$work/$program" > "$work/out" 2>&1 || status=$?
    [ "$status" = 1 ] || fail "window.sh on a lumetra that $program ended with $status, not 1"
    lines=$IFS
    IFS='
'
    for text in $texts; do
        IFS=$lines
        grep -qF "$text" "$work/out" || fail "window.sh on a lumetra that $program did not say \"$text\""
    done
    IFS=$lines
    ! grep -q "waited" "$work/out" || fail "window.sh on a lumetra that $program told of a wait"
}

# One run (one virtual display): the test's words and lumetra's own.
expect ends "FAIL: no window titled Pyxo Lumetra: lumetra ended with status 1 first
lumetra: cannot open a window: no display"
# Run as on the display of its own, with a display no server holds.
expect runs "xdotool could not look on the display :7999: Error: Can't open display" \
    WINDOW_TEST_INSIDE=1 DISPLAY=:7999
echo "window failures test passed"
