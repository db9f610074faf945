#!/bin/sh
# Builds the Debian package into a temporary folder, checks its dependencies
# against what the packaged programs link, and runs programs unpacked from it.
#   deb_test.sh CPACK BUILD_DIR SOURCE_DIR
set -e
cpack=$1 build=$2 source=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >/dev/null
set -- "$tmp"/brondel-tools_*.deb
[ -f "$1" ] || fail "no package brondel-tools_*.deb"
deb=$1

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
dpkg-deb -I "$deb" | grep -q '^ Package: brondel-tools$' || fail "package name"
echo "$depends" | grep -q 'zlib1g' || fail "no dependency on zlib1g"

dpkg-deb -x "$deb" "$tmp/root"
# jemalloc is a dependency exactly when a packaged program links it.
if readelf -d "$tmp/root/usr/bin/"* "$tmp/root/usr/lib/brondel-tools/"* | grep -q 'NEEDED.*libjemalloc'; then
  echo "$depends" | grep -q 'libjemalloc' || fail "kln2blif links jemalloc, the package does not depend on it"
else
  echo "$depends" | grep -q 'libjemalloc' && fail "the package depends on jemalloc, nothing links it"
fi

cd "$tmp"
"$tmp/root/usr/bin/kln2blif" -input "$tmp/root/usr/share/doc/brondel-tools/examples/demo.kln" 2>/dev/null ||
  fail "unpacked kln2blif failed on demo.kln"
grep -q '^\.model counter' counter_chip.blif || fail "unpacked kln2blif wrote no model"
env -u LD_LIBRARY_PATH "$tmp/root/usr/bin/dramcheck" -s -t 500 -c 16 | grep -q '^temps : 500 , erreurs bits : ' ||
  fail "unpacked dramcheck did not run"
for page in kln2blif dramcheck fwburn kivboard mkfwimage; do
  [ -f "$tmp/root/usr/share/man/man1/$page.1" ] || fail "no manual page $page.1 in the package"
done
echo "debian package ok"
