#!/bin/sh
# scripts/leaves-no-process on commands that leave processes behind, each
# case its own: a process left in the background, and one that cleared its
# environment and began a session of its own, are each named and ended, and
# the run fails (keeping a failed command's own status), and so are the
# children of a process left behind; a command that
# ends what it started passes, and a process of the machine started outside
# the run is neither named nor ended.
# usage: leaves-no-process.sh SCRIPT
set -eu
check="$1"
work=$(mktemp -d /tmp/leaves-no-process-XXXXXX)
outside=
finish() {
    [ -n "$outside" ] && kill "$outside" 2>/dev/null
    wait || true
    rm -rf "$work"
}
trap finish EXIT
fail() { echo "FAIL: $*"; [ -s "$work/err" ] && cat "$work/err"; exit 1; }

# A process of the machine, outside the run.
sleep 600 &
outside=$!

# expect STATUS TEXT-NAMED COMMAND: the check of COMMAND ends with STATUS,
# naming TEXT (nothing named when TEXT is empty); the process whose id the
# command wrote to $work/left, if any, has been ended.
expect() {
    status=$1 named=$2
    shift 2
    rm -f "$work/left"
    got=0
    "$check" "$@" 2> "$work/err" || got=$?
    [ "$got" = "$status" ] || fail "$* ended with $got, not $status"
    if [ -n "$named" ]; then
        grep -qF "$named" "$work/err" || fail "$* did not name \"$named\""
    else
        [ ! -s "$work/err" ] || fail "$* named processes of a run that left none"
    fi
    if [ -s "$work/left" ]; then
        left=$(cat "$work/left")
        ! kill -0 "$left" 2>/dev/null || fail "$*: the process left ($left) still runs"
    fi
    kill -0 "$outside" 2>/dev/null || fail "$*: a process started outside the run was ended"
}

expect 1 "sleep 301" sh -c "sleep 301 >/dev/null 2>&1 & echo \$! > $work/left"
expect 1 "sleep 302" sh -c "env -i setsid sh -c 'sleep 302 >/dev/null 2>&1 & echo \$! > $work/left' &
                            sleep 0.5"
# A process left with a child of its own: the child, whose parent lives, is
# named too.
expect 1 "sleep 304" sh -c "sh -c 'sleep 304 & echo \$! > $work/left; wait' >/dev/null 2>&1 &
                            sleep 0.5"
expect 3 "sleep 303" sh -c "sleep 303 >/dev/null 2>&1 & echo \$! > $work/left; exit 3"
expect 0 "" sh -c "sleep 1 & wait"
expect 5 "" sh -c "exit 5"
echo "leaves-no-process test passed"
