#!/bin/sh
# Times two builds of vortling against each other, alternately on fresh
# copies of the same swapped images in the page cache, and prints the ratio
# of the medians (the second build to the first). With one image it is a
# whole run converting it (the record's pre-read, the conversion, the
# flushes, the log); with many, a run over a folder of them.
#
# usage: bench/compare_builds.sh before/vortling after/vortling [MiB each] [rounds] [images]
set -eu
. "$(dirname "$0")/lib.sh"

before=$(realpath "$1")
after=$(realpath "$2")
mib=${3:-64}
rounds=${4:-15}
count=${5:-1}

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
good_order "$work/master/image$last.n64" "$work/expected"

# Times program $1 on a fresh copy of the folder; the copy is not timed.
time_run() {
  rm -rf "$work/run"
  cp -r "$work/master" "$work/run"
  sync
  cd "$work/run"
  start=$(now)
  "$1" <"$work/enter" >/dev/null
  since "$start"
  cd - >/dev/null
  [ "$(grep -c 'ROM Flipped Back' "$work/run/vortling.log")" = "$count" ] ||
    { echo "not every image was logged" >&2; exit 1; }
  cmp -s "$work/run/image$last.n64" "$work/expected" ||
    { echo "image$last.n64 not converted right" >&2; exit 1; }
}

: >"$work/before.times"
: >"$work/after.times"
i=0
while [ "$i" -lt "$rounds" ]; do
  time_run "$before" >>"$work/before.times"
  time_run "$after" >>"$work/after.times"
  i=$((i + 1))
done

echo "$count image(s) of $mib MiB, warm, $rounds rounds, medians in microseconds, ratio to the first"
ratio "$1" "$work/before.times" "$work/before.times"
ratio "$2" "$work/after.times" "$work/before.times"
