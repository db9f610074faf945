#!/bin/sh
# Retention sweep, installed as retention_sweep (its manual page is
# man/retention_sweep.1): runs dramcheck -s once for each time without refresh
# (default 100 ms to 30 minutes), prints the first line of each run, and
# draws the failing bits and failing words against the time, with
# logarithmic axes: one line for the whole DRAM and one per chip.
#
# Writes NAME.dat (the table: ms, bits, words, then the bits of chips 0 to
# 31), NAME.svg and NAME.png (default NAME: retention, in the current
# folder). They are written beside the old ones first and replace them only
# when the sweep is complete: a failed sweep leaves the old files as they
# were. The dramcheck options (-dev NAME, -c N, ...) are passed on, so the
# same command measures a real board. The picture in doc/board.md is made by
#   tools/retention_sweep.sh -o doc/retention
#
# The script reads only dramcheck's statistics: the first line for the
# totals, and each chip's "total erreurs dwords", which is the sum of the
# chip's row counters and so counts the chip's failing bits. dramcheck
# reports failing words only for the whole DRAM, so there is no per-chip
# line for words.
set -e
usage() {
  cat <<'END'
Usage: retention_sweep [-o NAME] [-times "MS ..."] [DRAMCHECK] [dramcheck options ...]
       retention_sweep -h | --help
Runs "dramcheck -s -t MS" for each time and writes the table NAME.dat and the
pictures NAME.svg and NAME.png (gnuplot) of failing bits and words against
the time; the old files are replaced only when the whole sweep succeeded.
  -o NAME       names of the files written (default retention)
  -times "MS ..."  the times without refresh in milliseconds, whole numbers
                from 0 to 2147483647 (default 100 200 500 1000 2000 5000
                10000 20000 60000 120000 300000 600000 1200000 1800000)
  DRAMCHECK     the dramcheck program (default: the one beside this script,
                as installed, or build/board/dramcheck/dramcheck of the
                source tree this script is in)
  dramcheck options (-dev BOARD, -c N, ...) are passed on to every run.
END
}
fail() { echo "retention_sweep: $*" >&2; exit 1; }

name=retention
times="100 200 500 1000 2000 5000 10000 20000 60000 120000 300000 600000 1200000 1800000"
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    -o) [ $# -ge 2 ] || fail "-o needs a name"
        name=$2; shift 2 ;;
    -times) [ $# -ge 2 ] || fail "-times needs a list"
        times=$2; shift 2 ;;
    *) break ;;
  esac
done
# Every time is checked before anything runs: a sweep on a real board takes
# about an hour.
[ -n "$(echo $times)" ] || fail "-times needs at least one time"
for ms in $times; do
  case "$ms" in
    *[!0-9]*) false ;;
    *) [ ${#ms} -le 10 ] && [ "$ms" -le 2147483647 ] ;;
  esac || fail "-times value '$ms' is not a number from 0 to 2147483647"
done

here=$(dirname "$0")
case "$1" in
  ""|-*)
    if [ -x "$here/dramcheck" ]; then
      dramcheck=$here/dramcheck
    elif [ -x "$here/../build/board/dramcheck/dramcheck" ]; then
      dramcheck=$here/../build/board/dramcheck/dramcheck
    else
      fail "no dramcheck beside $0 nor in $here/../build/board/dramcheck: name it (see --help)"
    fi ;;
  *) dramcheck=$1; shift ;;
esac
command -v gnuplot >/dev/null || fail "gnuplot is needed for the pictures"

# The new files, beside the old ones until the sweep is complete.
new=$name.new.$$
out=$(mktemp)
trap 'rm -f "$out" "$new.dat" "$new.svg" "$new.png"' EXIT
trap 'exit 1' HUP INT TERM
echo "# ms bits words chip0 ... chip31 (failing bits per chip)" >"$new.dat"
for ms in $times; do
  "$dramcheck" -s -t "$ms" "$@" >"$out" || { cat "$out" >&2; exit 1; }
  head -n 1 "$out"
  awk '
    /^temps : / { ms = $3 + 0; bits = $8 + 0; words = $13 + 0 }
    /^chip [0-9]+:$/ { chip = $2 + 0 }
    /^  total erreurs dwords : / { chipbits[chip] = $5 + 0; chips++ }
    END {
      if (ms == "" || chips != 32) { print "retention_sweep: no statistics from dramcheck" > "/dev/stderr"; exit 1 }
      line = ms " " bits " " words
      for (c = 0; c < 32; c++) line = line " " chipbits[c]
      print line
    }' "$out" >>"$new.dat"
done

# A count of 0 has no place on a logarithmic axis: it is left out (1/0).
gnuplot <<END
set terminal svg size 800,560 dynamic font "sans,12"
set output "$new.svg"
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
plot for [c = 0:31] "$new.dat" using (\$1 / 1000):(nz(column(4 + c))) \
       with lines lw 1 lc rgb "#b0b0b0" title (c == 0 ? "bits, each chip" : ""), \
     "$new.dat" using (\$1 / 1000):(nz(\$2)) with linespoints lw 2 pt 7 lc rgb "#c00000" title "bits, whole DRAM", \
     "$new.dat" using (\$1 / 1000):(nz(\$3)) with linespoints lw 2 pt 5 lc rgb "#0040c0" title "words, whole DRAM"
set terminal pngcairo size 800,560 font "sans,11"
set output "$new.png"
replot
END
[ -s "$new.svg" ] && [ -s "$new.png" ] || fail "gnuplot made no picture"
# The sweep is complete: the new files take the old ones' places.
mv -f "$new.dat" "$name.dat"
mv -f "$new.svg" "$name.svg"
mv -f "$new.png" "$name.png"
