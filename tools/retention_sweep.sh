#!/bin/sh
# Retention sweep: runs dramcheck -s once for each time without refresh
# (default 100 ms to 30 minutes), prints the first line of each run, and
# draws the failing bits and failing words against the time, with
# logarithmic axes: one line for the whole DRAM and one per chip.
#
#   tools/retention_sweep.sh [-o NAME] [-times "MS ..."] [path/to/dramcheck] [dramcheck options ...]
#
# Writes NAME.dat (the table: ms, bits, words, then the bits of chips 0 to
# 31), NAME.svg and NAME.png (default NAME: retention, in the current
# folder). The dramcheck options (-dev NAME, -c N, ...) are passed on, so the
# same command measures a real board. The picture in the README is made by
#   tools/retention_sweep.sh -o doc/retention
#
# The script reads only dramcheck's statistics: the first line for the
# totals, and each chip's "total erreurs dwords", which is the sum of the
# chip's row counters and so counts the chip's failing bits. dramcheck
# reports failing words only for the whole DRAM, so there is no per-chip
# line for words.
set -e
name=retention
times="100 200 500 1000 2000 5000 10000 20000 60000 120000 300000 600000 1200000 1800000"
while [ $# -gt 0 ]; do
  case "$1" in
    -o) [ $# -ge 2 ] || { echo "retention_sweep.sh: -o needs a name" >&2; exit 1; }
        name=$2; shift 2 ;;
    -times) [ $# -ge 2 ] || { echo "retention_sweep.sh: -times needs a list" >&2; exit 1; }
        times=$2; shift 2 ;;
    *) break ;;
  esac
done
dramcheck=build/board/dramcheck/dramcheck
case "$1" in
  ""|-*) ;;
  *) dramcheck=$1; shift ;;
esac

out=$(mktemp)
trap 'rm -f "$out"' EXIT
echo "# ms bits words chip0 ... chip31 (failing bits per chip)" >"$name.dat"
for ms in $times; do
  "$dramcheck" -s -t "$ms" "$@" >"$out" || { cat "$out" >&2; exit 1; }
  head -n 1 "$out"
  awk '
    /^temps : / { ms = $3 + 0; bits = $8 + 0; words = $13 + 0 }
    /^chip [0-9]+:$/ { chip = $2 + 0 }
    /^  total erreurs dwords : / { chipbits[chip] = $5 + 0; chips++ }
    END {
      if (ms == "" || chips != 32) { print "retention_sweep.sh: no statistics from dramcheck" > "/dev/stderr"; exit 1 }
      line = ms " " bits " " words
      for (c = 0; c < 32; c++) line = line " " chipbits[c]
      print line
    }' "$out" >>"$name.dat"
done

# A count of 0 has no place on a logarithmic axis: it is left out (1/0).
gnuplot <<END
set terminal svg size 800,560 dynamic font "sans,12"
set output "$name.svg"
set xlabel "time without refresh"
set ylabel "failing bits, failing words"
set logscale xy
set xrange [0.07:2500]
set format y "10^{%T}"
set xtics ("100 ms" 0.1, "1 s" 1, "10 s" 10, "1 min" 60, "10 min" 600, "30 min" 1800)
set grid
set key top left
set title "DRAM retention"
nz(v) = v > 0 ? v : 1/0
plot for [c = 0:31] "$name.dat" using (\$1 / 1000):(nz(column(4 + c))) \
       with lines lw 1 lc rgb "#b0b0b0" title (c == 0 ? "bits, each chip" : ""), \
     "$name.dat" using (\$1 / 1000):(nz(\$2)) with linespoints lw 2 pt 7 lc rgb "#c00000" title "bits, whole DRAM", \
     "$name.dat" using (\$1 / 1000):(nz(\$3)) with linespoints lw 2 pt 5 lc rgb "#0040c0" title "words, whole DRAM"
set terminal pngcairo size 800,560 font "sans,11"
set output "$name.png"
replot
END
