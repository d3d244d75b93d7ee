#!/bin/sh
# Times a whole vortling run that converts one image against dd rewriting an
# equal file in place, alternately on fresh copies, and prints the ratio of
# the medians. Warm: every copy is in the page cache when its command starts;
# cold: every copy is dropped from it first (and checked to be gone).
#
# usage: bench/compare_dd.sh [path/to/vortling] [MiB] [rounds] [warm|cold]
set -eu
. "$(dirname "$0")/lib.sh"

program=$(realpath "${1:-build/release/vortling}")
mib=${2:-64}
rounds=${3:-15}
cache=${4:-warm}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
printf '\n' >"$work/enter"  # the start key
swapped_image "$work/master" "$mib"
good_order "$work/master" "$work/expected"

# Readies $1, a fresh copy of the image, for a timed command.
prepare() {
  cp "$work/master" "$1"
  sync
  if [ "$cache" = cold ]; then evict "$1"; fi
}

# Each command gets a fresh copy of the image; the copy is not timed.
time_vortling() {
  prepare "$work/run/image.n64"
  rm -f "$work/run/vortling.log"
  cd "$work/run"
  start=$(now)
  "$program" <"$work/enter" >/dev/null
  since "$start"
  cd - >/dev/null
  cmp -s "$work/run/image.n64" "$work/expected" || { echo "image not converted right" >&2; exit 1; }
}

time_dd() {
  prepare "$work/copy"
  start=$(now)
  dd if="$work/copy" of="$work/copy" bs=1M conv="$1" status=none
  since "$start"
}

: >"$work/vortling.times"
: >"$work/dd.times"
: >"$work/swab.times"
i=0
while [ "$i" -lt "$rounds" ]; do
  time_vortling >>"$work/vortling.times"
  time_dd notrunc,fsync >>"$work/dd.times"
  time_dd swab,notrunc,fsync >>"$work/swab.times"
  i=$((i + 1))
done

echo "image: $mib MiB, $cache, $rounds rounds, medians in microseconds, ratio to the dd limit"
ratio "vortling run (convert, fsync, log)" "$work/vortling.times" "$work/dd.times"
ratio "dd bs=1M conv=notrunc,fsync (the limit)" "$work/dd.times" "$work/dd.times"
ratio "dd bs=1M conv=swab,notrunc,fsync" "$work/swab.times" "$work/dd.times"
