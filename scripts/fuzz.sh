#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`: clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for a fixed time from its seed corpus.
#   scripts/fuzz.sh [SECONDS] [TARGET...]    default 30 seconds, every target
# FUZZ_WORKERS=N runs N fuzzing processes per target (libFuzzer's fork mode).
# The corpus grows in build/fuzz/corpus/<name> (seeded from fuzz/corpus/<name>); inputs that
# fail are written to build/fuzz/artifacts/. Exits non-zero when any target finds a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
workers=${FUZZ_WORKERS:-1}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"${BUILD_JOBS:-4}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in build/fuzz/fuzz/fuzz_*; do targets+=("$(basename "$t")"); done
fi

mkdir -p build/fuzz/artifacts
status=0
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  [ -d "fuzz/corpus/$name" ] && cp -n fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
  log=build/fuzz/$target.log
  args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/"$target"-)
  [ -f "fuzz/$name.dict" ] && args+=(-dict="fuzz/$name.dict")
  [ "$workers" -gt 1 ] && args+=(-fork="$workers")
  echo "== $target: ${seconds} s, $workers worker(s), corpus $corpus"
  start=$(date +%s)
  if build/fuzz/fuzz/"$target" "${args[@]}" "$corpus" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
  fi
  elapsed=$(( $(date +%s) - start ))
  execs=$(awk '/stat::number_of_executed_units:/ {s += $2} END {print s + 0}' "$log")
  if [ "$execs" -eq 0 ]; then  # fork mode reports only its progress lines
    execs=$(awk 'match($0, /^#[0-9]+/) {n = substr($0, 2, RLENGTH - 1)} END {print n + 0}' "$log")
  fi
  echo "$target: $result, ${execs:-0} executions in ${elapsed} s, corpus $(ls "$corpus" | wc -l) inputs"
  if [ "$result" = FAILED ]; then
    grep -E 'ERROR|runtime error|SUMMARY|fuzz:|Test unit written' "$log" | head -20
  fi
done
exit $status
