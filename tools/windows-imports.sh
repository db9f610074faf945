#!/bin/sh
# Checks that the programs and KivRT.dll of a Windows build folder load no
# DLL but Windows' own (KERNEL32.dll, msvcrt.dll) and KivRT.dll, so that the
# folder runs on a Windows machine with nothing else installed.
# Usage: tools/windows-imports.sh BIN_DIR
set -e
status=0
for file in "$1"/*.exe "$1"/*.dll; do
  imports=$(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u | tr '\n' ' ')
  echo "$(basename "$file"): $imports"
  for dll in $imports; do
    case "$dll" in
      KERNEL32.dll|msvcrt.dll|KivRT.dll) ;;
      *) echo "$(basename "$file") needs $dll, which Windows does not have" >&2; status=1 ;;
    esac
  done
done
exit $status
