#!/bin/sh
# Every comparison the figures in bench/README.md come from, in one run:
# one image against the dd limit (64 MiB, 256 MiB and 1 GiB in the page
# cache, 256 MiB dropped from it), a folder of 200 images of 8 MiB against a
# loop of the dd limit, 10,000 and 100,000 small files against head, and the
# peak memory. Each shows the rewrite without a record (rewrite_limit.c)
# beside the program, and, when a second program is given, that build
# measured in the same rounds; every row gives its median processor time
# too. The machine's load is shown before and after.
#
# usage: bench/report.sh [path/to/vortling] [path/to/an/earlier/vortling]
set -eu
bench=$(dirname "$0")
program=${1:-build/release/vortling}
if [ $# -ge 2 ]; then export EARLIER="$2"; fi

echo "$(date -u '+%Y-%m-%d %H:%M') UTC, $(nproc) cores, $(uptime | sed 's/.*load/load/')"
"$bench/compare_dd.sh" "$program" 64 31 warm
"$bench/compare_dd.sh" "$program" 256 21 warm
"$bench/compare_dd.sh" "$program" 256 21 cold
"$bench/compare_dd.sh" "$program" 1024 9 warm
"$bench/collection.sh" "$program" 200 8 9
"$bench/small_files.sh" "$program" 10000 21
"$bench/small_files.sh" "$program" 100000 7
"$bench/memory.sh" "$program"
echo "at the end, $(uptime | sed 's/.*load/load/')"
