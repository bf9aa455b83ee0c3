#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo pass their validators, and an installation
# into a folder of its own holds the program, its string tables, the entry, the metainfo
# and the application icon at every size of the hicolor theme.
set -euo pipefail
build=$1
sizes=$2
id=$3
fail() { echo "desktop-install: $*"; exit 1; }
desktop-file-validate "$build/desktop/$id.desktop" || fail "the desktop entry does not validate"
appstreamcli validate --no-net "$build/desktop/$id.metainfo.xml" || fail "the metainfo does not validate"

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; rm -f "$prefix.log"; fail "cmake --install failed"; }
rm -f "$prefix.log"
share=$prefix/share
[ -f "$share/applications/$id.desktop" ] || fail "no installed desktop entry"
[ -f "$share/metainfo/$id.metainfo.xml" ] || fail "no installed metainfo"
[ -f "$share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon"
for size in $sizes; do
  png=$share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -s "$png" ] || fail "no icon at $size pixels"
  # A PNG of exactly that size (width and height are the IHDR's first two words).
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "the $size-pixel icon is ${w}x$h"
done
[ -x "$prefix/bin/pellimo" ] || fail "bin/pellimo does not lead to the program"
[ -e "$(dirname "$(readlink -f "$prefix/bin/pellimo")")/libzarvix.so" ] || fail "the camera library is not found beside the program"
[ -f "$share/pellimo/lang/en.lang" ] || ls "$share/pellimo/lang" | grep -q '\.lang$' || fail "no string tables"
echo "desktop-install: entry, metainfo, program and icons at ${sizes// /, } pixels installed"
