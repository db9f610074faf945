#!/bin/sh
# Builds the Windows programs with mingw-w64 into build-windows/ (or the folder
# given): build-windows/bin/ then holds kln2blif.exe, dramcheck.exe,
# fwburn.exe, KivRT.dll (the board simulator) with its import library
# KivRT.dll.a, kivboard.exe and mkfwimage.exe; nothing else is needed on the
# Windows machine. Extra arguments go to CMake.
# Usage: tools/build-windows.sh [BUILD_DIR [CMAKE_ARGS ...]]
set -e
cd "$(dirname "$0")/.."
dir="${1:-build-windows}"
[ $# -gt 0 ] && shift
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake "$@" >/dev/null
cmake --build "$dir"
