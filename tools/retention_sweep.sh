#!/bin/sh
# Runs dramcheck with times without refresh from 100 ms to 10 s and prints
# the failing bits and words of each run. Without a board (the simulator's
# built-in board) the failures grow steeply with the time.
#
#   tools/retention_sweep.sh [path/to/dramcheck] [dramcheck options ...]
set -e
dramcheck=${1:-build/board/dramcheck/dramcheck}
[ $# -gt 0 ] && shift
for ms in 100 200 500 1000 2000 5000 10000; do
  "$dramcheck" -s -t "$ms" "$@" | head -n 1
done
