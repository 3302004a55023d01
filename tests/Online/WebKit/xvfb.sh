#!/bin/sh
# Runs a test program on a virtual X display of its own, with its settings
# and WebKit's caches in a scratch folder. Skipped (77) only without
# xvfb-run.
# usage: xvfb.sh PROGRAM [ARGUMENTS...]
set -eu
. "$(cd "$(dirname "$0")" && pwd)/../../support/virtual-display.sh"
on_virtual_display 1024x768 WEBKIT_TEST_INSIDE "$0" "$@"

dir=$(mktemp -d /tmp/webkit-test-XXXXXX)
trap 'rm -rf "$dir"' EXIT
export XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache"
# No accessibility bus on the virtual display.
export NO_AT_BRIDGE=1
"$@"
