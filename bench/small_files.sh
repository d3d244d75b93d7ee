#!/bin/sh
# A folder of many small files (none an image): a whole vortling run over
# it, and the limit program opening each and reading its first bytes,
# against head -q -c4 reading the first bytes of each, in pairs (see
# lib.sh). head gets the names as its arguments, with no shell in between.
#
# usage: bench/small_files.sh [path/to/vortling] [files] [rounds]
set -eu
. "$(dirname "$0")/lib.sh"

programs "${1:-}"
files=${2:-10000}
count=${3:-21}

start_work
mkdir "$work/run"
i=0
while [ "$i" -lt "$files" ]; do
  echo "note $i.txt"
  i=$((i + 1))
done >"$work/names"
while read -r name; do printf 'small file %s\n' "$name" >"$work/run/$name"; done <"$work/names"
: >"$work/run/vortling.log"
sums() { (cd "$work/run" && tr '\n' '\0' <"$work/names" | xargs -0 cat | md5sum); }
before=$(sums)

# What a run prints, once, untimed: one report line for every file.
(cd "$work/run" && "$program" <"$work/enter" >"$work/transcript")
if [ "$(grep -c ": Skipped (doesn't appear to be a N64 ROM)" "$work/transcript")" != "$files" ] ||
  ! grep -q '^Completed\.\.\.$' "$work/transcript"; then
  echo "the run did not report every file" >&2
  exit 1
fi

prepare() { : >"$work/run/vortling.log"; }

run_vortling() { timed -C "$work/run" -i "$work/enter" -- "$program"; }
run_earlier() { timed -C "$work/run" -i "$work/enter" -- "$earlier"; }
run_limit() { timed -C "$work/run" -n "$work/names" -- "$work/rewrite_limit"; }
run_head() { timed -C "$work/run" -n "$work/names" -- head -q -c4 --; }

check_earlier() { check_vortling; }
check_vortling() {
  if [ -s "$work/run/vortling.log" ] || [ -e "$work/run/out.dat" ]; then
    echo "the run left a log line or its listing" >&2
    exit 1
  fi
}
check_limit() { :; }
check_head() { :; }

rounds "$count" vortling limit head ${earlier:+earlier}
[ "$(sums)" = "$before" ] || { echo "a small file changed" >&2; exit 1; }

echo "folder: $files small files, $count rounds; median us, median ratio to head (range)"
figure "vortling run over the folder" vortling head
[ -z "$earlier" ] || figure "the earlier build, the same way" earlier head
figure "open, read 4 bytes, close each (rewrite_limit)" limit head
figure "head -q -c4 with the names as arguments" head head
