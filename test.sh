#!/bin/sh
# Builds everything and runs every test: once as a normal build, once more
# against the Windows build under wine (with a smoke of the x86 build), once
# with AddressSanitizer + UndefinedBehaviorSanitizer (leak checking on). The
# builds are the presets of CMakePresets.json.
set -e
cd "$(dirname "$0")"
tools/setup.sh --tests
jobs=$(nproc)

# The Windows programs (build-windows/bin), whose end-to-end tests the Linux
# build runs under wine (test preset "wine"), and the x86 ones
# (build-windows-x86/bin: the build for the board, which also compiles the
# descriptors' layout checks), whose imports, ZIP and a smoke of each
# program run there too (label "wine-x86", in the same preset). The
# configure preset "wine" is the default build (build/) told where both are.
cmake --preset windows >/dev/null
cmake --build --preset windows
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86
cmake --preset wine >/dev/null
cmake --build --preset default
ctest --preset default -j"$jobs"
ctest --preset wine -j"$jobs"

cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan -j"$jobs"

# Fuzz smoke: the six fuzz targets (clang, build-fuzz) build and run for
# 15 s each on their seeds; any crash, hang or sanitizer report fails the
# script. Longer runs: tools/fuzz/run.sh SECONDS [TARGET ...].
tools/fuzz/run.sh --seeds-only 15
echo "all tests passed"
