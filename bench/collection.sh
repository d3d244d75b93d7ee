#!/bin/sh
# Times a whole vortling run over a folder of many swapped images against a
# loop of dd rewriting each of them in place (conv=notrunc,fsync, one dd per
# file), alternately on fresh copies of the folder in the page cache, and
# prints the ratio of the medians.
#
# usage: bench/collection.sh [path/to/vortling] [images] [MiB each] [rounds]
set -eu
. "$(dirname "$0")/lib.sh"

program=$(realpath "${1:-build/release/vortling}")
count=${2:-200}
mib=${3:-8}
rounds=${4:-7}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '\n' >"$work/enter"
mkdir "$work/master"
i=0
while [ "$i" -lt "$count" ]; do
  swapped_image "$work/master/image$i.n64" "$mib"
  i=$((i + 1))
done
last=$((count - 1))
good_order "$work/master/image0.n64" "$work/expected0"
good_order "$work/master/image$last.n64" "$work/expected$last"

fresh_copy() {
  rm -rf "$work/run"
  cp -r "$work/master" "$work/run"
  sync
}

time_vortling() {
  fresh_copy
  cd "$work/run"
  start=$(now)
  "$program" <"$work/enter" >/dev/null
  since "$start"
  cd - >/dev/null
  [ "$(grep -c 'ROM Flipped Back' "$work/run/vortling.log")" = "$count" ] ||
    { echo "not every image was logged" >&2; exit 1; }
  for n in 0 "$last"; do
    cmp -s "$work/run/image$n.n64" "$work/expected$n" ||
      { echo "image$n.n64 not converted right" >&2; exit 1; }
  done
}

time_dd_loop() {
  fresh_copy
  start=$(now)
  for f in "$work/run"/*.n64; do
    dd if="$f" of="$f" bs=1M conv=notrunc,fsync status=none
  done
  since "$start"
}

: >"$work/vortling.times"
: >"$work/dd.times"
i=0
while [ "$i" -lt "$rounds" ]; do
  time_vortling >>"$work/vortling.times"
  time_dd_loop >>"$work/dd.times"
  i=$((i + 1))
done

echo "folder: $count images of $mib MiB, warm, $rounds rounds, medians in microseconds"
ratio "vortling run over the folder" "$work/vortling.times" "$work/dd.times"
ratio "dd bs=1M conv=notrunc,fsync for each file" "$work/dd.times" "$work/dd.times"
