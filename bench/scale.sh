#!/bin/sh
# How a whole run grows with the folder: time and peak resident memory for
# folders of many small files and of many large images. Time should grow in
# proportion to the work, memory not at all.
#
# usage: bench/scale.sh [path/to/vortling]
set -eu
. "$(dirname "$0")/lib.sh"

programs "${1:-}"
start_work "without tools"

# Runs the program in $work/run; prints milliseconds and peak RSS in KiB.
measure() {
  cd "$work/run"
  start=$(date +%s%N)
  kib=$(/usr/bin/time -f %M "$program" <"$work/enter" 2>&1 >/dev/null | tail -1)
  end=$(date +%s%N)
  cd - >/dev/null
  echo "$(((end - start) / 1000000)) ms, peak RSS $kib KiB"
}

for count in 1000 10000; do
  rm -rf "$work/run"
  mkdir "$work/run"
  i=0
  while [ "$i" -lt "$count" ]; do
    printf 'small file %d\n' "$i" >"$work/run/note $i.txt"
    i=$((i + 1))
  done
  echo "$count small files: $(measure)"
done

for count in 2 8; do
  rm -rf "$work/run"
  mkdir "$work/run"
  i=0
  while [ "$i" -lt "$count" ]; do
    { printf '\100\022\067\200'; head -c $((32 * 1048576 - 4)) /dev/zero; } >"$work/run/image $i.n64"
    i=$((i + 1))
  done
  sync
  echo "$count swapped images of 32 MiB: $(measure)"
done
