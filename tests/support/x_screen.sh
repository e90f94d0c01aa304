# A private X screen for scripts that run a program on one; source it.

xvfb_pid=""

# start_xvfb DIR [SIZE]: starts Xvfb on a free display, noted in DIR, and
# exports DISPLAY. A machine busy with a build and other tests can take many
# seconds to start it: it is given 30.
start_xvfb()
{
    local display_file="$1/display"
    rm -f "$display_file"
    Xvfb -displayfd 9 -screen 0 "${2:-3840x2160x24}" -nolisten tcp 9>"$display_file" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 600); do
        [[ -s $display_file ]] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.05
    done
    if [[ ! -s $display_file ]]; then
        echo "Xvfb did not print its display within 30 s" >&2
        stop_xvfb
        return 1
    fi
    export DISPLAY=":$(head -n1 "$display_file")"
}

stop_xvfb()
{
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
}
