#!/usr/bin/env bash
# Starts the real program with an image file on its command line, lets it open the file
# through the image-file layer into an image window, ends it with SIGTERM and checks that
# the file reached the recent-file list (only an image that was really loaded goes there).
set -u
program=$1
image=$2
if [ -z "${DISPLAY:-}" ]; then echo "open_image: no DISPLAY (run under xvfb-run)"; exit 1; fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME=$tmp/config HOME=$tmp/home
mkdir -p "$XDG_CONFIG_HOME" "$HOME"
cp "$image" "$tmp/picture.png"

"$program" "$tmp/picture.png" >"$tmp/out" 2>&1 &
pid=$!
own_window() {
  local id
  for id in $(xwininfo -root -tree 2>/dev/null | grep '"Pellimo"' | awk '{print $1}'); do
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
  echo "open_image: no main window appeared"; cat "$tmp/out"; kill -9 "$pid" 2>/dev/null; exit 1
fi
kill -TERM "$pid"
for _ in $(seq 1 200); do
  if ! kill -0 "$pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "open_image: the program did not end after SIGTERM"; kill -9 "$pid"; cat "$tmp/out"; exit 1
fi
wait "$pid"
rc=$?
cat "$tmp/out"
if [ $rc -ne 0 ]; then echo "open_image: exit code $rc"; exit 1; fi
if ! grep -a -q "\"File1\"=sz:\"$tmp/picture.png\"" "$XDG_CONFIG_HOME"/brennomar/hkcu.reg; then
  echo "open_image: the image did not open (not in the recent-file list)"
  grep -a -A3 "Recent File List" "$XDG_CONFIG_HOME"/brennomar/hkcu.reg
  exit 1
fi
echo "open_image: opened and listed"
