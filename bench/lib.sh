# Helpers shared by the comparison scripts (sourced, not run).
#
# Every comparison is made in pairs: each round runs every command once, in
# an order that turns by one place from round to round, each run preceded by
# the same untimed restore of its files in place. A command's figure is the
# median over the rounds of its time divided by the reference command's in
# the same round, with the smallest and largest such ratio.

bench_dir=$(realpath "$(dirname "$0")")

# The preamble of every comparison: a work folder in $work, removed when the
# script exits, the launcher and the limit program built into it (unless
# $1 is "without tools"), and in $work/enter the Enter key a run reads.
start_work() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  [ "${1:-}" = "without tools" ] || build_tools
  printf '\n' >"$work/enter"
}

# The program measured ($1, build/release/vortling when not given) in
# $program, and in $earlier the build EARLIER names, measured in the same
# rounds (empty when EARLIER is unset).
programs() {
  program=$(realpath "${1:-build/release/vortling}")
  earlier=${EARLIER:+$(realpath "$EARLIER")}
}

# Builds the launcher and the limit program into $work (set by the caller).
build_tools() {
  cc -O2 -o "$work/launch" "$bench_dir/launch.c"
  cc -O2 -o "$work/rewrite_limit" "$bench_dir/rewrite_limit.c"
}

# Prints the microseconds a command takes, and the microseconds of processor
# time it took: launch's arguments (see launch.c).
timed() { "$work/launch" "$@"; }

# Writes to $1 an image of $2 MiB in the swapped order, random after its
# first four bytes.
swapped_image() {
  { printf '\100\022\067\200'; head -c $(($2 * 1048576 - 4)) /dev/urandom; } >"$1"
}

# The good order of image $1, made with other tools than the program's:
# objcopy reverses the four bytes of every group and dd swaps them back in
# pairs, which exchanges the group's two 16-bit halves.
good_order() {
  objcopy -I binary -O binary --reverse-bytes=4 "$1" "$2.reversed"
  dd if="$2.reversed" of="$2" conv=swab status=none
  rm -f "$2.reversed"
}

# Puts the content of $1 back into the existing file $2, in place (the same
# blocks, no new file), and flushes $2 alone to the disk.
restore() {
  dd if="$1" of="$2" bs=1M conv=notrunc,fsync status=none
}

# Drops file $1 from the page cache, and fails unless none of it is left.
evict() {
  dd if="$1" iflag=nocache count=0 status=none
  resident=$(fincore --bytes --noheadings --output RES "$1" | tr -d " ")
  if [ "$resident" != 0 ]; then
    echo "could not evict $1 from the page cache ($resident bytes stay)" >&2
    exit 1
  fi
}

# Fails unless files $1 and $2 hold the same bytes.
same() {
  cmp -s "$1" "$2" || { echo "$1 differs from $2" >&2; exit 1; }
}

# rounds N CMD...: N rounds of the commands named. The caller defines
# prepare (the untimed restore, the same before every run) and, for each
# name C, run_C (prints the microseconds of one timed run and its processor
# time, see timed) and
# check_C (compares what the run left, byte for byte). Times go to
# $work/C.times, one a round.
rounds() {
  # sh has no local variables: these names are the loop's alone.
  rounds_total=$1
  shift
  for rounds_name in "$@"; do : >"$work/$rounds_name.times"; done
  rounds_done=0
  while [ "$rounds_done" -lt "$rounds_total" ]; do
    rounds_place=0
    while [ "$rounds_place" -lt $# ]; do
      # The command at this place of this round's order.
      rounds_index=$(((rounds_done + rounds_place) % $# + 1))
      eval "rounds_name=\${$rounds_index}"
      prepare
      "run_$rounds_name" >>"$work/$rounds_name.times"
      "check_$rounds_name"
      rounds_place=$((rounds_place + 1))
    done
    rounds_done=$((rounds_done + 1))
  done
}

# figure LABEL C REF: one line: LABEL, the median time of C, the median of
# C's times divided round by round by REF's, the range of those ratios, and
# the median processor time of C.
figure() {
  paste "$work/$2.times" "$work/$3.times" | awk -v label="$1" '
    { t[NR] = $1; r[NR] = $1 / $3; c[NR] = $2 }
    function median(v, n,    i, j, x) {
      for (i = 2; i <= n; ++i) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; --j) v[j + 1] = v[j]; v[j + 1] = x }
      return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    END {
      n = NR
      tm = median(t, n); rm = median(r, n); cm = median(c, n)
      printf "%-46s %9d us  %5.2f  (%.2f to %.2f)  cpu %9d us\n", label, tm, rm, r[1], r[n], cm
    }'
}

# Builds the program, optimised, in $1 with the compiler flags $2 (the
# scripts that measure a build setting make one build for each value).
build_variant() {
  cmake -S "$bench_dir/.." -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVORTLING_BUILD_TESTS=OFF "-DCMAKE_CXX_FLAGS=$2" >/dev/null
  cmake --build "$1" --target vortling >/dev/null
}

# A folder of $1 swapped images of $2 MiB each: their names in
# $work/names, each image's master in $work/master/, its good order in
# $work/expected/, and a copy to run on in $work/run/.
image_folder() {
  mkdir -p "$work/master" "$work/expected" "$work/run"
  folder_index=0
  while [ "$folder_index" -lt "$1" ]; do
    echo "image$folder_index.n64"
    folder_index=$((folder_index + 1))
  done >"$work/names"
  while read -r folder_name; do
    swapped_image "$work/master/$folder_name" "$2"
    good_order "$work/master/$folder_name" "$work/expected/$folder_name"
    cp "$work/master/$folder_name" "$work/run/$folder_name"
  done <"$work/names"
}

# Restores every image of the folder in place; with "cold", drops each from
# the page cache too.
restore_folder() {
  while read -r folder_name; do
    restore "$work/master/$folder_name" "$work/run/$folder_name"
    if [ "${1:-warm}" = cold ]; then evict "$work/run/$folder_name"; fi
  done <"$work/names"
}

# Fails unless every image of the folder holds what its copy in $work/$1/
# holds (master or expected).
folder_same() {
  while read -r folder_name; do
    same "$work/run/$folder_name" "$work/$1/$folder_name"
  done <"$work/names"
}
