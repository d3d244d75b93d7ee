#!/bin/sh
# One end-to-end test of what can befall VORTTEST.EXE (VORTLING.EXE with
# the stop points of tests/dos/stop_point.cc) in headless DOSBox: Ctrl+C
# and Ctrl+Break before the start key and during a conversion, critical
# errors, read-only files, a full and a write-protected disk, names changed
# since the listing, and a reset or power cut at chosen points of a
# conversion. The points are events of the run: D:\STOP.TXT names them,
# and at a `hold` the program creates D:\HELD.TXT and waits for
# D:\GO.TXT, while the test kills DOSBox (a reset) or copies the disk
# image DOSBox has mounted (a power cut).
#
# The folder is C: (a folder of the host) or A: (a FAT floppy image, made
# with mtools); the program and the test's files are D:. The screen is
# read back by SCREEN.COM after the program ends. Everything is made in a
# folder of the build tree that the test removes when it ends, however it
# ends; DOSBox is killed when it takes longer than the limit.
#
# usage: dos_fault_test.sh CASE VORTTEST.EXE SCREEN.COM POSIX-PROGRAM SCRATCH-FOLDER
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
mkdir -p "$scratch/c" "$scratch/d" "$scratch/home"
dosbox_pid=""
# kill_dosbox: DOSBox killed where it stands, and the timeout that runs it.
kill_dosbox() {
  for child in $(pgrep -P "$dosbox_pid"); do kill -9 "$child" 2>/dev/null || true; done
  kill -9 "$dosbox_pid" 2>/dev/null || true
  wait "$dosbox_pid" 2>/dev/null || true
  dosbox_pid=""
}
cleanup() {
  [ -n "$dosbox_pid" ] && kill_dosbox
  [ -n "${KEEP:-}" ] || rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

fail() {
  echo "FAILED ($case_name): $*" >&2
  [ -f "$scratch/screen.txt" ] && cat "$scratch/screen.txt" >&2
  exit 1
}


# converted FILE: FILE with the bytes of each 16-bit half-word swapped, as
# the POSIX program converts it.
converted() {
  mkdir "$scratch/posix.$$"
  cp "$1" "$scratch/posix.$$/GAME.N64"
  (cd "$scratch/posix.$$" && printf '\r' | "$posix_program" >/dev/null 2>&1) || true
  cat "$scratch/posix.$$/GAME.N64"
  rm -rf "$scratch/posix.$$"
}

cp "$dos_program" "$scratch/d/VORTTEST.EXE"
cp "$screen_program" "$scratch/d/SCREEN.COM"

# start_run DRIVE INPUT MOUNT...: DOSBox in the background, the program
# run in DRIVE with its keys from INPUT (a DOS path, or empty for the
# keyboard) after the MOUNT commands, its status left in D:\STATUS.TXT
# and its screen in D:\SCREEN.DAT.
start_run() {
  drive=$1
  input=$2
  shift 2
  rm -f "$scratch/d/STATUS.TXT" "$scratch/d/SCREEN.DAT" "$scratch/d/HELD.TXT" "$scratch/d/GO.TXT"
  redirect=""
  [ -n "$input" ] && redirect="< $input"
  write_run_bat 'D:\VORTTEST.EXE' "$redirect" "$scratch/d/RUN.BAT"
  set -- "$@" -c "mount d \"$scratch/d\"" -c "$drive:" -c "D:\\RUN.BAT" -c "exit"
  (cd "$scratch" && HOME="$scratch/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    exec timeout --foreground -k 5 "$limit" dosbox -conf "$dosbox_conf" "$@" \
    >"$scratch/dosbox.log" 2>&1) &
  dosbox_pid=$!
}

# end_run: waits for DOSBox to end; the program's status in $status.
end_run() {
  rc=0
  wait "$dosbox_pid" || rc=$?
  dosbox_pid=""
  [ "$rc" -eq 0 ] || { cat "$scratch/dosbox.log" >&2; fail "DOSBox ended with status $rc (124: killed after ${limit} s)"; }
  grep -q "Illegal\|Exit to error" "$scratch/dosbox.log" && { cat "$scratch/dosbox.log" >&2; fail "DOSBox reported an error"; }
  status=$(tr -d '\r\n ' <"$scratch/d/STATUS.TXT")
  screen >"$scratch/screen.txt"
}

# wait_held: waits until the program stands at its hold point.
wait_held() {
  while [ ! -f "$scratch/d/HELD.TXT" ]; do
    kill -0 "$dosbox_pid" 2>/dev/null || { cat "$scratch/dosbox.log" >&2; fail "DOSBox ended before the hold point"; }
    sleep 0.05
  done
}

# reset: kills DOSBox where it stands, as a reset or a power cut would.
reset() { kill_dosbox; }

# The screen, as rows of 80 characters with their trailing blanks cut.
screen() { screen_of "$scratch/d/SCREEN.DAT"; }

shows() { grep -q -- "$1" "$scratch/screen.txt" || fail "the screen does not show: $1"; }

expect_status() { [ "$status" = "$1" ] || fail "exit status $status, not $1"; }

# The floppy image for the cases on a FAT disk: MTOOLS_SKIP_CHECK lets
# mtools take an image without a partition table.
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1
floppy=$scratch/fat.img
make_floppy() { mformat -i "$floppy" -f 1440 -C ::; }
on_floppy() { mcopy -o -i "$floppy" "$1" "::$2"; }
from_floppy() { mcopy -n -i "$floppy" "::$1" "$2"; }

# After the run: an image is wholly in one order, and logged once exactly
# when it was converted.
expect_whole() { # FILE ORIGINAL CONVERTED LOG
  if cmp -s "$1" "$3"; then
    [ "$(grep -c "^GAME.N64" "$4" 2>/dev/null)" = 1 ] || fail "GAME.N64 converted but not logged once"
  elif cmp -s "$1" "$2"; then
    ! grep -q "^GAME.N64" "$4" 2>/dev/null || fail "GAME.N64 logged but not converted"
  else
    fail "GAME.N64 is in neither order"
  fi
}

# 1 MiB; 512 KiB on a floppy image, which holds it with room to spare.
original=$scratch/original.n64
length=$((1024 * 1024))
case $case_name in power_cut_fat | conversion_fat | disk_full | read_only_*) length=$((512 * 1024)) ;; esac
make_image "$original" 40123780 "$length"
converted "$original" >"$scratch/converted.n64"
cmp -s "$original" "$scratch/converted.n64" && fail "the POSIX program did not convert the image"

case $case_name in
  # Before the start key Ctrl+C and Ctrl+Break are keys that quit: the run
  # changes nothing, as the POSIX program does for the key.
  ctrl_c_start | ctrl_break_start)
    key=ctrlc
    [ "$case_name" = ctrl_break_start ] && key=ctrlbreak
    cp "$original" "$scratch/c/GAME.N64"
    printf 'write STDOUT 1 %s\r\n' "$key" >"$scratch/d/STOP.TXT"
    start_run c "" -c "mount c \"$scratch/c\""
    end_run
    posix_status=0
    mkdir "$scratch/posix"
    cp "$original" "$scratch/posix/GAME.N64"
    (cd "$scratch/posix" && printf '\003' | "$posix_program" >/dev/null 2>&1) || posix_status=$?
    expect_status "$posix_status"
    shows "Quitting\.\.\."
    [ "$(ls "$scratch/c")" = GAME.N64 ] || fail "the run left files: $(ls "$scratch/c")"
    cmp -s "$scratch/c/GAME.N64" "$original" || fail "GAME.N64 changed"
    ;;

  # During a conversion the image is finished and logged first, its row
  # says so, and the run ends with SIGINT's status before the next image.
  ctrl_c_conversion | ctrl_break_conversion)
    key=ctrlc
    [ "$case_name" = ctrl_break_conversion ] && key=ctrlbreak
    cp "$original" "$scratch/c/GAME.N64"
    printf '\r' >"$scratch/d/KEYS.TXT"
    printf 'write GAME.N64 7 %s\r\n' "$key" >"$scratch/d/STOP.TXT"
    start_run c 'D:\KEYS.TXT' -c "mount c \"$scratch/c\""
    end_run
    expect_status 130
    shows "^GAME.N64        : Flipping ROM Back\.\.\. 100\.0% - Stopping after this ROM\.\.\.$"
    cmp -s "$scratch/c/GAME.N64" "$scratch/converted.n64" || fail "GAME.N64 is not converted"
    expect_whole "$scratch/c/GAME.N64" "$original" "$scratch/converted.n64" "$scratch/c/VORTLING.LOG"
    [ ! -f "$scratch/c/VORTLING.REC" ] || fail "the record is left"
    ;;

  # A critical error during the conversion (the handler answers Fail, with
  # the error's code): the image is put back, and the failure report names
  # the kind of the error.
  critical_write_protected | critical_not_ready | critical_read_fault)
    case $case_name in
      critical_write_protected) code=0 text='Permission denied while writing "GAME.N64"' ;;
      critical_not_ready) code=2 text='Disk not ready while writing "GAME.N64"' ;;
      critical_read_fault) code=11 text='Device I/O error while writing "GAME.N64"' ;;
    esac
    cp "$original" "$scratch/c/GAME.N64"
    printf '\rx' >"$scratch/d/KEYS.TXT"
    printf 'write GAME.N64 7 fail %s\r\n' "$code" >"$scratch/d/STOP.TXT"
    start_run c 'D:\KEYS.TXT' -c "mount c \"$scratch/c\""
    end_run
    [ ! -f "$scratch/d/NOFAIL.TXT" ] || fail "the critical-error handler did not answer Fail"
    expect_status 1
    shows "$text"
    shows '"GAME.N64" is left as it was'
    shows "Hit any key to return to system"
    cmp -s "$scratch/c/GAME.N64" "$original" || fail "GAME.N64 is not put back"
    [ ! -f "$scratch/c/VORTLING.REC" ] || fail "the record is left"
    ;;

  # The read-only attribute: an image with it is never written, and a
  # read-only log ends the run.
  read_only_image | read_only_log)
    make_floppy
    on_floppy "$original" GAME.N64
    if [ "$case_name" = read_only_image ]; then
      mattrib -i "$floppy" +r ::GAME.N64
      text='Permission denied while writing "GAME.N64"'
    else
      printf '' >"$scratch/empty"
      on_floppy "$scratch/empty" VORTLING.LOG
      mattrib -i "$floppy" +r ::VORTLING.LOG
      text='Permission denied while opening "vortling.log"'
    fi
    printf '\rx' >"$scratch/d/KEYS.TXT"
    : >"$scratch/d/STOP.TXT"
    start_run a 'D:\KEYS.TXT' -c "imgmount a \"$floppy\" -t floppy"
    end_run
    expect_status 1
    shows "$text"
    from_floppy GAME.N64 "$scratch/after.n64"
    cmp -s "$scratch/after.n64" "$original" || fail "GAME.N64 changed"
    ;;

  # A full disk: the record cannot grow, and the run ends with nothing
  # lost (a small FAT image, filled).
  disk_full)
    make_floppy
    on_floppy "$original" GAME.N64
    free=$(mdir -i "$floppy" :: | awk '/bytes free/ {gsub(/ /, "", $0); sub(/bytesfree/, "", $0); print}')
    head -c $((free - 4096)) /dev/zero >"$scratch/filler"
    on_floppy "$scratch/filler" FILLER.BIN
    printf '\rx' >"$scratch/d/KEYS.TXT"
    : >"$scratch/d/STOP.TXT"
    start_run a 'D:\KEYS.TXT' -c "imgmount a \"$floppy\" -t floppy"
    end_run
    expect_status 1
    shows "Disk full"
    from_floppy GAME.N64 "$scratch/after.n64"
    from_floppy VORTLING.LOG "$scratch/after.log" 2>/dev/null || : >"$scratch/after.log"
    expect_whole "$scratch/after.n64" "$original" "$scratch/converted.n64" "$scratch/after.log"
    ;;

  # A disk that takes no write (a folder mounted as a CD-ROM drive; DOSBox
  # fails its writes with an error code of its own, where a write-protected
  # disk of DOS meets the critical error above): the run ends at the log,
  # before anything is written.
  write_protected)
    cp "$original" "$scratch/c/GAME.N64"
    printf '\rx' >"$scratch/d/KEYS.TXT"
    : >"$scratch/d/STOP.TXT"
    start_run c 'D:\KEYS.TXT' -c "mount c \"$scratch/c\" -t cdrom"
    end_run
    expect_status 1
    shows 'while opening "vortling.log"'
    shows "Hit any key to return to system"
    [ "$(ls "$scratch/c")" = GAME.N64 ] || fail "files were written: $(ls "$scratch/c")"
    cmp -s "$scratch/c/GAME.N64" "$original" || fail "GAME.N64 changed"
    ;;

  # A name removed, and one renamed, after the listing: each is created
  # empty and reported, as on the other builds; the new name is not looked at.
  name_changed)
    cp "$original" "$scratch/c/GAME.N64"
    printf 'removed\r\n' >"$scratch/c/B.TXT"
    printf 'renamed\r\n' >"$scratch/c/C.TXT"
    printf '\r' >"$scratch/d/KEYS.TXT"
    printf 'close OUT.DAT 1 remove B.TXT\r\nclose OUT.DAT 1 rename C.TXT D.TXT\r\n' >"$scratch/d/STOP.TXT"
    start_run c 'D:\KEYS.TXT' -c "mount c \"$scratch/c\""
    end_run
    expect_status 0
    shows "^B.TXT           : Skipped (doesn't appear to be a N64 ROM)$"
    shows "^C.TXT           : Skipped (doesn't appear to be a N64 ROM)$"
    [ -f "$scratch/c/B.TXT" ] && [ ! -s "$scratch/c/B.TXT" ] || fail "B.TXT is not there empty"
    [ -f "$scratch/c/C.TXT" ] && [ ! -s "$scratch/c/C.TXT" ] || fail "C.TXT is not there empty"
    [ "$(cat "$scratch/c/D.TXT")" = "$(printf 'renamed\r')" ] || fail "D.TXT changed"
    cmp -s "$scratch/c/GAME.N64" "$scratch/converted.n64" || fail "GAME.N64 is not converted"
    ;;

  # A reset at each chosen point of a conversion, then a second run: the
  # image is wholly in one order, logged once.
  reset_record_begun | reset_mid_image | reset_image_written | reset_logged)
    case $case_name in
      reset_record_begun) point='write VORTLING.REC 1' ;;
      reset_mid_image) point='write GAME.N64 9' ;;
      reset_image_written) point='write GAME.N64 19' ;;
      reset_logged) point='write VORTLING.LOG 1' ;;
    esac
    cp "$original" "$scratch/c/GAME.N64"
    printf '\r' >"$scratch/d/KEYS.TXT"
    printf '%s hold\r\n' "$point" >"$scratch/d/STOP.TXT"
    start_run c 'D:\KEYS.TXT' -c "mount c \"$scratch/c\""
    wait_held
    reset
    cmp -s "$scratch/c/GAME.N64" "$original" && [ "$case_name" = reset_mid_image ] &&
      fail "the reset came before the image was written"
    : >"$scratch/d/STOP.TXT"
    start_run c 'D:\KEYS.TXT' -c "mount c \"$scratch/c\""
    end_run
    expect_status 0
    shows "^Completed\.\.\.$"
    cmp -s "$scratch/c/GAME.N64" "$scratch/converted.n64" || fail "GAME.N64 is not converted"
    expect_whole "$scratch/c/GAME.N64" "$original" "$scratch/converted.n64" "$scratch/c/VORTLING.LOG"
    [ ! -f "$scratch/c/VORTLING.REC" ] || fail "the record is left"
    ;;

  # A whole run on a FAT disk, which DOSBox's own driver serves: every
  # image, the last chunk of a long one and the only chunk of a short one
  # among them, is converted byte for byte.
  conversion_fat)
    make_floppy
    on_floppy "$original" GAME.N64
    make_image "$scratch/short.n64" 40123780 $((64 * 1024))
    converted "$scratch/short.n64" >"$scratch/short.converted"
    on_floppy "$scratch/short.n64" SHORT.N64
    printf '\r' >"$scratch/d/KEYS.TXT"
    : >"$scratch/d/STOP.TXT"
    start_run a 'D:\KEYS.TXT' -c "imgmount a \"$floppy\" -t floppy"
    end_run
    expect_status 0
    from_floppy GAME.N64 "$scratch/after.n64"
    from_floppy SHORT.N64 "$scratch/short.after"
    cmp "$scratch/after.n64" "$scratch/converted.n64" >&2 || fail "GAME.N64 is not converted byte for byte"
    cmp "$scratch/short.after" "$scratch/short.converted" >&2 || fail "SHORT.N64 is not converted byte for byte"
    ;;

  # A power cut on a FAT disk: the image file DOSBox has mounted is copied
  # while the program is held mid-conversion, and the next run works on
  # the copy.
  power_cut_fat)
    make_floppy
    on_floppy "$original" GAME.N64
    printf '\r' >"$scratch/d/KEYS.TXT"
    printf 'write GAME.N64 5 hold\r\n' >"$scratch/d/STOP.TXT"
    start_run a 'D:\KEYS.TXT' -c "imgmount a \"$floppy\" -t floppy"
    wait_held
    cp "$floppy" "$scratch/cut.img"
    reset
    mv "$scratch/cut.img" "$floppy"
    from_floppy GAME.N64 "$scratch/cut.n64"
    cmp -s "$scratch/cut.n64" "$original" && fail "the copy was taken before the image was written"
    : >"$scratch/d/STOP.TXT"
    start_run a 'D:\KEYS.TXT' -c "imgmount a \"$floppy\" -t floppy"
    end_run
    expect_status 0
    shows "finished after a crash"
    from_floppy GAME.N64 "$scratch/after.n64"
    from_floppy VORTLING.LOG "$scratch/after.log"
    expect_whole "$scratch/after.n64" "$original" "$scratch/converted.n64" "$scratch/after.log"
    cmp -s "$scratch/after.n64" "$scratch/converted.n64" || fail "GAME.N64 is not converted"
    mdir -i "$floppy" ::VORTLING.REC >/dev/null 2>&1 && fail "the record is left"
    ;;
  *) fail "no such case" ;;
esac
echo "passed ($case_name)"
