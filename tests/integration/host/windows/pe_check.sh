#!/usr/bin/env bash
# Checks the cross-built Tovana.exe with mingw's objdump and windres: the
# subsystem, what it imports, and its icon group, manifest and version.
#   pe_check.sh HOST_WINDOWS_BUILD_DIR ICON_FILE
set -uo pipefail

exe="$1/bundle/Tovana.exe"
icon="$2"
objdump=x86_64-w64-mingw32-objdump
windres=x86_64-w64-mingw32-windres
failures=0

fail()
{
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

headers=$("$objdump" -p "$exe") || { echo "cannot read $exe" >&2; exit 1; }
resources=$("$windres" -i "$exe" -O rc) || { echo "cannot read the resources of $exe" >&2; exit 1; }

grep -qE '^Subsystem[[:space:]]+00000002[[:space:]]+\(Windows GUI\)' <<<"$headers" || fail "not a Windows GUI program"

# Linked by import, so a missing one stops the program before it starts; no
# runtime library of the compiler is needed beside it.
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort)
for dll in advapi32.dll dwmapi.dll kernel32.dll ole32.dll shell32.dll user32.dll bw_engine.dll \
    connectivity_plugin.dll file_selector_plugin.dll screen_plugin.dll url_launcher_plugin.dll web_view_plugin.dll \
    window_manager_plugin.dll; do
    grep -qxF "$dll" <<<"$imports" || fail "does not import $dll"
done
grep -qE '^(libstdc\+\+|libgcc|libwinpthread)' <<<"$imports" && fail "needs a compiler runtime DLL: $imports"
# Looked up at run time, since older systems lack it.
grep -qE '[[:space:]]EnableNonClientDpiScaling$' <<<"$headers" && fail "imports EnableNonClientDpiScaling"
LC_ALL=C grep -qa 'EnableNonClientDpiScaling' "$exe" || fail "does not name EnableNonClientDpiScaling"

# Icon group 101: seven PNG images of 16 to 256 pixels at 32 bits.
group=$(sed -n '/^101 14 \/\* RT_GROUP_ICON \*\//,/^END/p' <<<"$resources")
grep -qF 'Has 7 elements' <<<"$group" || fail "icon group 101 does not hold seven images"
for size in '\020\020' '\030\030' '\040\040' '\060\060' '\100\100' '\200\200' '\000\000'; do
    grep -qF "\"$size\\000\\000\", 1, 32," <<<"$group" || fail "icon group 101 lacks the image $size at 32 bits"
done
listing=$(icotool -l "$icon")
for size in 16 24 32 48 64 128 256; do
    grep -qF -- "--width=$size --height=$size --bit-depth=32" <<<"$listing" || fail "the .ico lacks $size px at 32 bits"
done
res=$(mktemp)
"$windres" -i "$exe" -O res -o "$res"
pngs=$(LC_ALL=C grep -oa $'\x89PNG\r' "$res" | wc -l)
rm -f "$res"
[[ $pngs == 7 ]] || fail "the icon images are not seven PNG images ($pngs)"

manifest=$(sed -n '/^1 24 \/\* RT_MANIFEST \*\//,/^END/p' <<<"$resources")
grep -qF 'requestedExecutionLevel level=""asInvoker"" uiAccess=""false""' <<<"$manifest" || fail "manifest: not asInvoker"
grep -qF '>PerMonitorV2</dpiAwareness>' <<<"$manifest" || fail "manifest: not PerMonitorV2"
grep -qF 'supportedOS Id=""{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}""' <<<"$manifest" ||
    fail "manifest: Windows 10 and 11 not declared"

version=$(sed -n '/^1 VERSIONINFO/,/^END/p' <<<"$resources")
for line in ' FILEVERSION 1, 0, 0, 1' ' PRODUCTVERSION 1, 0, 0, 1' ' FILEOS 0x4' ' FILETYPE 0x1' \
    '    BLOCK "040904e4"' \
    '      VALUE "FileVersion", "1.0.0+1"' '      VALUE "ProductVersion", "1.0.0+1"' \
    '      VALUE "ProductName", "Tovana"' '      VALUE "FileDescription", "Tovana"' \
    '      VALUE "InternalName", "Tovana"' '      VALUE "OriginalFilename", "Tovana.exe"' \
    '    VALUE "Translation", 0x409, 1252'; do
    grep -qxF -- "$line" <<<"$version" || fail "version resource lacks: $line"
done

if ((failures > 0)); then
    exit 1
fi
echo "passed: Tovana.exe subsystem, imports and resources"
