#!/usr/bin/env bash
# Frames per second of venthra at each kernel level this machine runs, on the composite
# simulator's 720x480 dot-crawl clip at the default settings, Y4M written to a pipe, with one
# worker thread and with every core. Every round runs each level once, so that load from
# elsewhere falls on all of them alike; the median of the rounds is printed. Checks nothing.
#   scripts/kernel-levels-fps.sh [frames] [rounds] [levels...]
# Default: 150 frames, 5 rounds, levels scalar scalar-batched sse avx2 avx512 (those that do not
# run here are left out).
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-150}
rounds=${2:-5}
shift $(($# < 2 ? $# : 2))
levels=("$@")
[ ${#levels[@]} -gt 0 ] || levels=(scalar scalar-batched sse avx2 avx512)

bin=build/native
venthra=$bin/venthra/venthra
composite=$bin/tools/composite_sim/venthra-composite
for program in "$venthra" "$composite"; do
  [ -x "$program" ] || { echo "kernel-levels-fps: $program is not built" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$composite" --scene shapes --frames "$frames" --dirty "$work/clip.y4m"
cat "$work/clip.y4m" >/dev/null

runs=()
for level in "${levels[@]}"; do
  if "$venthra" --quiet -y --kernels "$level" --preview 0:"$work/probe.png" "$work/clip.y4m" \
    2>/dev/null; then
    runs+=("$level")
  else
    echo "($level: not run by this processor; left out)"
  fi
done

seconds_of() {
  local start end
  start=$(date +%s.%N)
  "$venthra" --quiet --kernels "$1" --threads "$2" "$work/clip.y4m" -o - | cat >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }'
}
median() {
  printf '%s\n' "$@" | sort -g |
    awk '{ t[NR] = $1 } END { print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

cores=$(nproc)
declare -A times
for ((round = 0; round < rounds; round++)); do
  for threads in 1 "$cores"; do
    for level in "${runs[@]}"; do
      times[$level,$threads]+=" $(seconds_of "$level" "$threads")"
    done
  done
done

echo "venthra fps by kernel level: $frames frames of 720x480, defaults, Y4M to a pipe, median of"
echo "$rounds interleaved rounds (load average now: $(cut -d' ' -f1-3 /proc/loadavg))"
printf '  %-16s %14s %14s\n' "--kernels" "--threads 1" "--threads $cores"
for level in "${runs[@]}"; do
  line=$(printf '  %-16s' "$level")
  for threads in 1 "$cores"; do
    # shellcheck disable=SC2086  # a list of numbers
    s=$(median ${times[$level,$threads]})
    line+=$(awk -v n="$frames" -v s="$s" 'BEGIN { printf " %14.1f", n / s }')
  done
  echo "$line"
done
