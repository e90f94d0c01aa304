#!/usr/bin/env bash
# Runs the cross-built Tovana.exe with the stand-in engine and plug-ins under
# Wine and checks what the stand-ins recorded.
#   wine_case.sh CASE HOST_WINDOWS_BUILD_DIR PREFIX_TEMPLATE WORK_DIR
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine_lib.sh"

case_name="$1"
build=$(realpath "$2")
template=$(realpath "$3")
work=$(realpath -m "$4")
bundle="$build/bundle"
run_timeout=60

rm -rf "$work"
mkdir -p "$work/cwd"
private_prefix "$template" "$work/prefix"
trap stop_session EXIT
start_xvfb "$work" || exit 1

status=0
# run_host NAME PROGRAM [ARGUMENT...]: runs from $work/cwd, the record goes to
# $work/NAME.record, standard error to $work/NAME.err.
run_host()
{
    local name="$1"
    shift
    rm -f "$work/$name.record"
    touch "$work/$name.record"
    (cd "$work/cwd" && BW_STANDIN_RECORD="$(windows_path "$work/$name.record")" \
        timeout "$run_timeout" "$wine_bin" "$@" >"$work/$name.out" 2>"$work/$name.err")
    status=$?
}

# Under load a reg call can meet the prefix's server as it shuts down after
# the last run; it is tried again, and a last failure says what it was.
wine_reg()
{
    local attempt
    for attempt in 1 2 3; do
        "$wine_bin" reg "$@" >"$work/reg.out" 2>&1 && return 0
        sleep 1
    done
    echo "FAIL: wine reg $*: $(tail -n 3 "$work/reg.out")" >&2
    return 1
}

personalize='HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize'
desktop='HKCU\Control Panel\Desktop'

regex_escape()
{
    printf '%s' "$1" | sed -e 's/[][\.*^$(){}+?|\\]/\\&/g'
}

plugin_lines()
{
    local plugin
    for plugin in Connectivity FileSelector Screen UrlLauncher WebView WindowManager; do
        printf 'registrar %sPlugin\nplugin %sPlugin registrar=%sPlugin\n' "$plugin" "$plugin" "$plugin"
    done
}

case_start_and_close()
{
    # No theme value, Wine's default 96 DPI, no arguments.
    BW_STANDIN=close-after-first-frame run_host main "$bundle/Tovana.exe"
    expect_equal "exit code" "$status" 0 || return 1
    local data
    data="$(regex_escape "$(windows_path "$bundle")")\\\\data"
    expect_record "$work/main.record" "dll-directory \"\" ok=1
default-dll-directories 4096 ok=1
attach-console -1 ok=0
debugger-present 0
co-initialize 2
register-class BRINDLEWICK_HOST_WINDOW icon=1 ok=1
dpi 96
engine-create assets=$data\\\\engine_assets icu=$data\\\\icudtl\\.dat app=$data\\\\app\\.so
entry-point \\(default\\) options=0,0
argc 0
app-main $data\\\\app\\.so
probe-by-name not-found
controller-create [0-9]+ [0-9]+
$(plugin_lines)
next-frame-callback
force-redraw
frame top-visible=0 top=10 10 1280 720
top title=brindlewick overlapped=1 class-icon=1 child=1
after-first-frame top-visible=1
controller-destroyed
engine-destroyed
co-uninitialize
unregister-class BRINDLEWICK_HOST_WINDOW ok=1"
}

case_console()
{
    # Started from a console: attached to it, no console of its own.
    BW_STANDIN=close-after-first-frame,parent-console run_host parent "$bundle/Tovana.exe"
    expect_equal "exit code from a console" "$status" 0 || return 1
    expect_line "$work/parent.record" "attach-console -1 ok=1" || return 1
    expect_no_line "$work/parent.record" '^(debugger-present|alloc-console|resync-output-streams)' || return 1

    # Under a debugger without a console: a new console, streams moved onto it.
    BW_STANDIN=close-after-first-frame,debugger run_host debugger "$bundle/Tovana.exe"
    expect_equal "exit code under a debugger" "$status" 0 || return 1
    local got
    got=$(grep -E '^(attach-console|debugger-present|alloc-console|resync-output-streams|co-initialize)' \
        "$work/debugger.record")
    expect_equal "console set-up under a debugger" "$got" "attach-console -1 ok=0
debugger-present 1
alloc-console ok=1
resync-output-streams
co-initialize 2"
}

