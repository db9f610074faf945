#!/bin/sh
# Makes the ZIP of the Windows build into a temporary folder, unpacks it and
# runs the programs from there under wine: the folder must need nothing but
# itself and Windows' own DLLs.
#   windows_zip_test.sh CMAKE CPACK WINDOWS_BUILD_DIR WINE64
set -e
cmake=$1 cpack=$2 build=$3 wine=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$tmp" >/dev/null
set -- "$tmp"/brondel-tools-*-win64.zip
[ -f "$1" ] || fail "no package brondel-tools-*-win64.zip"
(cd "$tmp" && "$cmake" -E tar xf "$1")
root=$(echo "$tmp"/brondel-tools-*-win64)
for file in kln2blif.exe dramcheck.exe fwburn.exe KivRT.dll kivboard.exe mkfwimage.exe; do
  [ -f "$root/bin/$file" ] || fail "no bin/$file in the ZIP"
done
[ -f "$root/lib/KivRT.dll.a" ] || fail "no import library lib/KivRT.dll.a in the ZIP"

cd "$tmp"
"$wine" "$root/bin/kln2blif.exe" -input "$root/share/doc/brondel-tools/examples/demo.kln" 2>/dev/null ||
  fail "kln2blif.exe from the ZIP failed on demo.kln"
grep -q '^\.model counter' counter_chip.blif || fail "kln2blif.exe from the ZIP wrote no model"
"$wine" "$root/bin/dramcheck.exe" -s -t 500 -c 16 | grep -q '^temps : 500 , erreurs bits : ' ||
  fail "dramcheck.exe from the ZIP did not run"
echo "windows zip ok"
