#!/usr/bin/env bash
# Installs what is needed, builds every preset and runs every test (what CI runs).
#   scripts/test.sh            everything
#   scripts/test.sh native     one preset (native, x86-32, windows, windows64, sanitize, fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(native x86-32 windows windows64 sanitize fuzz)

for preset in "${presets[@]}"; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "== $preset: test"
  case "$preset" in
    windows)
      scripts/check-windows-module.sh build/windows/host/Quorvil.auf
      scripts/check-instruction-sets.sh --i586 i686-w64-mingw32-objdump build/windows/host/Quorvil.auf
      scripts/check-windows32.sh
      ;;
    windows64) scripts/check-windows64.sh ;;
    fuzz) scripts/fuzz.sh 30 ;;
    x86-32)
      ctest --preset "$preset"
      scripts/check-instruction-sets.sh objdump build/x86-32/host/Quorvil.so
      ;;
    *) ctest --preset "$preset" ;;
  esac
done
echo "== all tests passed: ${presets[*]}"
