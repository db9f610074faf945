#!/bin/sh
# The manual pages render without warnings, have the usual sections, give
# the project's version in their header, and each names every option of its
# program: those of the program's --help text, or of its usage text where it
# has no --help (taken from the program itself), and the ones the texts
# leave out.
#   man_test.sh MAN_DIR VERSION KLN2BLIF DRAMCHECK FWBURN KIVBOARD MKFWIMAGE RETENTION_SWEEP
set -e
dir=$1 version=$2
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

# page, program, extra words the page must name (options the usage text
# does not list, subcommands).
check() {
  page=$1 program=$2 extra=$3
  file=$dir/$page.1
  grep -q "^\.TH [A-Z0-9_]* 1 [0-9-]* \"brondel-tools $version\" " "$file" ||
    fail "$page.1: the header does not give the version $version: $(grep '^\.TH' "$file")"
  warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page.1 renders with warnings: $warnings"
  # Without hyphenation, so that every option stays whole.
  MANROFFOPT=-rHY=0 MANWIDTH=80 man -E UTF-8 -l "$file" >"$tmp/$page.txt" 2>/dev/null
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
    grep -q "^$section\$" "$tmp/$page.txt" || fail "$page.1 has no section $section"
  done
  "$program" --help >"$tmp/usage" 2>&1 </dev/null ||
    "$program" -no-such-option -no-such-option >"$tmp/usage" 2>&1 </dev/null || true
  options=$(grep -v -- '-no-such-option' "$tmp/usage" | grep -oE '(^|[[:space:]\[])--?[a-z][a-z-]*' | tr -d ' \t[' | sort -u)
  [ -n "$options" ] || fail "no options found in the usage text of $page"
  for option in $options $extra; do
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" "$tmp/$page.txt" || fail "$page.1 does not name $option"
  done
}

check kln2blif "$2" ""
check dramcheck "$3" "-r"
check fwburn "$4" ""
check kivboard "$5" "create show power-cycle"
check mkfwimage "$6" ""
check retention_sweep "$7" "-dev"
[ $status -eq 0 ] && echo "manual pages ok"
exit $status
