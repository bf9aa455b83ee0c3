#!/usr/bin/env bash
# Runs the program's smoke test (smoke.sh, same arguments) with the dynamic loader's file log
# and checks what the program loaded of OpenCV's image-file and video modules and of FFmpeg:
#   none   none of them, nor our modules that reach them (a start that reads no image and
#          records, plays and streams nothing);
#   image  our module from beside the program, and through it OpenCV's image codecs, but
#          nothing of video (a picture named on the command line).
set -u
expect=$1
program=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT
LD_DEBUG=files LD_DEBUG_OUTPUT=$log/ld bash "$here/smoke.sh" "$program" "$@"
rc=$?
if [ $rc -ne 0 ]; then exit $rc; fi
# The program's own log files (a retried start leaves two).
own=$(grep -l -F "initialize program: $program" "$log"/ld.* 2>/dev/null)
if [ -z "$own" ]; then echo "loaded-modules: no loader log of $program"; exit 1; fi
module="$(dirname "$program")/libpellimo_cvfiles.so"
# Loaded only for work a start does not do: videos and network streams, and image files.
video="libopencv_videoio|libpellimo_video|libquennet_media|libav[a-z]*|libsw[a-z]*|libpostproc"
late="libopencv_imgcodecs|libpellimo_cvfiles|$video"
fail=0
for f in $own; do
  case $expect in
    none)
      if grep -q -E "file=([^ ]*/)?($late)\.so" "$f"; then
        echo "loaded-modules: the start loaded image-file, video or FFmpeg libraries:"
        grep -E "file=([^ ]*/)?($late)\.so[^ ]* \[0\];  (needed|dynamically)" "$f"
        fail=1
      fi ;;
    image)
      if ! grep -q -F "file=$module [0];  dynamically loaded by" "$f"; then
        echo "loaded-modules: $module was not loaded from beside the program:"
        grep -F "libpellimo_cvfiles" "$f"
        fail=1
      fi
      if ! grep -q -E "file=[^ ]*libopencv_imgcodecs[^ ]* \[0\];  needed by" "$f"; then
        echo "loaded-modules: OpenCV's image codecs were not loaded"
        fail=1
      fi
      if grep -q -E "file=([^ ]*/)?($video)\.so" "$f"; then
        echo "loaded-modules: a picture loaded video or FFmpeg libraries:"
        grep -E "file=([^ ]*/)?($video)\.so[^ ]* \[0\];  (needed|dynamically)" "$f"
        fail=1
      fi ;;
    *) echo "loaded-modules: expect none or image, not $expect"; exit 2 ;;
  esac
done
if [ $fail -ne 0 ]; then exit 1; fi
echo "loaded-modules: $expect, as expected"
