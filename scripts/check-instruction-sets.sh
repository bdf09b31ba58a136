#!/usr/bin/env bash
# Fails if a 32-bit module uses an instruction set beyond its baseline outside the SSE and 3DNow!
# kernels: xmm, mm or 3DNow! (pf*, femms) instructions anywhere else, and, with --i586, any
# CMOV/FCOMI (i686 instructions some 3DNow! processors lack) outside the SSE kernels.
#   check-instruction-sets.sh [--i586] OBJDUMP MODULE
set -euo pipefail
i586=0
if [ "${1:-}" = "--i586" ]; then i586=1; shift; fi
objdump=$1
module=$2

report=$("$objdump" -d --no-show-raw-insn "$module" | awk -v i586="$i586" '
  /^[0-9a-f]+ <.*>:$/ { fn = $2; next }
  {
    vector = ($0 ~ /%xmm|%mm[0-7]|\tpf[a-z0-9]+|\tfemms|\tmovnt|\tsfence/)
    i686 = ($0 ~ /\tcmov|\tf(u)?comi/)
    if (vector && fn !~ /Sse|3DNow|ClearXmm0/) print "vector instruction in " fn ": " $0
    # Every SSE processor has CMOV, and the compiler uses it inside functions built for SSE.
    if (i586 && i686 && fn !~ /Sse/) print "i686 instruction in " fn ": " $0
  }' | head -20)

if [ -n "$report" ]; then
  echo "$module: instructions beyond the baseline outside the SSE and 3DNow! kernels:" >&2
  echo "$report" >&2
  exit 1
fi
echo "$module: SSE and 3DNow! instructions only inside their kernels$([ $i586 = 1 ] && echo '; no i686-only instructions')"
