# Helpers shared by the comparison scripts (sourced, not run).

now() { date +%s%N; }

# Microseconds since `$1` (a value of now).
since() { echo $((($(now) - $1) / 1000)); }

# The median of the numbers in file $1, one a line.
median() {
  sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Prints "label: median us, ratio to the median in file $3".
ratio() {
  awk -v label="$1" -v a="$(median "$2")" -v b="$(median "$3")" \
    'BEGIN { printf "%-44s %9d us  %.2f\n", label, a, a / b }'
}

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

# Drops file $1 from the page cache, and fails unless none of it is left.
evict() {
  dd if="$1" iflag=nocache count=0 status=none
  resident=$(fincore --bytes --noheadings --output RES "$1" | tr -d " ")
  if [ "$resident" != 0 ]; then
    echo "could not evict $1 from the page cache ($resident bytes stay)" >&2
    exit 1
  fi
}
