#!/bin/sh
# Checks that the programs and KivRT.dll of a Windows build folder (x64 or
# x86) load no DLL but Windows' own (KERNEL32.dll, msvcrt.dll) and KivRT.dll,
# so that the folder runs on a Windows machine with nothing else installed;
# that the board programs import from KivRT.dll the runtime's operations
# only, under their plain C names (no KivSim* function of the simulator, no
# decorated name such as _KivOpen@8), so that they also run with the maker's
# KivRT.dll; and that the simulator's KivRT.dll exports each operation under
# that name.
# Usage: tools/windows-imports.sh BIN_DIR
set -e
interface="BrondelRomCRC KivClose KivDisableDriverBoardProbes KivDownloadBitstream
KivEnableDriverBoardProbes KivFindBoard KivMicroDelay KivOpen KivReadInfo KivReadRbtFile KivSleep
KivStateFixCRC KivStateIsRAM KivStateLUT KivStateSetLUT"
in_interface() { printf '%s\n' $interface | grep -qx -- "$1"; }
status=0
for file in "$1"/*.exe "$1"/*.dll; do
  name=$(basename "$file")
  # objdump of the x64 tools reads x86 (PE32) files too.
  table=$(x86_64-w64-mingw32-objdump -p "$file")
  imports=$(printf '%s\n' "$table" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u | tr '\n' ' ' | sed 's/ $//')
  echo "$name: $imports"
  for dll in $imports; do
    case "$dll" in
      KERNEL32.dll|msvcrt.dll|KivRT.dll) ;;
      *) echo "$name needs $dll, which Windows does not have" >&2; status=1 ;;
    esac
  done
  case "$name" in
    dramcheck.exe|fwburn.exe)
      # The lines of KivRT.dll's import list: address, hint, name.
      runtime=$(printf '%s\n' "$table" |
        awk '/DLL Name:/ { from = ($3 == "KivRT.dll") } from && NF == 3 && $1 ~ /^[0-9a-f]+$/ { print $3 }')
      [ -n "$runtime" ] || { echo "$name imports nothing from KivRT.dll" >&2; status=1; }
      for function in $runtime; do
        in_interface "$function" && continue
        case "$function" in
          KivSim*) echo "$name imports the simulator's $function, which the maker's KivRT.dll does not have" >&2 ;;
          *) echo "$name imports $function from KivRT.dll, which is no operation of the runtime under its C name" >&2 ;;
        esac
        status=1
      done ;;
    KivRT.dll)
      exports=$(printf '%s\n' "$table" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p')
      for function in $interface; do
        printf '%s\n' "$exports" | grep -qx -- "$function" ||
          { echo "KivRT.dll does not export $function under that name" >&2; status=1; }
      done ;;
  esac
done
exit $status
