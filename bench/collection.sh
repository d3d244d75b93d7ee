#!/bin/sh
# A folder of many swapped images: a whole vortling run over it, and the
# same rewrite without a record over every image (rewrite_limit.c, one
# process), against a loop of dd rewriting each image in place (one dd per
# file, conv=notrunc,fsync), in pairs (see lib.sh). Before every run each
# image is restored in place and flushed, so it is in the page cache.
#
# usage: bench/collection.sh [path/to/vortling] [images] [MiB each] [rounds]
set -eu
. "$(dirname "$0")/lib.sh"

programs "${1:-}"
images=${2:-200}
mib=${3:-8}
count=${4:-7}

start_work
image_folder "$images" "$mib"
: >"$work/run/vortling.log"

prepare() {
  restore_folder
  : >"$work/run/vortling.log"
}

run_vortling() { timed -C "$work/run" -i "$work/enter" -- "$program"; }
run_earlier() { timed -C "$work/run" -i "$work/enter" -- "$earlier"; }
run_limit() { timed -C "$work/run" -n "$work/names" -- "$work/rewrite_limit"; }
run_dd() { timed -C "$work/run" -n "$work/names" -e -- dd if={} of={} bs=1M conv=notrunc,fsync status=none; }

check_earlier() { check_vortling; }
check_vortling() {
  folder_same expected
  [ "$(grep -c 'ROM Flipped Back' "$work/run/vortling.log")" = "$images" ] ||
    { echo "not every image was logged" >&2; exit 1; }
}
check_limit() { folder_same expected; }
check_dd() { folder_same master; }

rounds "$count" vortling limit dd ${earlier:+earlier}

echo "folder: $images images of $mib MiB, warm, $count rounds; median us, median ratio to the dd loop (range)"
figure "vortling run over the folder" vortling dd
[ -z "$earlier" ] || figure "the earlier build, the same way" earlier dd
figure "the rewrite without a record, every image" limit dd
figure "dd bs=1M conv=notrunc,fsync for each file" dd dd
