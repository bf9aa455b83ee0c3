#!/usr/bin/env bash
# Starts the program on the test display, waits for its main window, asks it to end
# with SIGTERM, and expects a clean exit. Settings go to a throw-away folder.
#   smoke.sh <program> <title> [<file name> <expected line>]
# With a file name, an empty file of that name is made in the throw-away folder and its
# path given as the program's one argument; the program's trace output must then hold
# the expected line, in which FILE stands for that path.
set -u
program=$1
title=$2
file=${3:-}
expected=${4:-}
if [ -z "${DISPLAY:-}" ]; then echo "smoke: no DISPLAY (run under xvfb-run)"; exit 1; fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME=$tmp/config HOME=$tmp/home
mkdir -p "$XDG_CONFIG_HOME" "$HOME"

args=()
if [ -n "$file" ]; then
  : >"$tmp/$file"
  args=("$tmp/$file")
  expected=${expected//FILE/$tmp/$file}
  export BRENNOMAR_TRACE=1
fi
"$program" "${args[@]}" >"$tmp/out" 2>&1 &
pid=$!
# Only a window of this process counts: other programs on the display (an earlier test's
# instance that is still closing) may carry the same title.
own_window() {
  local id
  for id in $(xwininfo -root -tree 2>/dev/null | grep "\"$title\"" | awk '{print $1}'); do
    if xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$"; then return 0; fi
  done
  return 1
}
found=0
for _ in $(seq 1 300); do
  if ! kill -0 "$pid" 2>/dev/null; then break; fi
  if own_window; then found=1; break; fi
  sleep 0.1
done
if [ $found -ne 1 ]; then
  echo "smoke: no window titled \"$title\" appeared"; cat "$tmp/out"; kill -9 "$pid" 2>/dev/null; exit 1
fi
kill -TERM "$pid"
for _ in $(seq 1 200); do
  if ! kill -0 "$pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "smoke: the program did not end after SIGTERM"; kill -9 "$pid"; cat "$tmp/out"; exit 1
fi
wait "$pid"
rc=$?
cat "$tmp/out"
if [ $rc -ne 0 ]; then echo "smoke: exit code $rc"; exit 1; fi
if [ -n "$expected" ] && ! grep -qxF "$expected" "$tmp/out"; then
  echo "smoke: no line \"$expected\" in the program's output"; exit 1
fi
echo "smoke: window \"$title\" shown, clean exit"
