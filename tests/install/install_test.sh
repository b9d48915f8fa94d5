#!/usr/bin/env bash
# `cmake --install` into a scratch prefix (with a blank and a per cent sign in its name, which the
# desktop entry has to quote and escape): the layout, the launcher link, the desktop entry and the
# AppStream file as the desktop's own validators judge them, and nothing that names the build tree.
#   install_test.sh <build folder> <application id> [<homepage>]
# The homepage is the one the AppStream file names (as written there); none: it names no url.
set -euo pipefail
build=${1:?usage: install_test.sh <build folder> <application id> [<homepage>]}
app_id=${2:?usage: install_test.sh <build folder> <application id> [<homepage>]}
homepage=${3:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/Pel Loma 100%"

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || {
  cat "$scratch/install.log" >&2
  fail "cmake --install failed"
}

# The program folder: the program and its resources, nothing else.
program="$prefix/lib/pel-loma"
[ -x "$program/pel-loma" ] || fail "no program at $program/pel-loma"
for icon in dark_icon.png light_icon.png; do
  [ -s "$program/resources/icons/$icon" ] || fail "no resources/icons/$icon beside the program"
done
[ "$(ls "$program")" = "$(printf 'pel-loma\nresources')" ] || fail "unexpected files in $program: $(ls "$program")"

# The launcher on PATH, a relative link to the program.
[ -L "$prefix/bin/pel-loma" ] || fail "no launcher link at bin/pel-loma"
[ "$(readlink "$prefix/bin/pel-loma")" = "../lib/pel-loma/pel-loma" ] || fail "the launcher points elsewhere"
[ "$(cd "$prefix/bin" && realpath pel-loma)" = "$(realpath "$program/pel-loma")" ] ||
  fail "the launcher does not reach the program"

# The icon in the hicolor theme.
for size in 16 22 24 32 48 64 128 256 512; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  [ -s "$png" ] || fail "no icon at ${size}x${size}"
  # PNG width and height, big-endian at bytes 16 and 20.
  [ "$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')" = "${size}x${size}" ] ||
    fail "the ${size}x${size} icon has another size"
done
[ -s "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg" ] || fail "no scalable icon"

# The desktop entry.
desktop="$prefix/share/applications/$app_id.desktop"
[ -f "$desktop" ] || fail "no desktop entry $app_id.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate refused the desktop entry"
value() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(value StartupWMClass)" = "$app_id" ] || fail "StartupWMClass is not $app_id"
[ "$(value Icon)" = "$app_id" ] || fail "Icon is not $app_id"
[ "$(value Categories)" = "Graphics;Viewer;" ] || fail "Categories: $(value Categories)"
# Exec, read back as the desktop would: the string escapes first, then one quoted argument.
exec_line=$(value Exec | sed 's/\\\\/\\/g')
expected=$(printf '"%s/bin/pel-loma"' "$prefix" | sed 's/%/%%/g')
[ "$exec_line" = "$expected" ] || fail "Exec is $exec_line, expected $expected"
[ "$(value TryExec)" = "$prefix/bin/pel-loma" ] || fail "TryExec is $(value TryExec)"

# The AppStream description.
metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
[ -f "$metainfo" ] || fail "no metainfo file"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli refused the metainfo file"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo file does not name the desktop entry"
# A software centre shows the url as the project's site: only one the project has.
urls=$(grep -F "<url" "$metainfo" || true)
if [ -z "$homepage" ]; then
  [ -z "$urls" ] || fail "the metainfo file names an address the project does not have: $urls"
else
  [ "$urls" = "  <url type=\"homepage\">$homepage</url>" ] || fail "the metainfo file's url: $urls"
fi

# Only the debug information of the program may name the build tree; no text file does.
if grep -rlI --exclude=pel-loma -F "$(realpath "$build")" "$prefix"; then
  fail "installed files name the build tree"
fi
echo ok
