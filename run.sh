#!/bin/sh
# Builds on first use, then converts the bundled example design with kln2blif.
# Usage: ./run.sh [design.kln]   (default: examples/demo.kln)
set -e
cd "$(dirname "$0")"
tools/setup.sh
if [ ! -x build/converter/kln2blif ]; then
  cmake -S . -B build -G Ninja >/dev/null
  cmake --build build
fi
design="${1:-examples/demo.kln}"
out="build/example-out"
mkdir -p "$out"
build/converter/kln2blif -input "$design" -output "$out/$(basename "$design" .kln).blif"
echo "--- $out/$(basename "$design" .kln).blif"
cat "$out/$(basename "$design" .kln).blif"
