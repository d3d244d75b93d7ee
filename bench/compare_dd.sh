#!/bin/sh
# One image: a whole vortling run that converts it, and the same rewrite
# without a record (rewrite_limit.c), against dd rewriting the file in place
# (bs=1M conv=notrunc,fsync), in pairs (see lib.sh). Before every run the
# image is restored in place and flushed; warm, it is then in the page
# cache; cold, it is dropped from it (and checked to be gone).
#
# usage: bench/compare_dd.sh [path/to/vortling] [MiB] [rounds] [warm|cold]
set -eu
. "$(dirname "$0")/lib.sh"

programs "${1:-}"
mib=${2:-64}
count=${3:-15}
cache=${4:-warm}

start_work
mkdir "$work/run"
swapped_image "$work/master" "$mib"
good_order "$work/master" "$work/expected"
cp "$work/master" "$work/run/image.n64"
: >"$work/run/vortling.log"

prepare() {
  restore "$work/master" "$work/run/image.n64"
  : >"$work/run/vortling.log"
  if [ "$cache" = cold ]; then evict "$work/run/image.n64"; fi
}

run_vortling() { timed -C "$work/run" -i "$work/enter" -- "$program"; }
run_earlier() { timed -C "$work/run" -i "$work/enter" -- "$earlier"; }
run_limit() { timed -C "$work/run" -- "$work/rewrite_limit" image.n64; }
run_dd() { timed -C "$work/run" -- dd if=image.n64 of=image.n64 bs=1M conv=notrunc,fsync status=none; }

check_earlier() { check_vortling; }
check_vortling() {
  same "$work/run/image.n64" "$work/expected"
  [ "$(grep -c 'ROM Flipped Back' "$work/run/vortling.log")" = 1 ] || { echo "not logged" >&2; exit 1; }
}
check_limit() { same "$work/run/image.n64" "$work/expected"; }
check_dd() { same "$work/run/image.n64" "$work/master"; }

rounds "$count" vortling limit dd ${earlier:+earlier}

echo "image: $mib MiB, $cache, $count rounds; median us, median ratio to dd (range)"
figure "vortling run (convert, fsync, log)" vortling dd
[ -z "$earlier" ] || figure "the earlier build, the same way" earlier dd
figure "the rewrite without a record (rewrite_limit)" limit dd
figure "dd bs=1M conv=notrunc,fsync (the limit)" dd dd
