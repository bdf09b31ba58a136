#!/usr/bin/env bash
# Fails unless the Windows module is a 32-bit PE whose only export is GetFilterTable and whose
# imports are system DLLs only (no MinGW runtime DLL has to travel with it).
set -euo pipefail
module=${1:-build/windows/host/Quorvil.auf}
dump=$(i686-w64-mingw32-objdump -p "$module")

grep -q '^Magic[[:space:]]*010b' <<<"$dump" || { echo "$module: not a 32-bit PE (PE32) image" >&2; exit 1; }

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
echo "$module: PE32, exports GetFilterTable only, imports $(echo $imports | tr '\n' ' ')"
