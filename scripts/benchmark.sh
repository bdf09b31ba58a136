#!/usr/bin/env bash
# How fast and how good venthra is against FFmpeg's dedot filter, on the same 720x480 NTSC clips
# made by the composite simulator. Prints figures; checks nothing.
#   scripts/benchmark.sh
# Environment: FRAMES (speed clip, default 150), RUNS (timed runs of each, median kept,
# default 5), QUALITY_FRAMES (each quality clip, default 30).
set -euo pipefail
cd "$(dirname "$0")/.."

frames=${FRAMES:-150}
runs=${RUNS:-5}
quality_frames=${QUALITY_FRAMES:-30}
cores=$(nproc)

scripts/install-deps.sh >/dev/null
cmake --preset native >/dev/null
cmake --build --preset native >/dev/null

bin=build/native
composite=$bin/tools/composite_sim/venthra-composite
measure=$bin/tools/measure/venthra-measure
venthra=$bin/venthra/venthra
for program in "$composite" "$measure"; do
  [ -x "$program" ] || { echo "benchmark: $program was not built" >&2; exit 1; }
done
have_venthra=yes
[ -x "$venthra" ] || have_venthra=no
status=0

work=out/benchmark
mkdir -p "$work"

# Wall-clock seconds of one run of "$@", output discarded; "nan" if it fails.
seconds_of() {
  local start end
  start=$(date +%s.%N)
  if ! "$@" >/dev/null 2>"$work/last-error"; then
    echo "benchmark: failed: $* ($(head -n 1 "$work/last-error"))" >&2
    echo nan
    return
  fi
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }'
}

median() {
  printf '%s\n' "$@" | sort -g |
    awk '{ t[NR] = $1 } END { print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

fps() { awk -v n="$frames" -v s="$1" 'BEGIN { if (s == "nan" || s <= 0) print "n/a"; else printf "%.1f", n / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "n/a" || b == "n/a") print "n/a"; else printf "%.2f", a / b }'; }

dedot() { ffmpeg -nostdin -v error -filter_threads "$1" -i "$2" -vf dedot=m=dotcrawl -f null -; }

echo "Machine: $cores cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')),"
echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine slows every figure)"
echo

# ---------------------------------------------------------------- speed
speed_clip=$work/speed.y4m
"$composite" --scene shapes --frames "$frames" --dirty "$speed_clip"
cat "$speed_clip" >/dev/null  # every run reads it from the page cache

venthra_run() { "$venthra" --quiet --threads "$1" "$speed_clip" -o -; }
temporal_run() { "$venthra" --quiet --temporal --threads "$1" "$speed_clip" -o -; }
dedot_run() { dedot "$1" "$speed_clip"; }
programs=(dedot)
[ "$have_venthra" = yes ] && programs=(venthra temporal dedot)

# Every round runs each variant once, so that load from elsewhere falls on all of them alike.
declare -A times_of fps_of
for ((round = 0; round < runs; round++)); do
  for threads in 1 "$cores"; do
    for program in "${programs[@]}"; do
      times_of[$program,$threads]+=" $(seconds_of "${program}_run" "$threads")"
    done
  done
done
for threads in 1 "$cores"; do
  for program in venthra temporal dedot; do
    times=${times_of[$program,$threads]:-}
    if [ -n "$times" ] && [[ "$times" != *nan* ]]; then
      # shellcheck disable=SC2086  # a list of numbers
      fps_of[$program,$threads]=$(fps "$(median $times)")
    else
      fps_of[$program,$threads]=n/a
    fi
  done
done

echo "Speed: frames per second on $frames frames of 720x480 (read from one Y4M file, output"
echo "discarded), median of $runs runs of each, taken in turns"
printf '  %-34s %12s %12s\n' "" "1 thread" "$cores threads"
printf '  %-34s %12s %12s\n' "venthra (defaults)" "${fps_of[venthra,1]}" "${fps_of[venthra,$cores]}"
printf '  %-34s %12s %12s\n' "venthra --temporal" "${fps_of[temporal,1]}" "${fps_of[temporal,$cores]}"
printf '  %-34s %12s %12s\n' "ffmpeg -vf dedot=m=dotcrawl" "${fps_of[dedot,1]}" "${fps_of[dedot,$cores]}"
printf '  %-34s %12s %12s\n' "ratio venthra / dedot" \
  "$(ratio "${fps_of[venthra,1]}" "${fps_of[dedot,1]}")" "$(ratio "${fps_of[venthra,$cores]}" "${fps_of[dedot,$cores]}")"
