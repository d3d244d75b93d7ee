#!/bin/sh
# The DOS program's speed in DOSBox: the conversion of one image as a ratio
# to a plain copy of the same file (COPY /B) in the same DOSBox, each
# timed on the host over RUNS runs of DOSBox, less the time of DOSBox
# starting and ending with nothing to do; and the memory the program takes.
#
# usage: bench/dos.sh [MIB [RUNS]]     (8 MiB, 5 runs)
# Needs build/dos/VORTLING.EXE (scripts/test-dos) and DOSBox.
set -eu
cd "$(dirname "$0")/.."
mib=${1:-8}
runs=${2:-5}
exe=$(pwd)/build/dos/VORTLING.EXE
[ -f "$exe" ] || { echo "no $exe: run scripts/test-dos first" >&2; exit 1; }
work=$(mktemp -d "$(pwd)/build/dos-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c" "$work/d" "$work/home"
cp "$exe" "$work/d/VORTLING.EXE"
printf '\r' >"$work/d/KEYS.TXT"
image() {
  rm -f "$work/c/"*
  printf '\100\022\067\200' >"$work/c/GAME.N64"
  head -c $((mib * 1024 * 1024 - 4)) /dev/urandom >>"$work/c/GAME.N64"
}
# seconds COMMAND: the wall-clock seconds of one DOSBox run of COMMAND in C:.
seconds() {
  start=$(date +%s.%N)
  (cd "$work" && HOME="$work/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout 120 dosbox -conf "$(pwd)/tests/dos/dosbox.conf" -c "mount c \"$work/c\"" -c "mount d \"$work/d\"" \
    -c "c:" -c "$1" -c "exit" >/dev/null 2>&1)
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
empty=$(for _ in $(seq "$runs"); do seconds "rem"; done | median)
# DOSBox copies at the host's speed: ten copies in one run, the time of
# one taken as a tenth of theirs.
printf '@echo off\r\n' >"$work/d/COPY.BAT"
for n in 0 1 2 3 4 5 6 7 8 9; do printf 'copy /b GAME.N64 COPY%s.N64 > nul\r\n' "$n" >>"$work/d/COPY.BAT"; done
printf 'exit\r\n' >>"$work/d/COPY.BAT"
copies=$(for _ in $(seq "$runs"); do image; seconds "D:\\COPY.BAT"; done | median)
copy=$(echo "scale=3; $empty + ($copies - $empty) / 10" | bc)
convert=$(for _ in $(seq "$runs"); do image; seconds "D:\\VORTLING.EXE < D:\\KEYS.TXT > nul"; done | median)
echo "image: $mib MiB; median of $runs runs each (DOSBox core=normal cputype=386 cycles=max)"
echo "DOSBox alone:  $empty s"
echo "COPY /B:       $copy s (ten: $copies s)"
echo "conversion:    $convert s"
echo "ratio (each less DOSBox alone): $(echo "scale=2; ($convert - $empty) / ($copy - $empty)" | bc)"
# Conventional memory: the file as DOS loads it (the MZ header's pages,
# less its 32-byte header) and the transfer buffer (the header's minimum
# paragraphs); extended memory: what the stub takes at least.
pages=$(od -An -tu2 -j4 -N2 "$exe" | tr -d ' ')
last=$(od -An -tu2 -j2 -N2 "$exe" | tr -d ' ')
minimum=$(od -An -tu2 -j10 -N2 "$exe" | tr -d ' ')
load=$(( (pages - 1) * 512 + (last == 0 ? 512 : last) - 32 ))
echo "conventional memory: $(( (load + minimum * 16 + 256 + 1023) / 1024 )) KiB (load image $load bytes, transfer buffer $((minimum * 16)) bytes, PSP 256)"
echo "extended memory: the largest free XMS block, at least 4096 KiB (heap and a 256 KiB stack)"
