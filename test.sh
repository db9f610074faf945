#!/bin/sh
# Builds everything and runs every test: once as a normal build, once more
# against the Windows build under wine, once with AddressSanitizer +
# UndefinedBehaviorSanitizer (leak checking on).
set -e
cd "$(dirname "$0")"
tools/setup.sh
jobs=$(nproc)

# The Windows programs (build-windows/bin), whose end-to-end tests the Linux
# build runs under wine (label "wine").
tools/build-windows.sh build-windows
cmake -S . -B build -G Ninja -DWINDOWS_BUILD_DIR="$PWD/build-windows" >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j"$jobs" -LE wine
ctest --test-dir build --output-on-failure -j"$jobs" -L wine

export ASAN_OPTIONS=detect_leaks=1:exitcode=86:abort_on_error=0
export LSAN_OPTIONS=exitcode=86
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=87
cmake -S . -B build-asan -G Ninja -DSANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-asan
ctest --test-dir build-asan --output-on-failure -j"$jobs"

# Fuzz smoke: the fuzz targets (clang, build-fuzz) build and run for 20 s
# each on their seeds; any crash, hang or sanitizer report fails the script.
# Longer runs: tools/fuzz/run.sh SECONDS [TARGET ...].
tools/fuzz/run.sh --seeds-only 20
echo "all tests passed"
