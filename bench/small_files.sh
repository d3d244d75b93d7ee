#!/bin/sh
# Times a whole vortling run over a folder of many small files (none an
# image) against head reading the first bytes of each, alternately, and
# prints the ratio of the medians.
#
# usage: bench/small_files.sh [path/to/vortling] [files] [rounds]
set -eu
. "$(dirname "$0")/lib.sh"

program=$(realpath "${1:-build/release/vortling}")
count=${2:-10000}
rounds=${3:-21}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '\n' >"$work/enter"
mkdir "$work/run"
i=0
while [ "$i" -lt "$count" ]; do
  printf 'small file %d\n' "$i" >"$work/run/note $i.txt"
  i=$((i + 1))
done
cd "$work/run"

time_vortling() {
  start=$(now)
  "$program" <"$work/enter" >/dev/null
  since "$start"
  rm vortling.log  # head then reads the same files
}

time_head() {
  start=$(now)
  head -q -c4 -- * >/dev/null
  since "$start"
}

: >"$work/vortling.times"
: >"$work/head.times"
i=0
while [ "$i" -lt "$rounds" ]; do
  time_vortling >>"$work/vortling.times"
  time_head >>"$work/head.times"
  i=$((i + 1))
done
cd /

echo "folder: $count small files, $rounds rounds, medians in microseconds"
ratio "vortling run over the folder" "$work/vortling.times" "$work/head.times"
ratio "head -q -c4 over the same files" "$work/head.times" "$work/head.times"
