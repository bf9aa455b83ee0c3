#!/usr/bin/env bash
# Starts the program on the test display, waits for its main window, asks it to end
# with SIGTERM, and expects a clean exit. Settings go to a throw-away folder.
# With an image as third argument the program opens it from its command line, and the
# image must then stand first in the recent-file list (only a loaded image goes there).
# With "box" as fourth argument the image is one the program refuses: SIGTERM is sent while
# its message box is up, and the program must still end cleanly.
# With "wm" as fifth argument a window manager (openbox) runs on the display first, as on a
# desktop: it reports each window's frame extents, which changes how the toolkit first shows
# a window. A critical of GLib or a warning of GTK, GDK or GObject in the program's output
# fails the test in every case: each is a control laid out at a size it cannot take.
set -u
program=$1
title=$2
image=${3:-}
box=${4:-}
wm=${5:-}
# The display CTest handed this test in a run with several displays; otherwise the shared
# display's lock, held until the script ends, as the GUI test main does
# (platform/ui/testing/TestDisplay.h), so no other test's windows take the focus or hide ours.
if [ -n "${CTEST_RESOURCE_GROUP_0_DISPLAYS:-}" ]; then
  handed=$CTEST_RESOURCE_GROUP_0_DISPLAYS
  number=${handed#id:}
  number=${number%%,slots:*}
  case "$handed" in
    id:*,slots:*) ;;
    *) number=x ;;
  esac
  case "$number" in
    '' | *[!0-9]*) echo "smoke: CTEST_RESOURCE_GROUP_0_DISPLAYS=\"$handed\" is not one display (id:<number>,slots:1)"; exit 1 ;;
  esac
  export DISPLAY=:$number
elif [ -n "${DISPLAY:-}" ]; then
  case "$DISPLAY" in
    *:*) host=${DISPLAY%:*}; number=${DISPLAY##*:} ;;
    *) host=; number=$DISPLAY ;;
  esac
  key=$(printf '%s_%s' "$host" "${number%%.*}" | tr -c 'A-Za-z0-9_-' '_')
  lock=/tmp/pellimo-display-$key.lock
  if [ ! -e "$lock" ]; then (set -C; : >"$lock") 2>/dev/null; fi
  exec 9<"$lock" || { echo "smoke: cannot open the display lock $lock"; exit 1; }
  if ! flock -n 9; then
    echo "smoke: waiting for display $DISPLAY: another test holds it ($lock)"
    flock 9
  fi
fi
if [ -z "${DISPLAY:-}" ]; then echo "smoke: no DISPLAY (run under xvfb-run)"; exit 1; fi
tmp=$(mktemp -d)
wm_pid=
trap 'if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null; wait "$wm_pid" 2>/dev/null; fi; rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME=$tmp/config HOME=$tmp/home
mkdir -p "$XDG_CONFIG_HOME" "$HOME"
if [ "$wm" = wm ]; then
  if ! command -v openbox >/dev/null; then echo "smoke: no openbox (scripts/setup installs it)"; exit 1; fi
  openbox --sm-disable >"$tmp/wm" 2>&1 9<&- &
  wm_pid=$!
  # The manager is up when the root window names its check window.
  for _ in $(seq 1 100); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then break; fi
    sleep 0.1
  done
  if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
    echo "smoke: the window manager did not start"; cat "$tmp/wm"; exit 1
  fi
fi

args=()
picture=$tmp/picture.${image##*.}
if [ -n "$image" ]; then cp "$image" "$picture"; args=("$picture"); fi
start() {
  # Without the lock's descriptor: anything the program leaves running must not hold it.
  "$program" "${args[@]}" >"$tmp/out" 2>&1 9<&- &
  pid=$!
}
start
# Only a window of this process counts: other programs on the display (an earlier test's
# instance that is still closing) may carry the same title.
own_window() {
  local id
  for id in $(xwininfo -root -tree 2>/dev/null | grep "\"$title\"" | awk '{print $1}'); do
    if xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$"; then return 0; fi
  done
  return 1
}
wait_window() {
  found=0
  for _ in $(seq 1 300); do
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    if own_window; then found=1; break; fi
    sleep 0.1
  done
}
wait_window
# A program that could not reach the display at all says nothing about the program: the
# test display refused one connection (seen once in CI, as other GUI tests' programs ended;
# a display given to one test at a time still resets after the previous test's last
# client leaves). Such a start is tried once more, and only when the display answers again.
if [ $found -ne 1 ] && ! kill -0 "$pid" 2>/dev/null && grep -q "Unable to initialize GTK" "$tmp/out" \
   && xdpyinfo >/dev/null 2>&1; then
  echo "smoke: the program could not open the display; the display answers, starting once more"
  cat "$tmp/out"
  wait "$pid" 2>/dev/null
  start
  wait_window
fi
if [ $found -ne 1 ]; then
  echo "smoke: no window titled \"$title\" appeared"; cat "$tmp/out"; kill -9 "$pid" 2>/dev/null; exit 1
fi
# A dialog window of this process: the message box, up while start-up waits for it.
own_dialog() {
  local id
  for id in $(xwininfo -root -tree 2>/dev/null | awk '/"/ {print $1}'); do
    if xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$" &&
       xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q "_NET_WM_WINDOW_TYPE_DIALOG"; then return 0; fi
  done
  return 1
}
if [ "$box" = box ]; then
  shown=0
  for _ in $(seq 1 300); do
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    if own_dialog; then shown=1; break; fi
    sleep 0.1
  done
  if [ $shown -ne 1 ]; then echo "smoke: no message box appeared"; cat "$tmp/out"; kill -9 "$pid" 2>/dev/null; exit 1; fi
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
if grep -a -q -E -- "-CRITICAL \*\*|(Gtk|Gdk|GLib-GObject)-WARNING \*\*" "$tmp/out"; then
  echo "smoke: the toolkit complained (above)"; exit 1
fi
if [ -n "$image" ] && [ "$box" != box ] && ! grep -a -q "\"File1\"=sz:\"$picture\"" "$XDG_CONFIG_HOME"/brennomar/hkcu.reg; then
  echo "smoke: the image did not open (not in the recent-file list)"; exit 1
fi
echo "smoke: window \"$title\" shown, clean exit"