printf '  %-34s %12s %12s\n' "ratio venthra --temporal / dedot" \
  "$(ratio "${fps_of[temporal,1]}" "${fps_of[dedot,1]}")" "$(ratio "${fps_of[temporal,$cores]}" "${fps_of[dedot,$cores]}")"
echo "  (venthra --threads N; ffmpeg -filter_threads N)"
for figure in "${fps_of[@]}"; do
  [ "$figure" != n/a ] || status=1
done
echo

# ---------------------------------------------------------------- quality
echo "Quality against the clean original, $quality_frames frames of 720x480 per scene"
echo "(psnr_y: luma PSNR in dB, higher is better; dot_rms: RMS of the luma error band-passed"
echo "at the subcarrier's frequency, 0.265 cycles/pixel or 0.25 at 4fsc, in 8-bit codes, lower"
echo "is better; left: dot_rms as a share of the dirty clip's)"
printf '  %-26s %-22s %8s %8s %7s\n' scene clip psnr_y dot_rms left
# name | simulator options
scenes=(
  "bars|--scene bars"
  "zoneplate|--scene zoneplate"
  "shapes|--scene shapes"
  "pan|--scene pan"
  "shapes, comb decoder|--scene shapes --decoder comb"
  "shapes, progressive|--scene shapes --scan progressive"
  "pan, 4fsc sampling|--scene pan --sampling 4fsc"
)
for scene in "${scenes[@]}"; do
  name=${scene%%|*}
  # shellcheck disable=SC2086  # the options are words
  set -- ${scene#*|}
  tag=$(echo "$name" | tr -c 'a-z0-9\n' '-' | tr -s '-')
  sampling=13.5
  [[ "$scene" == *4fsc* ]] && sampling=4fsc
  dirty=$work/$tag-dirty.y4m
  clean=$work/$tag-clean.y4m
  "$composite" "$@" --frames "$quality_frames" --dirty "$dirty" --clean "$clean"
  declare -A result=()
  result[dirty]=$("$measure" --sampling "$sampling" "$clean" "$dirty")
  if [ "$have_venthra" = yes ]; then
    "$venthra" --quiet -y "$dirty" -o "$work/$tag-venthra.y4m" &&
      result[venthra]=$("$measure" --sampling "$sampling" "$clean" "$work/$tag-venthra.y4m") || status=1
    "$venthra" --quiet -y --temporal "$dirty" -o "$work/$tag-temporal.y4m" &&
      result[temporal]=$("$measure" --sampling "$sampling" "$clean" "$work/$tag-temporal.y4m") || status=1
  fi
  ffmpeg -nostdin -v error -y -i "$dirty" -vf dedot=m=dotcrawl -pix_fmt yuv420p -f yuv4mpegpipe "$work/$tag-dedot.y4m"
  result[dedot]=$("$measure" --sampling "$sampling" "$clean" "$work/$tag-dedot.y4m")
  dirty_dots=$(echo "${result[dirty]}" | sed 's/.*dot_rms=//')
  for clip in dirty venthra temporal dedot; do
    label=$clip
    [ "$clip" = venthra ] && label="venthra (defaults)"
    [ "$clip" = temporal ] && label="venthra --temporal"
    [ "$clip" = dedot ] && label="dedot=m=dotcrawl"
    line=${result[$clip]:-}
    if [ -z "$line" ]; then
      printf '  %-26s %-22s %8s %8s %7s\n' "$name" "$label" n/a n/a n/a
      continue
    fi
    psnr=$(echo "$line" | sed 's/.*psnr_y=\([^ ]*\).*/\1/')
    dots=$(echo "$line" | sed 's/.*dot_rms=//')
    left=$(awk -v a="$dots" -v b="$dirty_dots" 'BEGIN { if (b > 0) printf "%.0f%%", 100 * a / b; else print "-" }')
    printf '  %-26s %-22s %8s %8s %7s\n' "$name" "$label" "$psnr" "$dots" "$left"
  done
  unset result
done
echo

# ---------------------------------------------------------------- kernels and passes
for harness in kernels/kernel_bench passes/pass_bench; do
  if [ -x "$bin/$harness" ]; then
    echo "== $harness (ns per call / ms per frame, at each processor level this machine runs)"
    "$bin/$harness"
  else
    echo "== $harness: skipped, $bin/$harness is not built on this branch"
  fi
  echo
done

if [ "$have_venthra" = no ]; then
  echo "benchmark: $venthra is not built: its rows are n/a" >&2
  status=1
fi
exit $status
