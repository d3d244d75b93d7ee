# shellcheck shell=sh
# What the DOS tests share; sourced, with $dos_dir the folder of this
# file. DOSBox runs with tests/dos/dosbox.conf (bench/dos.sh too): as a 386
# (cputype=386), which has no instruction of a later processor, so that one
# of them in the program stops it with an exception; XMS, no EMS.

dosbox_conf=$dos_dir/dosbox.conf

# make_image PATH FIRST-FOUR-BYTES-HEX LENGTH: a file that starts with
# those bytes, its body random.
make_image() {
  : >"$1"
  for byte in $(echo "$2" | sed 's/\(..\)/\1 /g'); do
    # shellcheck disable=SC2059
    printf "\\$(printf %03o "0x$byte")" >>"$1"
  done
  head -c $(($3 - 4)) /dev/urandom >>"$1"
}

# write_run_bat PROGRAM REDIRECT FILE: a batch file that runs PROGRAM (a
# DOS path) with REDIRECT, leaves its status in D:\STATUS.TXT (0, 1, 130
# or "other") and its screen in D:\SCREEN.DAT (SCREEN.COM), and ends
# DOSBox.
write_run_bat() {
  printf '@echo off\r\n%s %s\r\nif errorlevel 131 goto other\r\nif errorlevel 130 goto s130\r\nif errorlevel 2 goto other\r\nif errorlevel 1 goto s1\r\necho 0> D:\\STATUS.TXT\r\ngoto end\r\n:s130\r\necho 130> D:\\STATUS.TXT\r\ngoto end\r\n:s1\r\necho 1> D:\\STATUS.TXT\r\ngoto end\r\n:other\r\necho other> D:\\STATUS.TXT\r\n:end\r\nD:\\SCREEN.COM\r\nexit\r\n' "$1" "$2" >"$3"
}

# screen_of SCREEN.DAT: the screen SCREEN.COM saved, as rows of 80
# characters with their trailing blanks cut.
screen_of() {
  od -An -v -tu1 -w2 "$1" | awk '{printf "%c", ($1 == 0 ? 32 : $1)} NR % 80 == 0 {print ""}' |
    sed 's/ *$//'
}
