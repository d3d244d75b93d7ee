#!/bin/sh
# The conversion's chunk size against the time of a whole run: builds the
# program once for each size (in build/chunk-KIB), then times a run of each
# and the dd limit alternately in every round, on fresh copies of one image,
# warm (in the page cache) or cold (dropped from it first), and prints each
# median's ratio to the limit's.
#
# usage: bench/chunk_size.sh [MiB] [rounds] [warm|cold] [KiB ...]
set -eu
. "$(dirname "$0")/lib.sh"

source=$(realpath "$(dirname "$0")/..")
mib=${1:-256}
rounds=${2:-15}
cache=${3:-warm}
shift $(($# < 3 ? $# : 3))
sizes=${*:-64 128 256 512 1024}

for kib in $sizes; do
  cmake -S "$source" -B "$source/build/chunk-$kib" -DCMAKE_BUILD_TYPE=Release \
    -DVORTLING_BUILD_TESTS=OFF "-DCMAKE_CXX_FLAGS=-DVORTLING_CHUNK_KIB=$kib" >/dev/null
  cmake --build "$source/build/chunk-$kib" --target vortling -j4 >/dev/null
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
printf '\n' >"$work/enter"
swapped_image "$work/master" "$mib"
good_order "$work/master" "$work/expected"

prepare() {
  cp "$work/master" "$1"
  sync
  if [ "$cache" = cold ]; then evict "$1"; fi
}

: >"$work/dd.times"
i=0
while [ "$i" -lt "$rounds" ]; do
  for kib in $sizes; do
    prepare "$work/run/image.n64"
    rm -f "$work/run/vortling.log"
    cd "$work/run"
    start=$(now)
    "$source/build/chunk-$kib/vortling" <"$work/enter" >/dev/null
    since "$start" >>"$work/$kib.times"
    cd - >/dev/null
    cmp -s "$work/run/image.n64" "$work/expected" || { echo "$kib KiB: not converted right" >&2; exit 1; }
  done
  prepare "$work/copy"
  start=$(now)
  dd if="$work/copy" of="$work/copy" bs=1M conv=notrunc,fsync status=none
  since "$start" >>"$work/dd.times"
  i=$((i + 1))
done

echo "image: $mib MiB, $cache, $rounds rounds, medians in microseconds, ratio to the dd limit"
for kib in $sizes; do ratio "chunk $kib KiB" "$work/$kib.times" "$work/dd.times"; done
ratio "dd bs=1M conv=notrunc,fsync (the limit)" "$work/dd.times" "$work/dd.times"
