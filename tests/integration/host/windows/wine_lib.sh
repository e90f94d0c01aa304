# Shared by the Wine scripts: finding Wine, a private X screen, a private
# Wine prefix per case, and checks on what the stand-ins recorded.
# The X screen is larger than the window: Wine shrinks windows to the screen.

wine_bin=/usr/lib/wine/wine64
wineserver_bin=/usr/lib/wine/wineserver64
[[ -x $wine_bin ]] || wine_bin=$(command -v wine64 || true)
[[ -x $wineserver_bin ]] || wineserver_bin=$(command -v wineserver || true)

export WINEDEBUG=-all
# Neither Mono nor Gecko is wanted, nor the dialogs that offer them.
export WINEDLLOVERRIDES="mscoree=;mshtml="
export LC_ALL=C.UTF-8

source "$(dirname "${BASH_SOURCE[0]}")/../../../support/x_screen.sh"

# private_prefix TEMPLATE DIR: a private prefix at DIR, made the WINEPREFIX.
# The big files are shared with the template, the registry and the time stamp
# are real copies (Wine rewrites those).
private_prefix()
{
    cp -al "$1" "$2"
    local f
    for f in system.reg user.reg userdef.reg .update-timestamp; do
        [[ -e $1/$f ]] && cp --remove-destination "$1/$f" "$2/$f"
    done
    export WINEPREFIX="$2"
}

stop_session()
{
    [[ -n ${WINEPREFIX:-} && -d ${WINEPREFIX:-/nonexistent} ]] && "$wineserver_bin" -k 2>/dev/null || true
    stop_xvfb
}

# A Windows path for a path of this machine (Wine maps Z: to /).
windows_path()
{
    local path
    path=$(realpath -m "$1")
    printf 'Z:%s' "${path//\//\\}"
}

# Each line of the expected list is an extended regular expression that must
# match the whole of the same line of the record, in order, with nothing more.
expect_record()
{
    local record="$1" expected="$2"
    local -a got want
    mapfile -t got < "$record"
    mapfile -t want <<< "$expected"
    local ok=1 i
    if ((${#got[@]} != ${#want[@]})); then
        ok=0
    else
        for i in "${!want[@]}"; do
            [[ ${got[$i]} =~ ^${want[$i]}$ ]] || { ok=0; break; }
        done
    fi
    if ((ok == 0)); then
        echo "FAIL: the record differs from what was expected" >&2
        echo "--- expected (patterns) ---" >&2
        printf '%s\n' "${want[@]}" >&2
        echo "--- recorded ---" >&2
        printf '%s\n' "${got[@]}" >&2
        return 1
    fi
}

expect_line()
{
    grep -qxF -- "$2" "$1" || { echo "FAIL: no line '$2' in the record:" >&2; cat "$1" >&2; return 1; }
}

expect_no_line()
{
    if grep -qE -- "$2" "$1"; then
        echo "FAIL: a line matches '$2' in the record:" >&2
        cat "$1" >&2
        return 1
    fi
}

expect_equal()
{
    [[ "$2" == "$3" ]] || { echo "FAIL: $1: expected '$3', got '$2'" >&2; return 1; }
}