case_arguments()
{
    # The launcher turns <U+D800> into an unpaired high surrogate, which no
    # shell can hand through Wine.
    BW_STANDIN=close-after-first-frame run_host args "$build/tools/bw_wine_launcher.exe" \
        "$(windows_path "$bundle/Tovana.exe")" a "b c" "" "x<U+D800>y" "中文é😀" "<U+D800>" last
    expect_equal "exit code" "$status" 0 || return 1
    local expected="argc 7
arg 0 61
arg 1 622063
arg 2 -
arg 3 -
arg 4 e4b8ade69687c3a9f09f9880
arg 5 -
arg 6 6c617374"
    local got
    got=$(grep -E '^(argc|arg) ' "$work/args.record")
    expect_equal "arguments (UTF-8 in hex, - for empty)" "$got" "$expected"
}

case_dpi()
{
    local dpi expected
    for dpi in 144 120; do
        case $dpi in
            144) expected="15 15 1920 1080" ;;
            120) expected="12 12 1600 900" ;;
        esac
        wine_reg add "$desktop" /v LogPixels /t REG_DWORD /d "$dpi" /f || return 1
        BW_STANDIN=close-after-first-frame run_host "dpi$dpi" "$bundle/Tovana.exe"
        expect_equal "exit code at $dpi DPI" "$status" 0 || return 1
        expect_line "$work/dpi$dpi.record" "dpi $dpi" || return 1
        expect_line "$work/dpi$dpi.record" "frame top-visible=0 top=$expected" || return 1
    done
}

case_theme()
{
    local value expected
    for value in 0 1; do
        [[ $value == 0 ]] && expected=1 || expected=0
        wine_reg add "$personalize" /v AppsUseLightTheme /t REG_DWORD /d "$value" /f || return 1
        BW_STANDIN=close-after-first-frame run_host "theme$value" "$bundle/Tovana.exe"
        expect_equal "exit code with AppsUseLightTheme=$value" "$status" 0 || return 1
        expect_equal "dark attribute with AppsUseLightTheme=$value" \
            "$(grep '^dwm-attribute' "$work/theme$value.record")" "dwm-attribute 20 $expected hr=0" || return 1
    done

    # Not a DWORD: as if missing.
    wine_reg add "$personalize" /v AppsUseLightTheme /t REG_SZ /d 0 /f || return 1
    BW_STANDIN=close-after-first-frame run_host theme-text "$bundle/Tovana.exe"
    expect_equal "exit code with a text value" "$status" 0 || return 1
    expect_no_line "$work/theme-text.record" '^dwm-attribute' || return 1

    wine_reg delete "$personalize" /v AppsUseLightTheme /f || return 1
    BW_STANDIN=close-after-first-frame run_host theme-missing "$bundle/Tovana.exe"
    expect_equal "exit code without the value" "$status" 0 || return 1
    expect_no_line "$work/theme-missing.record" '^dwm-attribute'
}

