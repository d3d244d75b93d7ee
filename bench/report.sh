#!/bin/sh
# Every comparison the figures in bench/README.md come from, in one run:
# one image against the dd limit (64 and 256 MiB in the page cache, 256 MiB
# dropped from it), a folder of 200 images of 8 MiB against a loop of the dd
# limit, 10,000 small files against head, and the peak memory.
#
# usage: bench/report.sh [path/to/vortling]
set -eu
bench=$(dirname "$0")
program=${1:-build/release/vortling}

echo "$(date -u '+%Y-%m-%d %H:%M') UTC, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
"$bench/compare_dd.sh" "$program" 64 31 warm
"$bench/compare_dd.sh" "$program" 256 21 warm
"$bench/compare_dd.sh" "$program" 256 21 cold
"$bench/collection.sh" "$program" 200 8 9
"$bench/small_files.sh" "$program" 10000 21
"$bench/memory.sh" "$program"
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
