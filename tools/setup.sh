#!/bin/sh
# Installs what is missing, non-interactively and only what is missing
# (apt-get runs only then); meant for Debian 12, run as root.
#   tools/setup.sh          what building and running the programs needs:
#                           the compiler, CMake, Ninja, bison and zlib
#                           (./run.sh)
#   tools/setup.sh --tests  that and what the tests need besides: GoogleTest,
#                           the BLIF readers, clang, the manual-page, package
#                           and benchmark tools, and mingw-w64 and wine for
#                           the Windows builds, with the i386 architecture
#                           for wine32, and makes 32-bit programs startable
#                           where they are not (./test.sh)
set -e
tests=false
case "$1" in
  "") ;;
  --tests) tests=true ;;
  *) echo "usage: tools/setup.sh [--tests]" >&2; exit 2 ;;
esac
need=""
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
packages="g++ cmake ninja-build bison zlib1g-dev"
if $tests; then
  # wine32 (the loader of 32-bit Windows programs) is an i386 package.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "adding the i386 architecture (for wine32)"
    dpkg --add-architecture i386
  fi
  packages="$packages libjemalloc-dev libgtest-dev libgmock-dev berkeley-abc yosys \
    clang libclang-rt-14-dev clang-format hyperfine time gnuplot-nox man-db mandoc dpkg-dev lintian \
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev wine64 wine32:i386 \
    qemu-user"
fi
for pkg in $packages; do
  have_pkg "$pkg" || need="$need $pkg"
done
if [ -n "$need" ]; then
  echo "installing:$need"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends $need >/dev/null
fi
$tests || exit 0

# wine's 32-bit loader is a 32-bit Linux program. A kernel without 32-bit
# support refuses to start it; then, as root, qemu-i386 is registered as the
# interpreter of 32-bit x86 programs (binfmt_misc, until the next boot; "F":
# the interpreter is opened now). Everywhere else the system is left alone.
if ! QEMU_RESERVED_VA=0x81000000 /usr/lib/wine/wine --version >/dev/null 2>&1; then
  binfmt=/proc/sys/fs/binfmt_misc
  if [ "$(id -u)" -ne 0 ]; then
    echo "32-bit programs cannot start here, and only root can register qemu-i386 for them" >&2
  elif [ ! -e $binfmt/qemu-i386 ]; then
    [ -e $binfmt/register ] || mount -t binfmt_misc binfmt_misc $binfmt
    echo "32-bit programs cannot start on this kernel: registering qemu-i386 for them (binfmt_misc)"
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:F' \
      >$binfmt/register
  fi
fi
