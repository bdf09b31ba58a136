#!/usr/bin/env bash
# Fails unless SSE and 3DNow! instructions stay in the files made for them. A 32-bit build is
# i686 (i586 for Windows) + x87 everywhere else, so one stray xmm or mm instruction elsewhere
# would fault on a processor without that instruction set. Also: the SSE files use no multimedia
# register (they would need EMMS) and the 3DNow! files no SSE register (3DNow! processors
# without SSE run them).
#   scripts/check-isa-confinement.sh build/x86-32/libventhra_filter.a [objdump]
set -euo pipefail
archive=${1:?usage: $0 <static library> [objdump]}
objdump=${2:-objdump}

report=$("$objdump" -d --no-show-raw-insn "$archive" | awk '
  /file format/ { member = $1; sub(/:$/, "", member); next }
  /^[0-9a-f]+ <.*>:$/ { function_name = $2; sub(/:$/, "", function_name); next }
  {
    sse = /%xmm[0-7]/
    mmx = /%mm[0-7]/ || /\t(pf[a-z0-9]+|femms|emms)( |$)/
    if (!sse && !mmx) next
    if (member ~ /_sse\.cpp\.o(bj)?$/ || member ~ /sse_probe\.cpp\.o(bj)?$/) allowed = !mmx
    else if (member ~ /_3dnow\.cpp\.o(bj)?$/) allowed = !sse
    else allowed = 0
    if (!allowed && !((member, function_name) in reported)) {
      reported[member, function_name] = 1
      print member ": " function_name ": " (sse ? "SSE" : "multimedia") " instruction"
    }
  }')

if [ -n "$report" ]; then
  echo "$report" >&2
  exit 1
fi
echo "$archive: SSE only in *_sse files, 3DNow!/MMX only in *_3dnow files"
