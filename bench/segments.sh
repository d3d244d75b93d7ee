#!/bin/sh
# The conversion's segments (each rewritten once its keys are on the disk)
# against the time of a whole run: builds the program once for each plan
# K:MIN:MAX (the image cut into K segments, none under MIN MiB nor over MAX
# MiB; MAX 32 when left out) in build/segments-K-MIN-MAX, then times a run of each against the dd limit in
# pairs (see lib.sh): on one image restored in place before every run, warm
# (in the page cache) or cold (dropped from it), or on a folder of 8 MiB
# images ("folder" for MiB: 50 of them, in the page cache).
#
# usage: bench/segments.sh [MiB|folder] [rounds] [warm|cold] [K:MIN[:MAX] ...]
set -eu
. "$(dirname "$0")/lib.sh"

source=$(realpath "$(dirname "$0")/..")
mib=${1:-256}
count=${2:-11}
cache=${3:-warm}
shift $(($# < 3 ? $# : 3))
plans=${*:-2:16 4:16 8:8 4:16:64}

# Sets k, min, max and name from plan $1.
parse_plan() {
  k=${1%%:*}
  rest=${1#*:}
  min=${rest%%:*}
  max=32
  [ "$rest" = "$min" ] || max=${rest#*:}
  name="s${k}_${min}_$max"
}

names=""
for plan in $plans; do
  parse_plan "$plan"
  dir="$source/build/segments-$k-$min-$max"
  cmake -S "$source" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORTLING_BUILD_TESTS=OFF \
    "-DCMAKE_CXX_FLAGS=-DVORTLING_SEGMENTS=$k -DVORTLING_MIN_SEGMENT_MIB=$min -DVORTLING_MAX_SEGMENT_MIB=$max" >/dev/null
  cmake --build "$dir" --target vortling >/dev/null
  names="$names $name"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build_tools
mkdir "$work/run"
printf '\n' >"$work/enter"
if [ "$mib" = folder ]; then
  images=50
  i=0
  while [ "$i" -lt "$images" ]; do
    echo "image$i.n64"
    i=$((i + 1))
  done >"$work/names"
  while read -r name; do
    swapped_image "$work/master.$name" 8
    cp "$work/master.$name" "$work/run/$name"
  done <"$work/names"
  good_order "$work/master.image0.n64" "$work/expected0"
else
  swapped_image "$work/master" "$mib"
  good_order "$work/master" "$work/expected"
  cp "$work/master" "$work/run/image.n64"
fi

prepare() {
  if [ "$mib" = folder ]; then
    while read -r name; do restore "$work/master.$name" "$work/run/$name"; done <"$work/names"
  else
    restore "$work/master" "$work/run/image.n64"
    if [ "$cache" = cold ]; then evict "$work/run/image.n64"; fi
  fi
  : >"$work/run/vortling.log"
}
for plan in $plans; do
  parse_plan "$plan"
  eval "run_$name() { timed -C \"\$work/run\" -i \"\$work/enter\" -- \"\$source/build/segments-$k-$min-$max/vortling\"; }"
  if [ "$mib" = folder ]; then
    eval "check_$name() { same \"\$work/run/image0.n64\" \"\$work/expected0\"; }"
  else
    eval "check_$name() { same \"\$work/run/image.n64\" \"\$work/expected\"; }"
  fi
done
if [ "$mib" = folder ]; then
  run_dd() { timed -C "$work/run" -n "$work/names" -e -- dd if={} of={} bs=1M conv=notrunc,fsync status=none; }
  check_dd() { same "$work/run/image0.n64" "$work/master.image0.n64"; }
else
  run_dd() { timed -C "$work/run" -- dd if=image.n64 of=image.n64 bs=1M conv=notrunc,fsync status=none; }
  check_dd() { same "$work/run/image.n64" "$work/master"; }
fi

# shellcheck disable=SC2086 # one command name per plan
rounds "$count" $names dd

echo "image: $mib MiB, $cache, $count rounds; median us, median ratio to dd (range)"
for plan in $plans; do
  parse_plan "$plan"
  figure "$k segments, of $min to $max MiB" "$name" dd
done
figure "dd bs=1M conv=notrunc,fsync (the limit)" dd dd
