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
"$@"
rc=$?
stop_xvfb
rm -rf "$screen_dir"
exit $rc
