#!/bin/sh
# Peak resident memory of a whole run that converts one image, for images of
# 1, 64 and 256 MiB (or the sizes in $SIZES): it must not grow with the image.
#
# usage: bench/memory.sh [path/to/vortling]
set -eu
. "$(dirname "$0")/lib.sh"

programs "${1:-}"
start_work "without tools"

for mib in ${SIZES:-1 64 256}; do
  rm -rf "$work/run"
  mkdir "$work/run"
  { printf '\100\022\067\200'; head -c $((mib * 1048576 - 4)) /dev/zero; } >"$work/run/image.n64"
  cd "$work/run"
  kib=$(/usr/bin/time -f %M "$program" <"$work/enter" 2>&1 >/dev/null | tail -1)
  cd - >/dev/null
  echo "image $mib MiB: peak RSS $kib KiB"
done
