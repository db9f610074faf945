#!/bin/sh
# ./run.sh started from another folder with a design path relative to that
# folder converts that design: it runs the build tool in the build folder it
# is given, although the programs are there (this one, already built, so the
# build tool finds nothing to do), writes the BLIF into its example-out/ and
# shows it, the same as kln2blif writes.
#   run_script_test.sh RUN_SH BUILD_DIR KLN2BLIF EXAMPLES
set -e
run=$1 build=$2 kln2blif=$3 examples=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$tmp/my designs" "$tmp/elsewhere"
cp "$examples/adder.kln" "$tmp/my designs/run_script_test.kln"
"$kln2blif" -input "$tmp/my designs/run_script_test.kln" -output "$tmp/expected.blif"
(cd "$tmp/elsewhere" && BRONDEL_BUILD_DIR="$build" sh "$run" "../my designs/run_script_test.kln" >"$tmp/out") ||
  fail "run.sh failed"
grep -Eq '^ninja: no work to do\.$|^\[[0-9]+/[0-9]+\] ' "$tmp/out" || fail "run.sh did not run the build tool: $(cat "$tmp/out")"
written="$build/example-out/run_script_test.blif"
cmp -s "$tmp/expected.blif" "$written" || fail "run.sh wrote another BLIF than kln2blif does"
{ echo "--- $written"; cat "$tmp/expected.blif"; } >"$tmp/expected.out"
tail -n "$(wc -l <"$tmp/expected.out")" "$tmp/out" | cmp -s "$tmp/expected.out" - ||
  fail "run.sh did not show the BLIF: $(cat "$tmp/out")"
rm -f "$written"
echo "run.sh ok"
