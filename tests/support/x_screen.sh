# A private X screen for scripts that run a program on one; source it.

xvfb_pid=""

# start_xvfb DIR [SIZE]: starts Xvfb on a free display, noted in DIR, and
# exports DISPLAY.
start_xvfb()
{
    local display_file="$1/display"
    rm -f "$display_file"
    Xvfb -displayfd 9 -screen 0 "${2:-3840x2160x24}" -nolisten tcp 9>"$display_file" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [[ -s $display_file ]] && break
        sleep 0.05
    done
    [[ -s $display_file ]] || { echo "Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$(head -n1 "$display_file")"
}

stop_xvfb()
{
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
}