case_messages()
{
    wine_reg add "$personalize" /v AppsUseLightTheme /t REG_DWORD /d 1 /f || return 1
    BW_STANDIN=probe-messages run_host messages "$bundle/Tovana.exe"
    expect_equal "exit code" "$status" 0 || return 1
    local record="$work/messages.record"
    local -a ordered=(
        "dwm-attribute 20 0 hr=0"
        "after-first-frame top-visible=1"
        "engine-first result=90"
        "reload-fonts"
        "dpi-changed top=100 120 1600 900"
        "activated focus=view"
        "theme-switched"
        "dwm-attribute 20 1 hr=0"
        "controller-destroyed"
        "engine-destroyed"
        "co-uninitialize"
    )
    local at=0 line
    for line in "${ordered[@]}"; do
        local found
        found=$(tail -n +"$((at + 1))" "$record" | grep -nxF -m1 -- "$line" | cut -d: -f1)
        [[ -n $found ]] || { echo "FAIL: '$line' missing or out of order in:" >&2; cat "$record" >&2; return 1; }
        at=$((at + found))
    done
    # After a resize the view fills the new client area.
    local resized
    resized=$(grep '^resized ' "$record")
    [[ $resized =~ ^resized\ client=0\ 0\ ([0-9]+)\ ([0-9]+)\ child=0\ 0\ ([0-9]+)\ ([0-9]+)$ ]] &&
        [[ ${BASH_REMATCH[1]} == "${BASH_REMATCH[3]}" && ${BASH_REMATCH[2]} == "${BASH_REMATCH[4]}" ]] &&
        ((BASH_REMATCH[1] > 900)) || { echo "FAIL: the view does not fill the client area: $resized" >&2; return 1; }
}

expect_failure_message()
{
    # Standard error is in text mode: lines end in CR LF.
    tr -d '\r' <"$1" | grep -qxF "Failed to create view controller." ||
        { echo "FAIL: no message on standard error:" >&2; cat "$1" >&2; return 1; }
}

case_no_engine()
{
    local never='^(registrar|plugin|next-frame-callback|force-redraw|frame|after-first-frame)'

    # The application library is missing: the engine reports no engine.
    cp -r "$bundle" "$work/bundle"
    rm "$work/bundle/data/app.so"
    run_host no-app "$work/bundle/Tovana.exe"
    expect_equal "exit code without app.so" "$status" 1 || return 1
    expect_failure_message "$work/no-app.err" || return 1
    expect_line "$work/no-app.record" "app-missing" || return 1
    expect_no_line "$work/no-app.record" "$never|^controller-create" || return 1

    BW_STANDIN=no-controller run_host no-controller "$bundle/Tovana.exe"
    expect_equal "exit code without a view controller" "$status" 1 || return 1
    expect_failure_message "$work/no-controller.err" || return 1
    expect_line "$work/no-controller.record" "engine-destroyed" || return 1
    expect_no_line "$work/no-controller.record" "$never" || return 1

    BW_STANDIN=no-view run_host no-view "$bundle/Tovana.exe"
    expect_equal "exit code without a view" "$status" 1 || return 1
    expect_line "$work/no-view.record" "controller-destroyed" || return 1
    expect_no_line "$work/no-view.record" "$never" || return 1
}

case_planted_files()
{
    # The working folder holds its own data\app.so and a library the
    # application loads by name; neither may be picked up.
    mkdir -p "$work/cwd/data"
    cp "$bundle/data/app.so" "$work/cwd/data/app.so"
    cp "$build/planted/bw_probe.dll" "$work/cwd/bw_probe.dll"

    # Without the host's precautions Wine would find the planted library.
    (cd "$work/cwd" && timeout "$run_timeout" "$wine_bin" "$build/tools/bw_wine_launcher.exe" --load-library bw_probe.dll \
        >"$work/control.out" 2>/dev/null)
    expect_equal "control load by name" "$(tr -d '\r' <"$work/control.out")" "$(windows_path "$work/cwd/bw_probe.dll")" ||
        return 1

    BW_STANDIN=close-after-first-frame run_host planted "$bundle/Tovana.exe"
    expect_equal "exit code" "$status" 0 || return 1
    expect_line "$work/planted.record" "app-main $(windows_path "$bundle")\\data\\app.so" || return 1
    expect_line "$work/planted.record" "probe-by-name not-found"
}

if ! declare -F "case_$case_name" >/dev/null; then
    echo "unknown case $case_name" >&2
    exit 2
fi
if "case_$case_name"; then
    echo "passed: $case_name"
    exit 0
fi
echo "failed: $case_name (files in $work)" >&2
# Where each run stopped, for a log that outlives the files.
for f in "$work"/*.record "$work"/*.err; do
    [[ -s $f ]] || continue
    echo "--- last lines of ${f##*/} ---" >&2
    tail -n 5 "$f" >&2
done
exit 1
