#!/usr/bin/env bash
# Runs the cross-built installer signature check under Wine on test-made
# installers: unsigned, signed by a test certificate, and signed then
# altered. Without openssl and osslsigncode the signed cases cannot be made
# and the test reports a skip after the unsigned ones.
#   wine_signature.sh HOST_WINDOWS_BUILD_DIR PREFIX_TEMPLATE WORK_DIR
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../wine_lib.sh"

build=$(realpath "$1")
template=$(realpath "$2")
work=$(realpath -m "$3")
check="$build/tools/bw_signature_check.exe"
stub_source="$build/tools/bw_wine_launcher.exe"
publisher="Brindlewick Test Publisher"

rm -rf "$work"
mkdir -p "$work"
private_prefix "$template" "$work/prefix"
trap stop_session EXIT
start_xvfb "$work" || exit 1

cp "$stub_source" "$work/unsigned.exe"
signed=0
if command -v openssl >/dev/null && command -v osslsigncode >/dev/null; then
    # With the tools there, a stub that cannot be signed is a failure, not a
    # quiet pass over the signed cases.
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$publisher" \
        -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" >"$work/sign.log" 2>&1 \
        && osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" \
            -in "$work/unsigned.exe" -out "$work/signed.exe" >>"$work/sign.log" 2>&1 \
        || { echo "FAIL: the test installer could not be signed:" >&2; cat "$work/sign.log" >&2; exit 1; }
    signed=1
    # One byte of code changed after signing.
    cp "$work/signed.exe" "$work/altered.exe"
    printf 'X' | dd of="$work/altered.exe" bs=1 seek=4096 conv=notrunc 2>/dev/null
fi

failures=0
# expect NAME FILE PUBLISHER TRUSTED WRITABLE_WHILE_HELD [COPY_PARENT]
# With COPY_PARENT the file is checked as the update checks it: as a copy in
# a new private folder made there.
expect()
{
    local name="$1" file="$2" pinned="$3" trusted="$4" writable="$5" parent="${6:-}"
    local out="$work/$name.out"
    local copy_args=()
    [[ -n $parent ]] && copy_args=("$(windows_path "$parent")")
    timeout 60 "$wine_bin" "$(windows_path "$check")" "$(windows_path "$work/$file")" "$pinned" "${copy_args[@]}" \
        >"$out" 2>&1
    tr -d '\r' <"$out" >"$out.txt"
    local copied=1
    if [[ -n $parent ]]; then
        # One new folder under the parent, holding the one copy.
        local copies=("$parent"/update-*/"$file")
        grep -qx "copied=1" "$out.txt" && ((${#copies[@]} == 1)) && [[ -f ${copies[0]} ]] \
            && cmp -s "${copies[0]}" "$work/$file" || copied=0
    fi
    if ((!copied)) || ! grep -qx "trusted=$trusted" "$out.txt" \
        || ! grep -qx "writable_while_held=$writable" "$out.txt"; then
        echo "FAIL $name: expected trusted=$trusted writable_while_held=$writable${parent:+ of one private copy}, got:" >&2
        cat "$out.txt" >&2
        failures=$((failures + 1))
    else
        echo "ok   $name: $(grep '^error=' "$out.txt")"
    fi
}

expect unsigned unsigned.exe "$publisher" 0 1
expect no_publisher_pinned unsigned.exe "" 0 1
if ((signed)); then
    expect no_publisher_pinned_signed signed.exe "" 0 1
    expect wrong_publisher signed.exe "Someone Else" 0 1
    expect publisher_differs_in_case signed.exe "brindlewick test publisher" 0 1
    expect altered_after_signing altered.exe "$publisher" 0 1
    # Wine accepts a signature whose root is in no trust store (Windows would
    # not): this case shows the publisher pin and the held file, not the chain.
    expect right_publisher signed.exe "$publisher" 1 0
    # The copy keeps its embedded signature. Wine keeps no access list on its
    # files, so the folder's own list is shown here, not checked.
    mkdir -p "$work/copies"
    expect right_publisher_private_copy signed.exe "$publisher" 1 0 "$work/copies"
    grep '^folder_access=' "$work/right_publisher_private_copy.out.txt" || true
fi
((failures > 0)) && exit 1
if ((!signed)); then
    echo "skipped: openssl or osslsigncode is not installed, so the signed cases did not run"
    exit 77
fi
exit 0
