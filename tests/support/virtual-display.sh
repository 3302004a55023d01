# Sourced by the tests that open windows: on_virtual_display runs the test
# script again on a virtual X display of its own, or returns when it runs
# there already. Exits 77 (skipped) only without xvfb-run.
#
# usage: on_virtual_display WxH MARK SCRIPT [ARGUMENTS...]
#   WxH     the screen's size, room for the windows the test opens
#   MARK    the environment variable set to 1 on the display
#
# The server keeps running as clients come and go (-noreset): without it,
# a client that connects just as the last one leaves finds it resetting
# ("Can't open display"). The first display number tried depends on the
# process, so tests that start together do not race for the same one.
on_virtual_display() {
    display_size=$1 display_mark=$2
    shift 2
    [ "$(eval echo "\${$display_mark:-}")" = 1 ] && return 0
    command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run is missing: skipped"; exit 77; }
    export "$display_mark=1"
    exec xvfb-run -a -n $((100 + $$ % 400)) -s "-noreset -screen 0 ${display_size}x24" sh "$@"
}
