#!/bin/sh
# Builds the Windows programs with mingw-w64 into build-windows/ (or the folder
# given), or with -x86 the 32-bit ones into build-windows-x86/: bin/ then
# holds kln2blif.exe, dramcheck.exe, fwburn.exe, KivRT.dll (the board
# simulator) with its import library KivRT.dll.a, kivboard.exe and
# mkfwimage.exe; nothing else is needed on the Windows machine. Extra
# arguments go to CMake.
# Usage: tools/build-windows.sh [-x86] [BUILD_DIR [CMAKE_ARGS ...]]
set -e
cd "$(dirname "$0")/.."
toolchain=cmake/mingw-w64.cmake dir=build-windows
if [ "$1" = -x86 ]; then
  toolchain=cmake/mingw-w64-i686.cmake dir=build-windows-x86
  shift
fi
dir="${1:-$dir}"
[ $# -gt 0 ] && shift
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=$toolchain "$@" >/dev/null
cmake --build "$dir"
