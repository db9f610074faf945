#!/bin/sh
# tools/kln_floor, the floor that tools/bench.sh gives kln2blif's ratio to:
# on a design whose words make its table grow many times, with words longer
# than a slot holds, it counts every word and every distinct word as sort
# does (the distinct ones from the last "Chip:" on: the words before it are
# forgotten, as kln2blif forgets the names of the units before a chip),
# writes exactly the bytes asked for, and its lines are those distinct
# words in the order first seen (cut at the last byte), from the first again
# when they run out. A missing input is an error that names the file.
#   kln_floor_test.sh KLN_FLOOR GEN_KLN
set -e
floor=$1 gen=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Units of 10000 cells, among them at least two chips.
"$gen" -cells 60000 -unit-cells 10000 -seed 5 -output "$tmp/in.kln" 2>/dev/null
[ "$(grep -c '^Chip:' "$tmp/in.kln")" -ge 2 ] || fail "fewer than two chips generated"
# Long words, two of them equal, and two that differ only in their last byte.
printf '%s\n' a_name_longer_than_twenty_four_bytes_1 a_name_longer_than_twenty_four_bytes_2 \
    a_name_longer_than_twenty_four_bytes_1 >>"$tmp/in.kln"
words() { tr -s ' \t\n\r\f\v' '\n' <"$1" | grep -v '^$'; }
words "$tmp/in.kln" >"$tmp/words"
awk '$0 == "Chip:" { n = 0; split("", seen) } !seen[$0]++ { w[++n] = $0 }
    END { for (i = 1; i <= n; i++) print w[i] }' "$tmp/words" >"$tmp/distinct"
n_words=$(wc -l <"$tmp/words")
n_distinct=$(wc -l <"$tmp/distinct")
[ "$n_distinct" -gt 10000 ] || fail "only $n_distinct distinct words generated"
distinct_bytes=$(wc -c <"$tmp/distinct")

for bytes in 0 1000 $distinct_bytes $((distinct_bytes * 2 + 7)); do
    out=$("$floor" -input "$tmp/in.kln" -bytes $bytes -output "$tmp/out") || fail "exit status $? for $bytes bytes"
    [ "$out" = "words $n_words distinct $n_distinct bytes $bytes" ] || fail "for $bytes bytes it printed: $out"
    [ "$(wc -c <"$tmp/out")" -eq $bytes ] || fail "$(wc -c <"$tmp/out") bytes written, not $bytes"
    # The expected text: the distinct words over and over, cut at $bytes.
    : >"$tmp/expected"
    while [ "$(wc -c <"$tmp/expected")" -lt $bytes ]; do cat "$tmp/distinct" >>"$tmp/expected"; done
    truncate -s $bytes "$tmp/expected"
    cmp -s "$tmp/out" "$tmp/expected" || fail "the text of $bytes bytes differs"
done
[ "$(ls "$tmp")" = "$(printf 'distinct\nexpected\nin.kln\nout\nwords')" ] || fail "files left: $(ls "$tmp")"

if "$floor" -input "$tmp/none.kln" -bytes 1 -output "$tmp/out2" 2>"$tmp/err"; then fail "a missing input passed"; fi
grep -q "cannot open $tmp/none.kln: No such file or directory" "$tmp/err" || fail "message: $(cat "$tmp/err")"
[ ! -e "$tmp/out2" ] || fail "output written for a missing input"
echo "kln_floor: all checks passed"
