#!/bin/sh
# Checks that the programs and KivRT.dll of a Windows build folder load no
# DLL but Windows' own (KERNEL32.dll, msvcrt.dll) and KivRT.dll, so that the
# folder runs on a Windows machine with nothing else installed, and that the
# board programs import none of the simulator's own KivSim* functions, so
# that they also run with the maker's KivRT.dll.
# Usage: tools/windows-imports.sh BIN_DIR
set -e
status=0
for file in "$1"/*.exe "$1"/*.dll; do
  table=$(x86_64-w64-mingw32-objdump -p "$file")
  imports=$(printf '%s\n' "$table" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u | tr '\n' ' ' | sed 's/ $//')
  echo "$(basename "$file"): $imports"
  for dll in $imports; do
    case "$dll" in
      KERNEL32.dll|msvcrt.dll|KivRT.dll) ;;
      *) echo "$(basename "$file") needs $dll, which Windows does not have" >&2; status=1 ;;
    esac
  done
  case "$(basename "$file")" in
    dramcheck.exe|fwburn.exe)
      # The import table's lines: address, hint, name.
      simulator=$(printf '%s\n' "$table" | awk '$1 ~ /^[0-9a-f]+$/ && $3 ~ /^KivSim/ { print $3 }' | sort -u | tr '\n' ' ' | sed 's/ $//')
      if [ -n "$simulator" ]; then
        echo "$(basename "$file") imports the simulator's $simulator, which the maker's KivRT.dll does not have" >&2
        status=1
      fi ;;
  esac
done
exit $status
