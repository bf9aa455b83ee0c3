#!/usr/bin/env bash
# scripts/setup run by a user without root and without sudo, with packages missing: it
# must install nothing, print the one apt-get line to run as root and fail.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"
# Only these commands exist: no sudo. dpkg-query knows no package; id says uid 1000;
# apt-get records that it was called.
for tool in grep cat; do ln -s "$(command -v "$tool")" "$tmp/bin/$tool"; done
printf '#!%s\nexit 1\n' "$BASH" > "$tmp/bin/dpkg-query"
printf '#!%s\necho 1000\n' "$BASH" > "$tmp/bin/id"
printf '#!%s\necho called >> "%s/apt-called"\n' "$BASH" "$tmp" > "$tmp/bin/apt-get"
chmod +x "$tmp/bin/"*

PATH="$tmp/bin" "$BASH" "$root/scripts/setup" > "$tmp/out" 2>&1
rc=$?
fail=0
if [ "$rc" -eq 0 ]; then echo "FAIL: exit code 0"; fail=1; fi
if [ -e "$tmp/apt-called" ]; then echo "FAIL: apt-get was run"; fail=1; fi
if ! grep -q "^  apt-get update && apt-get install -y --no-install-recommends .*libwxgtk3.2-dev" "$tmp/out"; then
  echo "FAIL: no apt-get line for root"; fail=1
fi
cat "$tmp/out"
exit $fail
