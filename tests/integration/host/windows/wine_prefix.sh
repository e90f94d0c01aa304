#!/usr/bin/env bash
# Creates the Wine prefix the cases copy, once per build folder: wineboot
# takes about ten seconds, a copy of the prefix a fraction of one.
#   wine_prefix.sh PREFIX_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine_lib.sh"

template="$1"
if [[ -f $template/system.reg && -f $template/user.reg ]]; then
    echo "reusing the Wine prefix $template"
    exit 0
fi

work="$template.creating"
rm -rf "$work" "$template"
mkdir -p "$work"
export WINEPREFIX="$work/prefix"
trap stop_session EXIT
start_xvfb "$work"
"$wine_bin" wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
"$wineserver_bin" -w
mv "$WINEPREFIX" "$template"
rm -rf "$work"
echo "created the Wine prefix $template"
