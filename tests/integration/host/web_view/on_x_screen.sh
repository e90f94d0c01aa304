#!/usr/bin/env bash
# Runs the command on a private X screen, where the web engine finds the GL it
# draws with (the offscreen platform uses the screen's GLX); without Xvfb the
# command runs as it is and the tests that need the engine skip.
command -v Xvfb >/dev/null 2>&1 || exec "$@"
source "$(dirname "${BASH_SOURCE[0]}")/../../../support/x_screen.sh"
screen_dir=$(mktemp -d)
start_xvfb "$screen_dir" 1280x800x24 || { rm -rf "$screen_dir"; exec "$@"; }
"$@"
rc=$?
stop_xvfb
rm -rf "$screen_dir"
exit $rc
