#!/bin/sh
# One end-to-end test of VORTLING.EXE in headless DOSBox: the folder made
# for the case is mounted as C: (the current directory), the program and
# the test's tools as D:; keys come from D:\KEYS.TXT and the transcript
# goes to D:\OUT.TXT, or, for a case that looks at the screen, the screen
# is read back from B800:0000 by SCREEN.COM after the program ends. The
# same folder is run through the POSIX program too, and every file the two
# runs leave, and their transcripts, are compared byte for byte (the
# transcripts without their CRs: DOS ends lines with CR LF).
#
# DOSBox runs with tests/dos/dosbox.conf, as a 386 (tests/dos/common.sh).
#
# Everything is made in a folder of the build tree that the test removes
# when it ends, however it ends; DOSBox is killed when it takes longer
# than the limit, and what it left is shown.
#
# usage: dos_test.sh CASE VORTLING.EXE SCREEN.COM POSIX-PROGRAM SCRATCH-FOLDER
set -eu
dos_dir=$(cd "$(dirname "$0")" && pwd)
. "$dos_dir/common.sh"
case_name=$1
dos_program=$2
screen_program=$3
posix_program=$4
scratch=$5/$case_name.$$
limit=120

rm -rf "$scratch"
mkdir -p "$scratch/c" "$scratch/d" "$scratch/posix" "$scratch/home"
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM HUP

fail() {
  echo "FAILED ($case_name): $*" >&2
  exit 1
}

# The folder of each case: names in upper case, as DOS shows them.
case $case_name in
  conversion | screen_rows)
    make_image "$scratch/c/GAME.N64" 40123780 $((1024 * 1024))
    make_image "$scratch/c/SMALL.V64" 40123780 3072
    make_image "$scratch/c/GOOD.Z64" 37804012 65536
    make_image "$scratch/c/ODD.N64" 40123780 1500
    printf 'not an image\r\n' >"$scratch/c/README.TXT"
    printf 'ab' >"$scratch/c/TINY.BIN"
    : >"$scratch/c/EMPTY.DAT"
    mkdir "$scratch/c/SUBDIR"
    # Three segments, whose hashes DOS, which has no threads, takes and
    # records between the rewrites of the segments.
    if [ "$case_name" = conversion ]; then make_image "$scratch/c/BIG.N64" 40123780 $((40 * 1024 * 1024)); fi
    printf '\r' >"$scratch/d/KEYS.TXT"
    ;;
  start_screen_quit)
    make_image "$scratch/c/GAME.N64" 40123780 4096
    printf 'q' >"$scratch/d/KEYS.TXT"
    ;;
  *) fail "no such case" ;;
esac
cp -R "$scratch/c/." "$scratch/posix/"
cp "$dos_program" "$scratch/d/VORTLING.EXE"
cp "$screen_program" "$scratch/d/SCREEN.COM"

# The transcript cases redirect the output; the screen cases leave it on
# the screen and read the screen back.
case $case_name in
  conversion) redirect='> D:\OUT.TXT' ;;
  *) redirect='' ;;
esac
write_run_bat 'D:\VORTLING.EXE < D:\KEYS.TXT' "$redirect" "$scratch/d/RUN.BAT"

# DOSBox writes its own settings into the home: the scratch folder's.
status=0
(cd "$scratch" && HOME="$scratch/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  timeout -k 5 "$limit" dosbox -conf "$dosbox_conf" \
  -c "mount c \"$scratch/c\"" -c "mount d \"$scratch/d\"" -c "c:" -c "D:\\RUN.BAT" -c "exit" \
  >"$scratch/dosbox.log" 2>&1) || status=$?
if [ "$status" -ne 0 ]; then
  cat "$scratch/dosbox.log" >&2
  [ -f "$scratch/d/OUT.TXT" ] && cat "$scratch/d/OUT.TXT" >&2
  fail "DOSBox ended with status $status (124: killed after ${limit} s)"
fi
if grep -q "Illegal\|Exit to error" "$scratch/dosbox.log"; then
  cat "$scratch/dosbox.log" >&2
  fail "DOSBox reported an error"
fi
dos_status=$(tr -d '\r\n ' <"$scratch/d/STATUS.TXT")

posix_status=0
(cd "$scratch/posix" && "$posix_program" <"$scratch/d/KEYS.TXT" >"$scratch/posix.out" 2>&1) ||
  posix_status=$?
[ "$dos_status" = "$posix_status" ] || fail "exit status $dos_status under DOS, $posix_status on POSIX"

# Every file both runs left, by name without regard to case: DOS names
# its own files in upper case on the host.
listing() { (cd "$1" && find . -mindepth 1 | tr 'a-z' 'A-Z' | sort); }
listing "$scratch/c" >"$scratch/dos.files"
listing "$scratch/posix" >"$scratch/posix.files"
diff "$scratch/dos.files" "$scratch/posix.files" >&2 || fail "the runs left other files"
for upper in $(cat "$scratch/dos.files"); do
  dos_file=$(cd "$scratch/c" && find . -mindepth 1 -iname "$(basename "$upper")")
  posix_file=$(cd "$scratch/posix" && find . -mindepth 1 -iname "$(basename "$upper")")
  [ -d "$scratch/c/$dos_file" ] && continue
  cmp "$scratch/c/$dos_file" "$scratch/posix/$posix_file" >&2 || fail "$upper differs"
done


case $case_name in
  conversion)
    tr -d '\r' <"$scratch/d/OUT.TXT" >"$scratch/dos.out"
    diff "$scratch/dos.out" "$scratch/posix.out" >&2 || fail "the transcripts differ"
    grep -q "^Completed\.\.\.$" "$scratch/dos.out" || fail "no Completed..."
    ;;
  screen_rows)
    screen_of "$scratch/d/SCREEN.DAT" >"$scratch/screen.txt"
    # One row per image, each rewritten in place: the last percentage
    # stands where the report line began, its message in column 17.
    [ "$(grep -c '^GAME.N64 ' "$scratch/screen.txt")" = 1 ] || { cat "$scratch/screen.txt" >&2; fail "GAME.N64's row is not rewritten in place"; }
    grep -q '^GAME.N64        : Flipping ROM Back\.\.\. 100\.0%$' "$scratch/screen.txt" ||
      { cat "$scratch/screen.txt" >&2; fail "no finished row for GAME.N64"; }
    grep -q '^ODD.N64         : Skipped (doesn'"'"'t appear to be a N64 ROM)$' "$scratch/screen.txt" ||
      { cat "$scratch/screen.txt" >&2; fail "no report line for ODD.N64"; }
    grep -q '^Completed\.\.\.$' "$scratch/screen.txt" || { cat "$scratch/screen.txt" >&2; fail "no Completed..."; }
    ;;
  start_screen_quit)
    screen_of "$scratch/d/SCREEN.DAT" >"$scratch/screen.txt"
    # The start screen alone, from the first row of a cleared screen.
    head -n 1 "$scratch/screen.txt" | grep -q 'VORTLING - v' || { cat "$scratch/screen.txt" >&2; fail "the start screen is not on the first row"; }
    grep -q 'Hit <ENTER> to start, or any other key to quit\.\.\.' "$scratch/screen.txt" ||
      { cat "$scratch/screen.txt" >&2; fail "no prompt"; }
    grep -q 'GAME.N64\|Completed' "$scratch/screen.txt" && { cat "$scratch/screen.txt" >&2; fail "the run went on"; }
    ;;
esac
echo "passed ($case_name)"
