#!/usr/bin/env bash
# Fails unless a Windows module is a PE image of the expected width whose only export is
# GetFilterTable and whose imports are system DLLs only (no MinGW runtime DLL has to travel
# with it).
#   check-windows-module.sh [--64] MODULE     (default: 32-bit, build/windows/host/Quorvil.auf)
set -euo pipefail
objdump=i686-w64-mingw32-objdump magic=010b kind="PE32"
if [ "${1:-}" = "--64" ]; then
  objdump=x86_64-w64-mingw32-objdump magic=020b kind="PE32+"
  shift
fi
module=${1:-build/windows/host/Quorvil.auf}
dump=$("$objdump" -p "$module")

grep -q "^Magic[[:space:]]*$magic" <<<"$dump" || { echo "$module: not a $kind image" >&2; exit 1; }

exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{on=1; next} on && /^[[:space:]]*\[/{print $NF; next} on{on=0}' <<<"$dump")
if [ "$exports" != "GetFilterTable" ]; then
  echo "$module: exports must be exactly GetFilterTable, found: ${exports:-nothing}" >&2
  exit 1
fi

imports=$(grep 'DLL Name:' <<<"$dump" | awk '{print tolower($3)}' | sort -u)
for dll in $imports; do
  case "$dll" in
    kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll) ;;
    *) echo "$module: imports $dll, which is not a system DLL" >&2; exit 1 ;;
  esac
done
echo "$module: $kind, exports GetFilterTable only, imports $(echo $imports | tr '\n' ' ')"
