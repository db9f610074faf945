# Rewrites a manual page for the Windows ZIP, whose HTML pages are rendered
# from the same sources as the Linux pages (CMakeLists.txt): GNU sed -f
# man/windows.sed PAGE.1 | mandoc -Thtml. What the Windows pages show is what
# a user types into cmd.exe and finds in the unpacked ZIP.

# A reference to the page of one of the tools, .BR NAME (1) alone on its
# line, links the HTML page of that tool in the same folder. Text after the
# reference (punctuation) follows the link.
s/^\.BR \(kln2blif\|dramcheck\|fwburn\|kivboard\|mkfwimage\) (1)$/.UR \1.html\n.BR \1 (1)\n.UE/
s/^\.BR \(kln2blif\|dramcheck\|fwburn\|kivboard\|mkfwimage\) (1)\(.\+\)$/.UR \1.html\n.BR \1 (1)\n.UE \2/

# Examples are commands for cmd.exe.
/^\.EX$/,/^\.EE$/{
  # The tools are the .exe programs.
  s/^\(kln2blif\|dramcheck\|fwburn\|kivboard\|mkfwimage\)\( \|$\)/\1.exe\2/
  # cmd.exe's echo writes quotes as they are, and a blank before >> into
  # the file, and it takes a lone digit before >> for a stream number: a
  # line appended with echo goes unquoted, with the redirection first.
  s/^echo \\(aq\(.*\)\\(aq >> \(.*\)$/>> \2 echo \1/
  # cmd.exe knows only double quotes.
  s/\\(aq/"/g
  # A path may hold blanks on Windows: quote it.
  s|/usr/share/doc/brondel\\-tools/[^ ]*|"&"|g
}

# The documentation folder is share\doc\brondel-tools\ in the folder where
# the ZIP was unpacked, here C:\path\to\brondel-tools, and its paths are
# written with backslashes.
s|/usr/share/doc/brondel\\-tools/|C:\\(rspath\\(rsto\\(rsbrondel\\-tools\\(rsshare\\(rsdoc\\(rsbrondel\\-tools\\(rs|g
:path
s|\(C:\\(rs[^ ]*\)/|\1\\(rs|
t path
