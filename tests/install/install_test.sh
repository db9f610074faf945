#!/bin/sh
# Installs the build into a temporary prefix and runs the installed programs:
# kln2blif on the installed example design, dramcheck against the installed
# simulated runtime (which it finds only through its run path).
#   install_test.sh CMAKE BUILD_DIR SOURCE_DIR
set -e
cmake=$1 build=$2 source=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

for f in bin/kln2blif bin/dramcheck bin/fwburn bin/kivboard bin/mkfwimage bin/retention_sweep \
         share/man/man1/kln2blif.1.gz share/man/man1/dramcheck.1.gz share/man/man1/fwburn.1.gz \
         share/man/man1/kivboard.1.gz share/man/man1/mkfwimage.1.gz share/man/man1/retention_sweep.1.gz \
         share/doc/brondel-tools/copyright share/doc/brondel-tools/changelog.Debian.gz \
         share/doc/brondel-tools/README.md share/doc/brondel-tools/doc/retention.png \
         share/doc/brondel-tools/kivrt/README.md share/doc/brondel-tools/kivrt/RBT.md \
         share/doc/brondel-tools/examples/demo.kln; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done

# The installed README names only what is installed: every word of it that
# is a path (holds a slash), relative to its own folder or to the prefix
# (an absolute path of the Debian package, /usr/..., to the prefix).
readme=$prefix/share/doc/brondel-tools/README.md
for word in $(tr -s ' \t' '\n\n' <"$readme" | grep / | grep -v '^<\?https\?://'); do
  path=$(printf '%s\n' "$word" | sed 's/^.*](//; s/^[`(*"]*//; s/[`)*",.:;]*$//')
  case $path in
    /usr/*) path=${path#/usr/} ;;
  esac
  [ -e "$prefix/share/doc/brondel-tools/$path" ] || [ -e "$prefix/$path" ] ||
    fail "the installed README names $path, which is not installed"
done

# The simulated runtime, in the library folder the build was configured with.
runtime=$(find "$prefix" -path '*/brondel-tools/libKivRT.so')
[ -n "$runtime" ] || fail "libKivRT.so not installed in a brondel-tools library folder"

# The installed converter writes the same BLIF as the built one.
mkdir "$tmp/installed" "$tmp/built"
(cd "$tmp/installed" && "$prefix/bin/kln2blif" -input "$prefix/share/doc/brondel-tools/examples/demo.kln" 2>/dev/null) ||
  fail "installed kln2blif failed on demo.kln"
(cd "$tmp/built" && "$build/converter/kln2blif" -input "$source/examples/demo.kln" 2>/dev/null)
[ -s "$tmp/built/counter_chip.blif" ] && cmp "$tmp/installed/counter_chip.blif" "$tmp/built/counter_chip.blif" ||
  fail "installed kln2blif wrote other BLIF"

# The installed dramcheck loads the installed runtime, not the build's.
env -u LD_LIBRARY_PATH "$prefix/bin/dramcheck" -s -t 500 -c 16 >"$tmp/installed.txt" || fail "installed dramcheck failed"
"$build/board/dramcheck/dramcheck" -s -t 500 -c 16 >"$tmp/built.txt"
cmp "$tmp/installed.txt" "$tmp/built.txt" || fail "installed dramcheck reported other results"
loaded=$(env -u LD_LIBRARY_PATH ldd "$prefix/bin/dramcheck" | sed -n 's/.*libKivRT.so => \([^ ]*\) .*/\1/p')
[ "$(realpath "$loaded")" = "$(realpath "$runtime")" ] || fail "installed dramcheck loads '$loaded', not $runtime"
# The installed retention sweep runs the installed dramcheck beside it, from
# any folder.
mkdir "$tmp/sweep"
(cd "$tmp/sweep" && env -u LD_LIBRARY_PATH "$prefix/bin/retention_sweep" -times "1000 2000" -c 8 >/dev/null) ||
  fail "installed retention_sweep failed"
[ -s "$tmp/sweep/retention.dat" ] && [ -s "$tmp/sweep/retention.svg" ] && [ -s "$tmp/sweep/retention.png" ] ||
  fail "installed retention_sweep wrote no table or picture"
# Every command in bin/ has its manual page.
for program in "$prefix"/bin/*; do
  [ -f "$prefix/share/man/man1/$(basename "$program").1.gz" ] || fail "bin/$(basename "$program") has no manual page"
done
echo "install tree ok"
