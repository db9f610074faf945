#!/bin/sh
# The source tree's Markdown pages (README.md, ARCHITECTURE.md, doc/*.md,
# kivrt/*.md; not the users' README, doc/user_readme.md, whose links lead
# into the installed tree, which install_test.sh checks) lead where they say: every relative link names a file or
# folder of the tree, and a link to a heading (page.md#heading, #heading) a
# heading of that page, by the anchor that GitHub and the usual renderers
# make of it. The README's first screen gives the two commands, ./run.sh
# and ./test.sh.
#   docs_test.sh SOURCE_DIR
set -e
source=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

# The anchors of a page's headings (outside fenced code): lower case,
# without what is neither a letter, a digit, a blank, "-" nor "_", blanks
# made "-".
anchors() {
  awk '/^```/ { fenced = !fenced; next } !fenced && /^#+ / { print }' "$1" |
    sed 's/^#* *//; s/[A-Z]/\L&/g; s/[^a-z0-9 _-]//g; s/ /-/g'
}

cd "$source"
for page in README.md ARCHITECTURE.md doc/*.md kivrt/*.md; do
  [ "$page" != doc/user_readme.md ] || continue
  dir=$(dirname "$page")
  grep -o '\](\([^)]*\))' "$page" | sed 's/^](//; s/)$//' | sort -u >"$tmp/links"
  while read -r link; do
    case $link in
      http://* | https://* | mailto:*) continue ;;
    esac
    file=${link%%#*}
    anchor=
    case $link in
      *#*) anchor=${link#*#} ;;
    esac
    target=$page
    if [ -n "$file" ]; then
      target=$dir/$file
      [ -e "$target" ] || { fail "$page links $link: no $target"; continue; }
    fi
    if [ -n "$anchor" ]; then
      anchors "$target" | grep -qxF "$anchor" || fail "$page links $link: $target has no heading #$anchor"
    fi
  done <"$tmp/links"
done

head -n 50 README.md >"$tmp/first_screen"
for command in ./run.sh ./test.sh; do
  grep -q "^$command " "$tmp/first_screen" || fail "the first 50 lines of README.md do not give $command"
done
[ $status -eq 0 ] && echo "documentation links ok"
exit $status
