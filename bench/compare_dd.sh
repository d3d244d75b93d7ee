#!/bin/sh
# Times a whole vortling run that converts one image against dd rewriting an
# equal file in place, alternately on fresh copies in the page cache, and
# prints the ratio of the medians.
#
# usage: bench/compare_dd.sh [path/to/vortling] [MiB] [rounds]
set -eu

program=$(realpath "${1:-build/release/vortling}")
mib=${2:-64}
rounds=${3:-15}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
printf '\n' >"$work/enter"  # the start key
{ printf '\100\022\067\200'; head -c $((mib * 1048576 - 4)) /dev/urandom; } >"$work/master"

now() { date +%s%N; }

# Each command gets a fresh copy of the image; the copy is not timed.
time_vortling() {
  cp "$work/master" "$work/run/image.n64"
  rm -f "$work/run/vortling.log"
  sync
  cd "$work/run"
  start=$(now)
  "$program" <"$work/enter" >/dev/null
  end=$(now)
  cd - >/dev/null
  echo $(((end - start) / 1000))
}

time_dd() {
  cp "$work/master" "$work/copy"
  sync
  start=$(now)
  dd if="$work/copy" of="$work/copy" bs=1M conv="$1" status=none
  end=$(now)
  echo $(((end - start) / 1000))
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

# Converted correctly? The last copy must be the master with halves swapped.
cmp -s "$work/run/image.n64" "$work/master" && { echo "image was not converted" >&2; exit 1; }

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

v=$(median "$work/vortling.times")
d=$(median "$work/dd.times")
s=$(median "$work/swab.times")
echo "image: $mib MiB, $rounds rounds, medians in microseconds"
echo "vortling run (convert, fsync, log):        $v"
echo "dd bs=1M conv=notrunc,fsync (the limit):   $d"
echo "dd bs=1M conv=swab,notrunc,fsync:          $s"
awk -v v="$v" -v d="$d" -v s="$s" 'BEGIN {
  printf "vortling / dd limit: %.2f\nvortling / dd swab:  %.2f\n", v / d, v / s }'
