#!/bin/sh
# The conversion's segments (each rewritten once its hashes are on the disk)
# against the time of a whole run: builds the program once for each plan
# K:MIN:MAX (the image cut into K segments, none under MIN MiB nor over MAX
# MiB; MAX 32 when left out) in build/segments-K-MIN-MAX, then times a run
# of each against the dd limit in pairs (see lib.sh): on one image of MiB
# restored in place before every run, warm (in the page cache) or cold
# (dropped from it), or with "folder" for MiB on 50 images of 8 MiB.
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
images=1
if [ "$mib" = folder ]; then
  images=50
  mib=8
fi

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
  build_variant "$source/build/segments-$k-$min-$max" \
    "-DVORTLING_SEGMENTS=$k -DVORTLING_MIN_SEGMENT_MIB=$min -DVORTLING_MAX_SEGMENT_MIB=$max"
  names="$names $name"
done

start_work
image_folder "$images" "$mib"

prepare() {
  restore_folder "$cache"
  : >"$work/run/vortling.log"
}
for plan in $plans; do
  parse_plan "$plan"
  eval "run_$name() { timed -C \"\$work/run\" -i \"\$work/enter\" -- \"\$source/build/segments-$k-$min-$max/vortling\"; }"
  eval "check_$name() { folder_same expected; }"
done
run_dd() { timed -C "$work/run" -n "$work/names" -e -- dd if={} of={} bs=1M conv=notrunc,fsync status=none; }
check_dd() { folder_same master; }

# shellcheck disable=SC2086 # one command name per plan
rounds "$count" $names dd

echo "$images image(s) of $mib MiB, $cache, $count rounds; median us, median ratio to dd (range)"
for plan in $plans; do
  parse_plan "$plan"
  figure "$k segments, of $min to $max MiB" "$name" dd
done
figure "dd bs=1M conv=notrunc,fsync (the limit)" dd dd
