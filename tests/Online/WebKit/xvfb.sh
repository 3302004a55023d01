#!/bin/sh
# Runs a test program on a virtual X display of its own, with its settings
# and WebKit's caches in a scratch folder. Skipped (77) only without
# xvfb-run.
# usage: xvfb.sh PROGRAM [ARGUMENTS...]
set -eu

if [ "${WEBKIT_TEST_INSIDE:-}" != 1 ]; then
    command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run is missing: skipped"; exit 77; }
    # The first display number tried depends on the process, so tests that
    # start together do not race for the same one.
    WEBKIT_TEST_INSIDE=1 exec xvfb-run -a -n $((100 + $$ % 400)) -s "-screen 0 1024x768x24" sh "$0" "$@"
fi

dir=$(mktemp -d /tmp/webkit-test-XXXXXX)
trap 'rm -rf "$dir"' EXIT
export XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache"
# No accessibility bus on the virtual display.
export NO_AT_BRIDGE=1
"$@"
