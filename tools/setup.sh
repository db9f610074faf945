#!/bin/sh
# Installs what the build and the tests need, if anything is missing.
# Idempotent and non-interactive; meant for Debian 12, run as root.
set -e
need=""
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for pkg in g++ cmake ninja-build bison zlib1g-dev libjemalloc-dev libgtest-dev berkeley-abc yosys \
           clang libclang-rt-14-dev clang-format hyperfine time gnuplot-nox man-db mandoc dpkg-dev lintian \
           g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64; do
  have_pkg "$pkg" || need="$need $pkg"
done
if [ -n "$need" ]; then
  echo "installing:$need"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends $need >/dev/null
fi
