#!/bin/sh
# The conversion's chunk size against the time of a whole run: builds the
# program once for each size (in build/chunk-KIB), then times a run of each
# against the dd limit in pairs (see lib.sh), on one image restored in place
# before every run, warm (in the page cache) or cold (dropped from it).
#
# usage: bench/chunk_size.sh [MiB] [rounds] [warm|cold] [KiB ...]
set -eu
. "$(dirname "$0")/lib.sh"

source=$(realpath "$(dirname "$0")/..")
mib=${1:-256}
count=${2:-15}
cache=${3:-warm}
shift $(($# < 3 ? $# : 3))
sizes=${*:-64 128 256 512 1024}

for kib in $sizes; do
  build_variant "$source/build/chunk-$kib" "-DVORTLING_CHUNK_KIB=$kib"
done

start_work
mkdir "$work/run"
swapped_image "$work/master" "$mib"
good_order "$work/master" "$work/expected"
cp "$work/master" "$work/run/image.n64"

prepare() {
  restore "$work/master" "$work/run/image.n64"
  : >"$work/run/vortling.log"
  if [ "$cache" = cold ]; then evict "$work/run/image.n64"; fi
}
commands=""
for kib in $sizes; do
  eval "run_k$kib() { timed -C \"\$work/run\" -i \"\$work/enter\" -- \"\$source/build/chunk-$kib/vortling\"; }"
  eval "check_k$kib() { same \"\$work/run/image.n64\" \"\$work/expected\"; }"
  commands="$commands k$kib"
done
run_dd() { timed -C "$work/run" -- dd if=image.n64 of=image.n64 bs=1M conv=notrunc,fsync status=none; }
check_dd() { same "$work/run/image.n64" "$work/master"; }

# shellcheck disable=SC2086 # one command name per size
rounds "$count" $commands dd

echo "image: $mib MiB, $cache, $count rounds; median us, median ratio to dd (range)"
for kib in $sizes; do figure "chunk $kib KiB" "k$kib" dd; done
figure "dd bs=1M conv=notrunc,fsync (the limit)" dd dd
