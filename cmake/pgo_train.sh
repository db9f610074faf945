#!/bin/sh
# Trains the instrumented kln2blif of a KLN2BLIF_PGO=ON build (cmake/pgo.cmake):
# generates designs with the build's gen_kln, converts them with the
# instrumented kln2blif, which writes its profile into PROFILE_DIR, and
# touches STAMP when all went well.
#
# Usage: cmake/pgo_train.sh GEN_KLN KLN2BLIF PROFILE_DIR WORK_DIR STAMP
set -eu
gen=$1 kln2blif=$2 profiles=$3 work=$4 stamp=$5
rm -rf "$profiles" "$work"
mkdir -p "$profiles" "$work"
# A single unit of 300,000 cells, units of the generator's usual size
# (about 100,000 cells) and 3,000 small ones (mostly chips).
# run NAME PROGRAM ARGS...: runs the program with its standard error in
# WORK_DIR/NAME.err, shown when it fails.
run() {
    name=$1
    shift
    "$@" 2>"$work/$name.err" || {
        echo "pgo_train.sh: $* failed:" >&2
        tail -n 3 "$work/$name.err" >&2
        exit 1
    }
}
run gen_single "$gen" -cells 300000 -unit-cells 300000 -seed 11 -output "$work/single.kln"
run gen_units "$gen" -cells 400000 -seed 12 -output "$work/units.kln"
run gen_small "$gen" -cells 300000 -unit-cells 100 -seed 13 -output "$work/small.kln"
for design in single units small; do
    run "$design" "$kln2blif" -input "$work/$design.kln" -output "$work/$design.blif"
done
rm -rf "$work"
touch "$stamp"
