#!/usr/bin/env bash
# Finds the silent fallbacks of upward calls in the program's sources (tests excluded) and
# names each with its file and line:
#  - a null test of the application state or of the camera side bar: both are references set
#    at start-up that stop the program when used unset, so a test of them hides a fault of
#    the start-up behind a default value;
#  - a virtual function with a default body in an abstract class that a lower module declares
#    for a higher one (every header that declares a host reference, and the view's interfaces of
#    the windows other modules build for it): an implementation that forgets it then does
#    nothing instead of failing to build.
# Usage: check-host-fallbacks.sh [source root]; exits 1 when it finds any.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

sources() {
  find scope platform -type f \( -name '*.h' -o -name '*.cpp' \) \
    -not -path '*/tests/*' -not -path '*/testing/*' | sort
}

found=0

# The two references: tested against null, in a condition, a conditional or a comparison, or
# asked whether they are set.
refs='(TheScopeApp|TheCameraSideBar)(\(\))?'
null_test="(^|[^>.[:alnum:]_])(!\s*${refs}\s*([^-[:space:]>.]|$)|${refs}\s*(==|!=|\?|&&|\|\||\))|=\s*${refs}\s*\)|${refs}\.IsSet\(\))"
while IFS= read -r hit; do
  echo "$hit: null test of a start-up reference"
  found=1
done < <(sources | xargs grep -nHP "$null_test" | grep -vP '^[^:]+:\d+:\s*//' || true)

# The upward interfaces' headers.
interface_headers() {
  sources | grep '\.h$' | xargs grep -lP 'extern\s+win::HostRef<' || true
  printf '%s\n' scope/view/ScopeView.h scope/view/ViewCounting.h scope/view/CameraSideBar.h
}

# In each abstract class of those headers (one with a pure function), no virtual function but
# the destructor has a body of its own.
while IFS= read -r hit; do
  echo "$hit"
  found=1
done < <(interface_headers | sort -u | while IFS= read -r header; do
  [ -f "$header" ] || continue
  awk -v file="$header" '
    function flush(   i) {
      if (abstract) for (i = 1; i <= n; ++i) print bad[i]
      n = 0; abstract = 0
    }
    # A class or struct opens at depth 0 (nested helpers are not interfaces).
    depth == 0 && /^(class|struct)[[:space:]]+[[:alnum:]_]+[^;]*$/ {
      match($0, /^(class|struct)[[:space:]]+[[:alnum:]_]+/)
      name = substr($0, RSTART, RLENGTH); sub(/^(class|struct)[[:space:]]+/, "", name)
      inclass = 1; n = 0; abstract = 0
    }
    {
      line = $0
      sub(/\/\/.*/, "", line)
      if (inclass && depth == 1) {
        if (decl == "" && line ~ /^[[:space:]]*virtual[[:space:]]/ && line !~ /~/) { decl = line; declline = NR }
        else if (decl != "") decl = decl " " line
        if (decl != "" && (decl ~ /;/ || decl ~ /\{/)) {
          if (decl ~ /\{/) bad[++n] = file ":" declline ": " name " gives a virtual function a default body"
          else if (decl ~ /\)[^;]*=[[:space:]]*0[[:space:]]*;/) abstract = 1
          decl = ""
        }
      }
      if (inclass && line ~ /\)[^;]*=[[:space:]]*0[[:space:]]*;/) abstract = 1
      opened = gsub(/\{/, "{", line); closed = gsub(/\}/, "}", line)
      depth += opened - closed
      if (inclass && depth == 0 && (opened || closed)) { flush(); inclass = 0 }
    }' "$header"
done)

exit $found
