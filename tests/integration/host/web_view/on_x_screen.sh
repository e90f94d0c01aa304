#!/usr/bin/env bash
# Runs the command on a private X screen, where the web engine finds the GL it
# draws with (the offscreen platform uses the screen's GLX). Without a screen
# the command runs as it is and the tests that need the engine skip, unless
# BW_WEB_ENGINE_EXPECTED is set (CI sets it): then no screen fails the run,
# and the tests fail where the engine does not start.
for arg in "$@"; do
    # Listing the tests starts no engine.
    [[ $arg == --gtest_list_tests ]] && exec "$@"
done
# no_screen WHY COMMAND...
no_screen()
{
    local why=$1
    shift
    if [[ -n ${BW_WEB_ENGINE_EXPECTED:-} ]]; then
        echo "on_x_screen: $why, and the web engine's tests must run here (BW_WEB_ENGINE_EXPECTED)" >&2
        exit 1
    fi
    exec "$@"
}
# Under AddressSanitizer: the engine frees some of its own objects through a
# pointer of another size (new-delete-type-mismatch with every frame inside
# libQt6WebEngineCore, none of ours), which would end every engine test. Its
# code keeps no frame pointers, so only the slow unwinder finds the engine's
# frames under what it leaves at exit, which tests/sanitizers/lsan.supp names.
[[ -n ${ASAN_OPTIONS+x} ]] && export ASAN_OPTIONS="$ASAN_OPTIONS:new_delete_type_mismatch=0:fast_unwind_on_malloc=0"
command -v Xvfb >/dev/null 2>&1 || no_screen "no Xvfb" "$@"
source "$(dirname "${BASH_SOURCE[0]}")/../../../support/x_screen.sh"
screen_dir=$(mktemp -d)
start_xvfb "$screen_dir" 1280x800x24 || { rm -rf "$screen_dir"; no_screen "no X screen" "$@"; }
# Without the engine's debug symbols its frames have no names, so the leaks it
# leaves at exit match no entry of lsan.supp. The leak check then only reports,
# and a leak fails the run unless the engine made it: the first frame past the
# allocator lies in the engine, in the GL it loads, or in a module unloaded
# since (the GL driver). A leak of our page or request filter starts in our
# code, or in Qt's core library for a container of ours, and still fails.
if [[ -n ${ASAN_OPTIONS+x} ]]; then
    export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}exitcode=0:log_path=$screen_dir/sanitizer"
fi
"$@"
rc=$?
stop_xvfb
for log in "$screen_dir"/sanitizer.*; do
    [[ -f $log ]] || continue
    cat "$log" >&2
    if ! awk '
        /^(Direct|Indirect) leak of/ { direct = /^Direct/; judged = 0; next }
        direct && !judged && /^ *#[0-9]+ / {
            if ($0 ~ /libsanitizer\/|libasan\.so/) next
            judged = 1
            if ($0 !~ /libQt6WebEngineCore\.so|libGLdispatch\.so|libGLX\.so|<unknown module>/) ours = 1
        }
        END { exit ours ? 1 : 0 }' "$log"; then
        echo "on_x_screen: a leak starts outside the web engine (above)" >&2
        rc=1
    fi
done
rm -rf "$screen_dir"
exit $rc
