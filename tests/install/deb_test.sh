#!/bin/sh
# Builds the Debian package into a temporary folder, checks it with lintian
# (no error, and no warning but the one that only the archive's first upload
# can answer), checks its dependencies against what the packaged programs
# link and the documentation that Debian's conventions ask for, and runs
# programs unpacked from it.
#   deb_test.sh CPACK BUILD_DIR SOURCE_DIR LINTIAN
set -e
cpack=$1 build=$2 source=$3 lintian=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >/dev/null
set -- "$tmp"/brondel-tools_*.deb
[ -f "$1" ] || fail "no package brondel-tools_*.deb"
deb=$1

# lintian's errors are what Debian does not accept in a package. Of its
# warnings one is allowed: that the changelog closes no bug, which only the
# archive's first upload of a package can answer. It ends with status 0 when
# it found no error and ran to its end.
status=0
"$lintian" --no-cfg "$deb" >"$tmp/lintian.txt" 2>&1 || status=$?
cat "$tmp/lintian.txt"
if grep -q '^E: ' "$tmp/lintian.txt"; then fail "lintian reports errors"; fi
if grep '^W: ' "$tmp/lintian.txt" | grep -v '^W: brondel-tools: initial-upload-closes-no-bugs '; then
  fail "lintian warns of more than a changelog that closes no bug"
fi
[ $status -eq 0 ] || fail "lintian ended with status $status"
# The library lies in a folder of its own that the loader does not search:
# no maintainer script runs ldconfig, and no trigger asks for it.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E '(postinst|postrm|preinst|prerm|triggers)$' || true)
[ -z "$scripts" ] || fail "the package has maintainer scripts or triggers: $scripts"

version=$(sed -n 's/^project(brondel_tools VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")
dpkg-deb -f "$deb" Version | grep -q "^$version-[0-9]*\$" || fail "package version is not $version-REVISION"
dpkg-deb -f "$deb" Maintainer | grep -q '^[^<]* <[^@> ]*@[^> ]*>$' || fail "Maintainer has no address"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
dpkg-deb -I "$deb" | grep -q '^ Package: brondel-tools$' || fail "package name"
echo "$depends" | grep -q 'zlib1g' || fail "no dependency on zlib1g"
# The retention sweep's pictures need gnuplot.
[ "$(dpkg-deb -f "$deb" Recommends)" = gnuplot ] || fail "the package does not recommend gnuplot"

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
# The manual pages and the changelog compressed with gzip -9n (no name, no
# time stamp); the copyright statement in the machine-readable format.
doc=$tmp/root/usr/share/doc/brondel-tools
man1=usr/share/man/man1
for file in $man1/kln2blif.1 $man1/dramcheck.1 $man1/fwburn.1 $man1/kivboard.1 $man1/mkfwimage.1 \
            $man1/retention_sweep.1 usr/share/doc/brondel-tools/changelog.Debian; do
  [ -f "$tmp/root/$file.gz" ] || fail "no $file.gz in the package"
  [ ! -e "$tmp/root/$file" ] || fail "$file in the package is not compressed"
  gzip -t "$tmp/root/$file.gz" || fail "$file.gz is not a gzip file"
  [ "$(od -An -tx1 -j3 -N5 "$tmp/root/$file.gz" | tr -d ' ')" = 0000000000 ] ||
    fail "$file.gz carries a name or a time stamp (not gzip -n)"
done
zcat "$doc/changelog.Debian.gz" | head -1 | grep -q "^brondel-tools ($(dpkg-deb -f "$deb" Version)) " ||
  fail "the changelog's first entry is not for the package's version"
head -1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "copyright is not in the machine-readable format"
echo "debian package ok"
