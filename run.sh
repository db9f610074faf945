#!/bin/sh
# Installs what building the programs needs (tools/setup.sh), builds them
# (configured without the tests on first use; afterwards the build tool
# rebuilds what the sources changed), then converts a design with kln2blif.
# Usage: ./run.sh [design.kln]   (default: examples/demo.kln; a relative path
# is taken from the current folder, whichever it is)
# The build goes into build/ beside this script, or into BRONDEL_BUILD_DIR.
set -e
design="${1:-}"
case "$design" in
  "" | /*) ;;
  *) design="$PWD/$design" ;;
esac
cd "$(dirname "$0")"
design="${design:-examples/demo.kln}"
build="${BRONDEL_BUILD_DIR:-build}"
tools/setup.sh
if [ ! -e "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build"
out="$build/example-out"
mkdir -p "$out"
"$build/converter/kln2blif" -input "$design" -output "$out/$(basename "$design" .kln).blif"
echo "--- $out/$(basename "$design" .kln).blif"
cat "$out/$(basename "$design" .kln).blif"
