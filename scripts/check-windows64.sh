#!/usr/bin/env bash
# The module's Windows-only code (its start-up without the C runtime, the SSE probe under a
# vectored exception handler, the export) run for real: builds the 64-bit Windows module and the
# small host program, runs them under wine64, and compares the luma of every output frame with
# what the same host program writes with the 64-bit Linux module.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset windows64 >/dev/null
cmake --build --preset windows64
cmake --preset native >/dev/null
cmake --build --preset native --target Quorvil venthra-module-host

module=build/windows64/host/Quorvil.auf
scripts/check-windows-module.sh --64 "$module"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A prefix of its own, kept between runs: creating one takes most of the time.
export WINEPREFIX=$PWD/build/windows64/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
/usr/lib/wine/wine64 build/windows64/tools/module_host/venthra-module-host.exe "$module" \
  "$work/windows.luma" >"$work/windows.txt"
build/native/tools/module_host/venthra-module-host build/native/host/Quorvil.so \
  "$work/linux.luma" >"$work/linux.txt"

tr -d '\r' <"$work/windows.txt" >"$work/windows.lf.txt"
echo "-- Windows (wine64):"
cat "$work/windows.lf.txt"
echo "-- Linux:"
cat "$work/linux.txt"
if ! cmp -s "$work/windows.luma" "$work/linux.luma" || ! cmp -s "$work/windows.lf.txt" "$work/linux.txt"; then
  echo "check-windows64: the Windows and Linux modules filter the same frames differently" >&2
  cmp "$work/windows.luma" "$work/linux.luma" >&2 || true
  exit 1
fi
echo "check-windows64: identical output, $(stat -c %s "$work/linux.luma") bytes of luma"
