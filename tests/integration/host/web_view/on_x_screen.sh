#!/bin/sh
# Runs the command on a private X screen, where the web engine finds the GL it
# draws with (the offscreen platform uses the screen's GLX); without Xvfb the
# command runs as it is and the tests that need the engine skip.
command -v Xvfb >/dev/null 2>&1 || exec "$@"
display_file=$(mktemp)
Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp 9>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
i=0
while [ ! -s "$display_file" ] && [ $i -lt 100 ]; do
    sleep 0.05
    i=$((i + 1))
done
DISPLAY=":$(head -n1 "$display_file")"
export DISPLAY
rm -f "$display_file"
"$@"
rc=$?
kill "$xvfb_pid" 2>/dev/null
wait "$xvfb_pid" 2>/dev/null
exit $rc
