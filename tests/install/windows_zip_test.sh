#!/bin/sh
# Makes the ZIP of a Windows build (x64 or x86) into a temporary folder, unpacks it and
# checks what a Windows user finds there: the programs, which run from there
# under wine (the folder must need nothing but itself and Windows' own
# DLLs), README.txt and the other text files with Windows' line ends, the
# manual pages as HTML (with cmd.exe's commands, the
# ZIP's paths and links to each other), and the manifest and version
# information of every program and of KivRT.dll (decompiled by mingw-w64's
# windres). The Windows programs that the ZIP leaves out (gen_kln.exe) carry
# the same resources.
#   windows_zip_test.sh CMAKE CPACK WINDOWS_BUILD_DIR WINE64 WINDRES MAN_DIR
set -e
cmake=$1 cpack=$2 build=$3 wine=$4 windres=$5 man_dir=$6
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { printf "FAIL: %s\n" "$*" >&2; exit 1; }

"$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$tmp" >/dev/null
# win64 for x64 programs, win32 for x86 ones.
system=win64
x86_64-w64-mingw32-objdump -f "$build/bin/kln2blif.exe" | grep -q 'file format pei-i386' && system=win32
set -- "$tmp"/brondel-tools-*-$system.zip
[ -f "$1" ] || fail "no package brondel-tools-*-$system.zip"
(cd "$tmp" && "$cmake" -E tar xf "$1")
root=$(echo "$tmp"/brondel-tools-*-$system)
version=${root##*/brondel-tools-}
version=${version%-$system}

# bin/ holds the programs and the DLL that doc/windows.md's table and
# README.txt list, and nothing else.
programs="KivRT.dll dramcheck.exe fwburn.exe kivboard.exe kln2blif.exe mkfwimage.exe"
found=$(cd "$root/bin" && LC_ALL=C ls | tr '\n' ' ')
[ "$found" = "$programs " ] || fail "bin/ in the ZIP holds $found instead of $programs"
[ -f "$root/lib/KivRT.dll.a" ] || fail "no import library lib/KivRT.dll.a in the ZIP"

# One HTML page in doc/ for each manual page, whole and about its program.
# The retention sweep, a POSIX shell script, is not in the ZIP, nor its page.
for page in "$man_dir"/*.1; do
  name=$(basename "$page" .1)
  html=$root/doc/$name.html
  if [ "$name" = retention_sweep ]; then
    [ ! -e "$html" ] && [ ! -e "$root/share/man/man1/$name.1" ] || fail "the ZIP holds the page of $name"
    continue
  fi
  [ -s "$html" ] || fail "no doc/$name.html (or it is empty) in the ZIP"
  grep -qi "<title>$name(1)</title>" "$html" || fail "doc/$name.html is not the page of $name"
  grep -q '</html>' "$html" || fail "doc/$name.html ends before </html>"
done
for html in "$root"/doc/*.html; do
  name=$(basename "$html" .html)
  [ -f "$man_dir/$name.1" ] || fail "doc/$name.html in the ZIP has no manual page $name.1"
done

# The HTML pages speak of Windows: no Linux path; examples call the .exe
# programs and quote with double quotes only (cmd.exe knows no other); the
# paths they show lie in the ZIP (C:\path\to\brondel-tools stands for its
# folder); and every mention of a sibling page is a link to it.
tools="kln2blif dramcheck fwburn kivboard mkfwimage"
for html in "$root"/doc/*.html; do
  page=doc/$(basename "$html")
  if grep -n '/usr/\|/share/doc' "$html"; then fail "$page shows a Linux path"; fi
  sed -n '/<pre>/,/<\/pre>/p' "$html" | sed 's/^ *<pre>//' >"$tmp/examples"
  for tool in $tools; do
    if grep -E "^$tool( |\$)" "$tmp/examples"; then fail "$page: an example calls $tool, not $tool.exe"; fi
  done
  if grep -E "'|&#x27;|&#39;|&#x2019;|&rsquo;" "$tmp/examples"; then fail "$page: an example quotes with single quotes"; fi
  for path in $(grep -oE 'C:\\path\\to\\brondel-tools\\[^ &<"]*' "$html" | sort -u); do
    inside=$(printf '%s\n' "${path#C:\\path\\to\\brondel-tools\\}" | tr '\\' /)
    [ -e "$root/$inside" ] || fail "$page names $path, which the ZIP does not hold"
  done
  for tool in $tools; do
    named=$(grep -o "<b>$tool</b>(1)" "$html" | wc -l)
    linked=$(grep -o "<a class=\"Lk\" href=\"$tool.html\"><b>$tool</b>(1)</a>" "$html" | wc -l)
    [ "$named" = "$linked" ] || fail "$page names $tool(1) $named times, links it $linked times"
  done
  links=$(grep -oE 'href="[^"#]+"' "$html" | sed 's/^href="//; s/"$//')
  [ -n "$links" ] || fail "$page links no other page"
  for link in $links; do
    [ -f "$root/doc/$link" ] || fail "$page links $link, which the ZIP does not hold"
  done
done

# README.txt at the top: Windows line ends, every file of bin/ named, and
# every manual page linked, with no link to a page that is not there.
readme=$root/README.txt
[ -f "$readme" ] || fail "no README.txt at the top of the ZIP"
cr=$(printf '\r')
if grep -qv "$cr\$" "$readme"; then fail "README.txt has a line that does not end in CR LF"; fi
for file in $programs; do
  grep -qF "bin\\$file" "$readme" || fail "README.txt does not name bin\\$file"
done
for html in "$root"/doc/*.html; do
  grep -qF "doc\\$(basename "$html")" "$readme" || fail "README.txt does not link doc\\$(basename "$html")"
done
for link in $(grep -oE 'doc\\[^ ]+\.html' "$readme" | tr '\\' /); do
  [ -f "$root/$link" ] || fail "README.txt links $link, which the ZIP does not hold"
done
# Its commands (indented lines) quote every absolute path, as a path may
# hold blanks.
if sed 's/"[^"]*"//g' "$readme" | grep -E '^  .*([A-Z]:\\|%[A-Z]+%)'; then
  fail "README.txt shows an unquoted path in a command"
fi

# The text files of share\ (the users' README, the simulator's notes, the
# example designs, the manual pages' sources) have Windows' line ends too:
# Notepad before Windows 10 1809 shows a file of line feeds as one line.
texts=$(cd "$root" && find share -type f ! -name '*.png' | LC_ALL=C sort)
for file in share/doc/brondel-tools/README.md share/doc/brondel-tools/kivrt/README.md \
            share/doc/brondel-tools/examples/demo.kln share/man/man1/kln2blif.1; do
  echo "$texts" | grep -qx "$file" || fail "no text file $file in the ZIP"
done
for file in $texts; do
  if grep -qv "$cr\$" "$root/$file"; then fail "$file has a line that does not end in CR LF"; fi
  if grep -q "$cr$cr" "$root/$file"; then fail "$file has a line that ends in CR CR LF"; fi
done

# The users' README in share\doc\brondel-tools names only what the ZIP holds
# where it gives Windows paths (with backslashes, from the ZIP's folder).
for path in $(grep -oE '`[^` ]*\\[^` ]*`' "$root/share/doc/brondel-tools/README.md" | tr -d '`' | tr '\\' /); do
  [ -e "$root/$path" ] || fail "share/doc/brondel-tools/README.md names $path, which the ZIP does not hold"
done

# README.txt says which Windows versions the programs run on and how they
# call the board's runtime.
grep -q 'Windows 7, 8, 8.1, 10' "$readme" || fail "README.txt does not name the Windows versions"
grep -q 'calling convention (cdecl)' "$readme" || fail "README.txt does not name the runtime's calling convention"
# An x86 kln2blif.exe may use 4 GiB on 64-bit Windows.
if [ $system = win32 ]; then
  x86_64-w64-mingw32-objdump -p "$root/bin/kln2blif.exe" | grep -q 'large address aware' ||
    fail "the x86 kln2blif.exe is not large-address-aware"
fi

# The manifest (resource 1 of a program, 2 of a DLL) and the version
# information of a Windows binary.
check_resources() {
  file=$1 id=$2 name=$(basename "$1")
  "$windres" -i "$file" -O rc >"$tmp/resources.rc" 2>&1 || fail "windres cannot read the resources of $name"
  grep -q "^$id 24 " "$tmp/resources.rc" || fail "$name has no manifest as resource $id"
  grep -q 'UTF-8</activeCodePage>' "$tmp/resources.rc" || fail "$name: the manifest does not set the UTF-8 code page"
  grep -q 'true</longPathAware>' "$tmp/resources.rc" || fail "$name: the manifest is not long-path aware"
  # Windows 7, 8, 8.1, and 10 and 11.
  for os in 35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 \
            1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
    grep -q "supportedOS Id=\"\"{$os}\"\"" "$tmp/resources.rc" ||
      fail "$name: the manifest does not declare the Windows of {$os}"
  done
  numeric=$(echo "$version" | sed 's/\./, /g')
  for line in " FILEVERSION $numeric, 0" " PRODUCTVERSION $numeric, 0" \
              'VALUE "ProductName", "Brondel board tools"' "VALUE \"ProductVersion\", \"$version\"" \
              "VALUE \"FileVersion\", \"$version\"" "VALUE \"OriginalFilename\", \"$name\""; do
    grep -qF "$line" "$tmp/resources.rc" || fail "$name: no version information $line"
  done
  grep -qE 'VALUE "FileDescription", "[^"]+"' "$tmp/resources.rc" || fail "$name has no file description"
  grep -qF 'VALUE "CompanyName", "Brondel"' "$tmp/resources.rc" || fail "$name does not name its company"
  grep -qE 'VALUE "LegalCopyright", "Copyright [0-9]{4} Brondel"' "$tmp/resources.rc" || fail "$name has no copyright"
}
for file in "$root"/bin/*.exe; do
  check_resources "$file" 1
done
check_resources "$root/bin/KivRT.dll" 2
for file in "$build"/bin/*.exe; do
  [ -f "$root/bin/$(basename "$file")" ] || check_resources "$file" 1
done

cd "$tmp"
"$wine" "$root/bin/kln2blif.exe" -input "$root/share/doc/brondel-tools/examples/demo.kln" 2>/dev/null ||
  fail "kln2blif.exe from the ZIP failed on demo.kln"
grep -q '^\.model counter' counter_chip.blif || fail "kln2blif.exe from the ZIP wrote no model"
"$wine" "$root/bin/dramcheck.exe" -s -t 500 -c 16 | grep -q '^temps : 500 , erreurs bits : ' ||
  fail "dramcheck.exe from the ZIP did not run"
# The examples' lines that append a line to a file with echo, run by
# cmd.exe, write exactly their text into the file.
mkdir "$tmp/cmd" "$tmp/expected"
printf '@echo off\r\n' >"$tmp/cmd/appends.bat"
for html in "$root"/doc/*.html; do
  sed -n '/<pre>/,/<\/pre>/p' "$html" | sed 's/^ *<pre>//; s/&gt;/>/g; s/&lt;/</g; s/&quot;/"/g; s/&amp;/\&/g' |
    grep -E '^>> [^ ]+ echo ' >>"$tmp/appends" || true
done
[ -s "$tmp/appends" ] || fail "no example appends a line with echo"
while read -r redirection file command text; do
  printf '%s %s %s %s\r\n' "$redirection" "$file" "$command" "$text" >>"$tmp/cmd/appends.bat"
  printf '%s\n' "$text" >>"$tmp/expected/$file"
done <"$tmp/appends"
(cd "$tmp/cmd" && "$wine" cmd /c appends.bat) || fail "cmd.exe failed on the examples' echo lines"
for expected in "$tmp"/expected/*; do
  file=$(basename "$expected")
  tr -d '\r' <"$tmp/cmd/$file" | cmp -s - "$expected" || fail "the examples' echo lines wrote into $file: $(cat "$tmp/cmd/$file")"
done
echo "windows zip ok"
