#!/bin/sh
# The retention sweep on a board whose only weak cells are known: the table
# holds the totals and the per-chip bits of each time, the pictures are
# written, and a dramcheck that refuses its options stops the sweep. A sweep
# that fails leaves the files of the last complete one as they were; -times
# takes whole numbers only, checked before anything runs; the default
# dramcheck is the one beside the script, installed as retention_sweep.
#   retention_sweep_test.sh RETENTION_SWEEP DRAMCHECK
set -e
sweep=$1 dramcheck=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# With the pattern (even rows all ones) and the charged value 1:
#   chip 12 (bank 1, chip 4) row 6: every cell fails after 100 ms (-t 100
#   fails too: dramcheck waits 1 ms more before it reads)
#   chip 0 (bank 0) row 0 column 5: fails after 200 ms
#   chip 27 (bank 3, chip 3) row 2 column 8: fails after 500 ms
#   bank 2 chip 7 row 3 column 13: holds a 0, never fails
cat >"$tmp/weak.board" <<'END'
user-part XC4028EX
pci-part XC4010E
info-block 03 01 01 09 00 01 23 45 42 52 4e 00 00 00 00 a3
firmware-version 1
revision 9
dram-tail 0 3
weak-cell 0 0 0 5 200
weak-cell 2 7 3 13 500
weak-cell 3 3 2 8 500
weak-row 12 6 100 100
END

# ms, bits, words, then the bits of the chips with failures (others 0).
row() {
  ms=$1 bits=$2 words=$3; shift 3
  line="$ms $bits $words"
  for chip in $(seq 0 31); do
    value=0
    for pair in "$@"; do [ "${pair%%=*}" = "$chip" ] && value=${pair#*=}; done
    line="$line $value"
  done
  echo "$line"
}
{
  echo "# ms bits words chip0 ... chip31 (failing bits per chip)"
  row 50 0 0
  row 100 16 4 12=16
  row 300 17 5 0=1 12=16
  row 1000 18 6 0=1 12=16 27=1
} >"$tmp/expected.dat"

sh "$sweep" -o "$tmp/sweep" -times "50 100 300 1000" "$dramcheck" -dev "$tmp/weak.board" -c 4 >"$tmp/out" ||
  fail "the sweep failed"
diff "$tmp/expected.dat" "$tmp/sweep.dat" || fail "wrong table"
[ "$(cat "$tmp/out")" = "temps : 50 , erreurs bits : 0 , erreurs dwords : 0
temps : 100 , erreurs bits : 16 , erreurs dwords : 4
temps : 300 , erreurs bits : 17 , erreurs dwords : 5
temps : 1000 , erreurs bits : 18 , erreurs dwords : 6" ] || fail "wrong first lines: $(cat "$tmp/out")"
head -c 8 "$tmp/sweep.png" | od -An -c | grep -q 'P   N   G' || fail "sweep.png is no PNG"
grep -q '<svg' "$tmp/sweep.svg" || fail "sweep.svg is no SVG"

# dramcheck refuses -c 0: its usage text reaches standard error, the sweep stops.
if sh "$sweep" -o "$tmp/bad" -times "100" "$dramcheck" -c 0 >"$tmp/out" 2>"$tmp/err"; then
  fail "the sweep went on after dramcheck failed"
fi
grep -q 'DRAM timing utility' "$tmp/err" || fail "dramcheck's usage text was not shown"

# A sweep that fails after its first time (a dramcheck that stops on the
# second run) keeps the last complete sweep's files and leaves nothing else.
cat >"$tmp/second_fails" <<END
#!/bin/sh
case " \$* " in *" -t 100 "*) echo "board lost" >&2; exit 1 ;; esac
exec "$dramcheck" "\$@"
END
chmod +x "$tmp/second_fails"
mkdir "$tmp/kept"
for ext in dat svg png; do cp "$tmp/sweep.$ext" "$tmp/kept/sweep.$ext"; done
if sh "$sweep" -o "$tmp/kept/sweep" -times "50 100 300" "$tmp/second_fails" -dev "$tmp/weak.board" -c 4 \
    >"$tmp/out" 2>"$tmp/err"; then
  fail "the sweep succeeded although dramcheck failed"
fi
grep -q 'board lost' "$tmp/err" || fail "dramcheck's message was not shown: $(cat "$tmp/err")"
for ext in dat svg png; do
  cmp -s "$tmp/sweep.$ext" "$tmp/kept/sweep.$ext" || fail "a failed sweep changed sweep.$ext"
done
[ "$(ls "$tmp/kept")" = "sweep.dat
sweep.png
sweep.svg" ] || fail "a failed sweep left files: $(ls "$tmp/kept")"

# -times: whole decimal numbers from 0 to 2147483647, all checked before
# dramcheck runs for the first time.
cat >"$tmp/counting" <<END
#!/bin/sh
echo run >>"$tmp/runs"
exec "$dramcheck" "\$@"
END
chmod +x "$tmp/counting"
for times in "100 2s" "1e3" "abc" "0x10" "100 -5" "1.5" "2147483648" "99999999999" "" " "; do
  if sh "$sweep" -o "$tmp/bad" -times "$times" "$tmp/counting" -c 1 >"$tmp/out" 2>"$tmp/err"; then
    fail "-times '$times' was taken"
  fi
  grep -Eq "^retention_sweep: -times (value '.*' is not a number from 0 to 2147483647|needs at least one time)\$" "$tmp/err" ||
    fail "-times '$times': $(cat "$tmp/err")"
  [ ! -e "$tmp/runs" ] || fail "-times '$times': dramcheck ran before the times were checked"
done
[ -z "$(ls "$tmp" | grep '^bad')" ] || fail "a refused sweep left files"

# -h and --help: the usage on standard output, status 0.
for h in -h --help; do
  sh "$sweep" $h >"$tmp/out" 2>"$tmp/err" || fail "$h failed"
  head -n 1 "$tmp/out" | grep -q '^Usage: retention_sweep ' || fail "$h: $(cat "$tmp/out")"
  [ ! -s "$tmp/err" ] || fail "$h wrote on standard error"
done

# Without a dramcheck named, the one beside the script (as installed), from
# any folder.
mkdir "$tmp/bin" "$tmp/elsewhere"
cp "$sweep" "$tmp/bin/retention_sweep"
ln -s "$(realpath "$dramcheck")" "$tmp/bin/dramcheck"
(cd "$tmp/elsewhere" && ../bin/retention_sweep -times "300 1000" -dev "$tmp/weak.board" -c 4 >/dev/null) ||
  fail "the sweep did not find the dramcheck beside it"
[ -s "$tmp/elsewhere/retention.dat" ] && [ -s "$tmp/elsewhere/retention.png" ] || fail "no files from the sweep beside dramcheck"
echo "retention sweep ok"
