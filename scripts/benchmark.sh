#!/usr/bin/env bash
# How fast and how good venthra is against FFmpeg's dedot filter, on the same NTSC and PAL clips
# made by the composite simulator: how much dot crawl each removes, and how much each changes a
# clean picture, in still and in moving parts; how fast each runs, writing Y4M to a pipe (dedot:
# no output) and lossless FFV1, on one thread and on every core, and how much processor time each
# takes (venthra's reader, writer and encoder threads work beside its filtering threads); how
# fast the frames alone move from the file to the pipe with no filter (a bound on the first);
# milliseconds per frame of each pass at each processor level; how fast and in how much memory
# venthra writes its default .mkv of a 10-bit 4:2:2 capture on 1 to every thread, against FFmpeg
# encoding the same FFV1 with no filter. Prints figures; checks nothing.
#   scripts/benchmark.sh
# Environment: FRAMES (speed clip, default 150), RUNS (timed runs of each, median kept,
# default 5), QUALITY_FRAMES (each quality clip, default 30), CAPTURE_FRAMES (the capture clip,
# default 300), SECTIONS (any of speed, capture, quality, kernels; default all four).
set -euo pipefail
cd "$(dirname "$0")/.."

frames=${FRAMES:-150}
runs=${RUNS:-5}
quality_frames=${QUALITY_FRAMES:-30}
cores=$(nproc)
sections=${SECTIONS:-speed capture quality kernels}
want() { [[ " $sections " == *" $1 "* ]]; }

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

# Wall-clock and processor seconds (user and system, every thread and process of the run) of
# one run of "$@", output discarded: "WALL CPU"; "nan nan" if it fails.
seconds_of() {
  local TIMEFORMAT='%R %U %S' timing
  if ! timing=$({ time "$@" >/dev/null 2>"$work/last-error"; } 2>&1); then
    echo "benchmark: failed: $* ($(head -n 1 "$work/last-error"))" >&2
    echo "nan nan"
    return
  fi
  echo "$timing" | awk '{ printf "%s %.3f", $1, $2 + $3 }'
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
if want speed; then
speed_clip=$work/speed.y4m
"$composite" --scene shapes --frames "$frames" --dirty "$speed_clip"
cat "$speed_clip" >/dev/null  # every run reads it from the page cache

# Y4M to a pipe against dedot with no output; then the default .mkv against dedot into the
# same FFV1 settings (version 3, 4 slices with CRCs, every frame a key frame, the encoder on
# every core).
pipe_out() { "$@" | cat >/dev/null; }
venthra_run() { pipe_out "$venthra" --quiet --threads "$1" "$speed_clip" -o -; }
temporal_run() { pipe_out "$venthra" --quiet --temporal --threads "$1" "$speed_clip" -o -; }
adaptive_run() { pipe_out "$venthra" --quiet --adaptive --threads "$1" "$speed_clip" -o -; }
dedot_run() { dedot "$1" "$speed_clip"; }
# The frames moved alone, nothing filtered: FFmpeg reads the clip and writes it as Y4M to the
# same kind of pipe. No filter that writes Y4M to a pipe runs faster here than this.
moved_run() { pipe_out ffmpeg -nostdin -v error -i "$speed_clip" -f yuv4mpegpipe -; }
venthra_mkv_run() { "$venthra" --quiet -y --threads "$1" "$speed_clip" -o "$work/speed-venthra.mkv"; }
dedot_mkv_run() {
  ffmpeg -nostdin -v error -y -filter_threads "$1" -i "$speed_clip" -vf dedot=m=dotcrawl \
    -c:v ffv1 -level 3 -slices 4 -slicecrc 1 -g 1 -threads "$cores" "$work/speed-dedot.mkv"
}
programs=(dedot dedot_mkv)
[ "$have_venthra" = yes ] && programs=(venthra temporal adaptive dedot moved venthra_mkv dedot_mkv)

# Every round runs each variant once, so that load from elsewhere falls on all of them alike.
declare -A times_of fps_of cpu_of cpu_ms_of
for ((round = 0; round < runs; round++)); do
  for threads in 1 "$cores"; do
    for program in "${programs[@]}"; do
      read -r wall cpu <<<"$(seconds_of "${program}_run" "$threads")"
      times_of[$program,$threads]+=" $wall"
      cpu_of[$program,$threads]+=" $cpu"
    done
  done
done
for threads in 1 "$cores"; do
  for program in venthra temporal adaptive dedot moved venthra_mkv dedot_mkv; do
    times=${times_of[$program,$threads]:-}
    if [ -n "$times" ] && [[ "$times" != *nan* ]]; then
      # shellcheck disable=SC2086  # a list of numbers
      fps_of[$program,$threads]=$(fps "$(median $times)")
    else
      fps_of[$program,$threads]=n/a
    fi
    cpus=${cpu_of[$program,$threads]:-}
    if [ -n "$cpus" ] && [[ "$cpus" != *nan* ]]; then
      # shellcheck disable=SC2086  # a list of numbers
      cpu_ms_of[$program,$threads]=$(awk -v n="$frames" -v s="$(median $cpus)" 'BEGIN { printf "%.2f", 1000 * s / n }')
    else
      cpu_ms_of[$program,$threads]=n/a
    fi
  done
done

row() { printf '  %-40s %12s %12s\n' "$1" "$2" "$3"; }
row_of() { row "$1" "${fps_of[$2,1]}" "${fps_of[$2,$cores]}"; }
ratio_row() {
  row "$1" "$(ratio "${fps_of[$2,1]}" "${fps_of[$3,1]}")" \
    "$(ratio "${fps_of[$2,$cores]}" "${fps_of[$3,$cores]}")"
}
echo "Speed: frames per second on $frames frames of 720x480 (read from one Y4M file), median of"
echo "$runs runs of each, taken in turns"
row "" "1 thread" "$cores threads"
echo " Y4M to a pipe; dedot with no output"
row_of "venthra (defaults) -o - | cat" venthra
row_of "venthra --temporal -o - | cat" temporal
row_of "venthra --adaptive -o - | cat" adaptive
row_of "ffmpeg -vf dedot=m=dotcrawl -f null -" dedot
ratio_row "ratio venthra / dedot" venthra dedot
ratio_row "ratio venthra --temporal / dedot" temporal dedot
ratio_row "ratio venthra --adaptive / --temporal" adaptive temporal
echo " The frames moved alone, no filter (the same command in both columns)"
row_of "ffmpeg -f yuv4mpegpipe - | cat" moved
ratio_row "ratio of that / dedot" moved dedot
echo " FFV1 .mkv (version 3, 4 slices with CRCs, every frame a key frame)"
row_of "venthra (defaults) -o out.mkv" venthra_mkv
row_of "ffmpeg -vf dedot=m=dotcrawl -c:v ffv1" dedot_mkv
ratio_row "ratio venthra / dedot" venthra_mkv dedot_mkv
ratio_row "ratio venthra .mkv / venthra pipe" venthra_mkv venthra
echo "  (venthra --threads N; ffmpeg -filter_threads N, its FFV1 encoder -threads $cores)"
echo " Processor time, ms per frame (user and system, every thread of the run, the pipe's cat too)"
cpu_row() { row "$1" "${cpu_ms_of[$2,1]}" "${cpu_ms_of[$2,$cores]}"; }
cpu_row "venthra (defaults) -o - | cat" venthra
cpu_row "ffmpeg -vf dedot=m=dotcrawl -f null -" dedot
cpu_row "venthra (defaults) -o out.mkv" venthra_mkv
cpu_row "ffmpeg -vf dedot=m=dotcrawl -c:v ffv1" dedot_mkv
for figure in "${fps_of[@]}"; do
  [ "$figure" != n/a ] || status=1
done
echo

# Milliseconds per 720x480 frame of each pass on one thread, at each processor level this
# machine runs, from the pass benchmark (its console output is in the kernels section): the
# core on 16-bit luma planes as venthra runs it, and the editor's frame entry on its records;
# on the planes also the adaptive mode, and its decision and composition alone.
pass_bench=$bin/benchmarks/pass_bench
if [ -x "$pass_bench" ]; then
  echo "Passes: ms per 720x480 frame on one thread (build/native/benchmarks/pass_bench)"
  "$pass_bench" --benchmark_filter='^(planes|frame)_720x480/' --benchmark_format=csv 2>/dev/null |
    awk -F, '
      /^"(planes|frame)_720x480\// {
        name = $1; gsub(/"/, "", name); split(name, part, "/")
        way = part[1]; level = part[2]; pass = part[3]
        if (!((way, level) in seen)) { seen[way, level] = 1; levels[way, ++count[way]] = level }
        ms[way, level, pass] = $3
      }
      function figure(v) { return v == "" ? "-" : sprintf("%.2f", v) }
      function table(way, title,    i, l) {
        printf "  %-34s %14s %14s %14s %14s %14s\n", title, "line passes", "temporal pass",
          "all three", "adaptive", "its decision"
        for (i = 1; i <= count[way]; i++) {
          l = levels[way, i]
          printf "    %-32s %14s %14s %14s %14s %14s\n", l, figure(ms[way, l, "line_passes"]),
            figure(ms[way, l, "temporal_pass"]), figure(ms[way, l, "all_three"]),
            figure(ms[way, l, "adaptive"]), figure(ms[way, l, "decision"])
        }
      }
      END {
        table("planes_720x480", "16-bit planes (venthra), level")
        table("frame_720x480", "editor records (module entry), level")
      }'
else
  echo "Passes: skipped, $pass_bench is not built on this branch"
fi
echo

fi

# ---------------------------------------------------------------- capture
if want capture; then
# A capture as archives keep it: 10-bit 4:2:2 at 720x486 (v210 from an SDI card, here the
# simulator's clip in that format), and the same clip at 8 bits. venthra's default .mkv of it on
# 1, 2, 4 and every thread, against FFmpeg encoding the same FFV1 (version 3, 4 slices with
# CRCs, every frame a key frame) with no filter on every core.
capture_frames=${CAPTURE_FRAMES:-300}
"$composite" --scene shapes --frames "$capture_frames" --size 720x486 --dirty "$work/capture-420p8.y4m"
ffmpeg -nostdin -v error -y -i "$work/capture-420p8.y4m" -pix_fmt yuv422p10le -strict -1 \
  "$work/capture-422p10.y4m"
ffmpeg -nostdin -v error -y -i "$work/capture-420p8.y4m" -pix_fmt yuv422p "$work/capture-422p8.y4m"
cat "$work/capture-422p10.y4m" "$work/capture-422p8.y4m" >/dev/null

# Wall-clock seconds, processor seconds and peak resident memory (KiB) of one run of "$@":
# "WALL CPU PEAK"; "nan nan nan" if it fails.
measured_run() {
  if ! /usr/bin/time -o "$work/last-time" -f '%e %U %S %M' "$@" >/dev/null 2>"$work/last-error"; then
    echo "benchmark: failed: $* ($(head -n 1 "$work/last-error"))" >&2
    echo "nan nan nan"
    return
  fi
  awk '{ printf "%s %.3f %s", $1, $2 + $3, $4 }' "$work/last-time"
}
capture_command() {  # PROGRAM DEPTH THREADS: sets the array command
  if [ "$1" = venthra ]; then
    command=("$venthra" --quiet -y --threads "$3" "$work/capture-422p$2.y4m"
      -o "$work/capture-venthra.mkv")
  else
    command=(ffmpeg -nostdin -v error -y -i "$work/capture-422p$2.y4m" -c:v ffv1 -level 3
      -slices 4 -slicecrc 1 -g 1 -threads "$3" "$work/capture-ffmpeg.mkv")
  fi
}
thread_counts=$(printf '%s\n' 1 2 4 "$cores" | sort -nu | tr '\n' ' ')
capture_variants=()
if [ "$have_venthra" = yes ]; then
  for threads in $thread_counts; do capture_variants+=("venthra 10 $threads"); done
  capture_variants+=("venthra 8 1" "venthra 8 $cores")
fi
capture_variants+=("ffmpeg 10 $cores" "ffmpeg 8 $cores")
declare -A capture_wall capture_cpu capture_peak
for ((round = 0; round < runs; round++)); do
  for variant in "${capture_variants[@]}"; do
    read -r program depth threads <<<"$variant"
    capture_command "$program" "$depth" "$threads"
    read -r wall cpu peak <<<"$(measured_run "${command[@]}")"
    capture_wall[$variant]+=" $wall"
    capture_cpu[$variant]+=" $cpu"
    capture_peak[$variant]+=" $peak"
  done
done
# shellcheck disable=SC2086  # lists of numbers
capture_median() { [[ "$1" == *nan* ]] && echo nan || median $1; }
declare -A capture_fps
echo "Capture: $capture_frames frames of 720x486 4:2:2 (read from one Y4M file) to the default .mkv,"
echo "median of $runs runs of each, taken in turns; load average now: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '  %-44s %8s %8s %10s %12s\n' "" "fps" "seconds" "peak MB" "CPU ms/frame"
for variant in "${capture_variants[@]}"; do
  read -r program depth threads <<<"$variant"
  wall=$(capture_median "${capture_wall[$variant]}")
  cpu=$(capture_median "${capture_cpu[$variant]}")
  peak=$(capture_median "${capture_peak[$variant]}")
  capture_fps[$variant]=$(awk -v n="$capture_frames" -v s="$wall" 'BEGIN { if (s == "nan" || s <= 0) print "n/a"; else printf "%.1f", n / s }')
  if [ "$program" = venthra ]; then
    label="venthra --threads $threads, $depth-bit"
  else
    label="ffmpeg -c:v ffv1 -threads $threads, $depth-bit, no filter"
  fi
  printf '  %-44s %8s %8s %10s %12s\n' "$label" "${capture_fps[$variant]}" "$wall" \
    "$(awk -v k="$peak" 'BEGIN { if (k == "nan") print "n/a"; else printf "%.0f", k / 1024 }')" \
    "$(awk -v n="$capture_frames" -v s="$cpu" 'BEGIN { if (s == "nan") print "n/a"; else printf "%.2f", 1000 * s / n }')"
  [ "${capture_fps[$variant]}" != n/a ] || status=1
done
if [ "$have_venthra" = yes ]; then
  printf '  %-44s %8s\n' "ratio venthra / ffmpeg, 10-bit, $cores threads" \
    "$(ratio "${capture_fps[venthra 10 $cores]}" "${capture_fps[ffmpeg 10 $cores]}")"
  printf '  %-44s %8s\n' "ratio venthra $cores threads / 1 thread, 10-bit" \
    "$(ratio "${capture_fps[venthra 10 $cores]}" "${capture_fps[venthra 10 1]}")"
fi
echo
fi

# ---------------------------------------------------------------- quality
if want quality; then
# One field of a venthra-measure line: field NAME LINE.
field() { echo "$2" | tr ' ' '\n' | sed -n "s/^$1=//p"; }

# Runs one setting on "$input" into "$output": dedot, or venthra with the given options. Prints
# nothing on success; "refused" when venthra turns the frame size down, "failed" otherwise.
filter_clip() {
  local setting=$1 input=$2 output=$3
  shift 3
  if [ "$setting" = dedot ]; then
    ffmpeg -nostdin -v error -y -i "$input" -vf dedot=m=dotcrawl -pix_fmt yuv420p \
      -f yuv4mpegpipe "$output" 2>"$work/last-error" || { echo failed; return; }
    return
  fi
  if ! "$venthra" --quiet -y "$@" "$input" -o "$output" 2>"$work/last-error"; then
    if grep -q "limit of" "$work/last-error"; then echo refused; else echo failed; fi
    rm -f "$output"
  fi
}

# name | system | simulator options
scenes=(
  "bars|ntsc|--scene bars"
  "zoneplate|ntsc|--scene zoneplate"
  "shapes|ntsc|--scene shapes"
  "pan|ntsc|--scene pan"
  "shapes, comb decoder|ntsc|--scene shapes --decoder comb"
  "shapes, progressive|ntsc|--scene shapes --scan progressive"
  "pan, 4fsc sampling|ntsc|--scene pan --sampling 4fsc"
  "saturated|ntsc|--scene saturated"
  "PAL bars|pal|--system pal --scene bars"
  "PAL shapes|pal|--system pal --scene shapes"
  "PAL pan|pal|--system pal --scene pan"
  "PAL shapes, comb|pal|--system pal --scene shapes --decoder comb"
  "PAL saturated|pal|--system pal --scene saturated"
)
settings=(venthra temporal adaptive dedot)
declare -A options_of=([venthra]="" [temporal]="--temporal" [adaptive]="--adaptive" [dedot]="")
declare -A label_of=([dirty]="dirty (no filter)" [venthra]="venthra (defaults)"
  [temporal]="venthra --temporal" [adaptive]="venthra --adaptive" [dedot]="dedot=m=dotcrawl")

cleaning_rows=()
harm_rows=()
declare -A harm_done=()
for scene in "${scenes[@]}"; do
  IFS='|' read -r name system scene_options <<<"$scene"
  tag=$(echo "$name" | tr '[:upper:]' '[:lower:]' | tr -c 'a-z0-9\n' '-' | tr -s '-')
  sampling=13.5
  [[ "$scene_options" == *4fsc* ]] && sampling=4fsc
  dirty=$work/$tag-dirty.y4m
  clean=$work/$tag-clean.y4m
  # shellcheck disable=SC2086  # the options are words
  "$composite" $scene_options --frames "$quality_frames" --dirty "$dirty" --clean "$clean"
  measure_against() { "$measure" --system "$system" --sampling "$sampling" --mask-from "$clean" "$clean" "$1"; }

  # Cleaning: each setting on the composite clip.
  dirty_line=$(measure_against "$dirty")
  dirty_dots=$(field dot_rms "$dirty_line")
  share=$(field moving_share "$dirty_line")
  for setting in dirty "${settings[@]}"; do
    line=$dirty_line
    if [ "$setting" != dirty ]; then
      out=$work/$tag-$setting.y4m
      # shellcheck disable=SC2086
      outcome=$(filter_clip "$setting" "$dirty" "$out" ${options_of[$setting]})
      [ "$outcome" = failed ] && status=1
      line=$outcome
      [ -z "$outcome" ] && line=$(measure_against "$out")
    fi
    if [ "$line" = refused ] || [ "$line" = failed ]; then
      cleaning_rows+=("$(printf '  %-26s %-20s %8s %8s %6s %8s %8s %8s %8s' "$name" "${label_of[$setting]}" \
        "$line" - - - - - -)")
      continue
    fi
    left=$(awk -v a="$(field dot_rms "$line")" -v b="$dirty_dots" \
      'BEGIN { if (b > 0) printf "%.0f%%", 100 * a / b; else print "-" }')
    cleaning_rows+=("$(printf '  %-26s %-20s %8s %8s %6s %8s %8s %8s %8s' "$name" "${label_of[$setting]}" \
      "$(field psnr_y "$line")" "$(field dot_rms "$line")" "$left" \
      "$(field still_psnr_y "$line")" "$(field still_dot_rms "$line")" \
      "$(field moving_psnr_y "$line")" "$(field moving_dot_rms "$line")")")
  done

  # Harm: each setting on the clean scene, once per distinct clean scene.
  sum=$(md5sum <"$clean" | cut -d' ' -f1)
  if [ -z "${harm_done[$sum]:-}" ]; then
    harm_done[$sum]=1
    harm_name=${name%%, comb*}
    harm_name=${harm_name/, 4fsc sampling/}
    for setting in "${settings[@]}"; do
      out=$work/$tag-$setting-on-clean.y4m
      # shellcheck disable=SC2086
      outcome=$(filter_clip "$setting" "$clean" "$out" ${options_of[$setting]})
      [ "$outcome" = failed ] && status=1
      if [ -n "$outcome" ]; then
        harm_rows+=("$(printf '  %-26s %-20s %8s %8s %8s %7s' "$harm_name" "${label_of[$setting]}" "$outcome" - - "$share")")
        continue
      fi
      line=$(measure_against "$out")
      harm_rows+=("$(printf '  %-26s %-20s %8s %8s %8s %7s' "$harm_name" "${label_of[$setting]}" \
        "$(field psnr_y "$line")" "$(field still_psnr_y "$line")" "$(field moving_psnr_y "$line")" "$share")")
    done
  fi
done

echo "Cleaning: each setting on the composite clips, against the clean original; $quality_frames"
echo "frames of 720x480 (PAL: 720x576) per scene. psnr_y: luma PSNR in dB, higher is better;"
echo "dot_rms: RMS of the luma error band-passed at the subcarrier's frequency (NTSC 0.265"
echo "cycles/pixel, PAL 0.328, 4fsc 0.25), in 8-bit codes, lower is better; left: dot_rms as a"
echo "share of the dirty clip's. still / moving: the same over the pixels that do not move /"
echo "move in the clean source (luma change of more than 2 codes from the previous or next"
echo "frame, grown by 2 pixels; venthra-measure --mask-from)."
printf '  %-26s %-20s %8s %8s %6s %8s %8s %8s %8s\n' scene clip psnr_y dot_rms left \
  still_db still_dot moving_db moving_dot
printf '%s\n' "${cleaning_rows[@]}"
echo
echo "Harm: each setting on the clean scene itself (before composite), luma PSNR against it in"
echo "dB: what the filter changes in a picture with no dots at all; higher is less harm, inf is"
echo "untouched. moving: share of the pixels that move."
printf '  %-26s %-20s %8s %8s %8s %7s\n' scene setting psnr_y still_db moving_db moving
printf '%s\n' "${harm_rows[@]}"
echo

# Fields apart: the interlaced NTSC scenes filtered as whole frames, against the same filter run
# on the fields apart, two ways: each field as a frame of its own, in time order
# (separatefields, then weave), or both fields of a frame stacked, each picture's neighbours then
# being the fields of the same parity (il=l=d:c=d, then il=l=i:c=i).
if [ "$have_venthra" = yes ]; then
  echo "Fields apart: interlaced scenes filtered as whole frames or field by field (cleaning:"
  echo "psnr_y and dot_rms against the clean original; harm: psnr_y of the clean scene filtered)"
  printf '  %-20s %-20s %-34s %8s %8s %8s\n' scene setting way psnr_y dot_rms harm_db
  for name in bars shapes pan shapes-comb-decoder; do
    for setting in venthra temporal; do
      for way in whole separatefields stacked; do
        row=()
        for source in dirty clean; do
          input=$work/$name-$source.y4m
          out=$work/$name-$setting-$way-$source.y4m
          # shellcheck disable=SC2086
          case $way in
            whole) "$venthra" --quiet -y ${options_of[$setting]} "$input" -o "$out" ;;
            separatefields)
              ffmpeg -nostdin -v error -i "$input" -vf separatefields -f yuv4mpegpipe - |
                "$venthra" --quiet ${options_of[$setting]} - -o - |
                ffmpeg -nostdin -v error -y -f yuv4mpegpipe -i - -vf weave=first_field=top \
                  -f yuv4mpegpipe "$out" ;;
            stacked)
              ffmpeg -nostdin -v error -i "$input" -vf il=l=d:c=d -f yuv4mpegpipe - |
                "$venthra" --quiet ${options_of[$setting]} - -o - |
                ffmpeg -nostdin -v error -y -f yuv4mpegpipe -i - -vf il=l=i:c=i \
                  -f yuv4mpegpipe "$out" ;;
          esac
          row+=("$("$measure" "$work/$name-clean.y4m" "$out")")
        done
        label=$way
        [ "$way" = whole ] && label="whole frames"
        [ "$way" = separatefields ] && label="fields as frames (separatefields)"
        [ "$way" = stacked ] && label="fields stacked (il)"
        printf '  %-20s %-20s %-34s %8s %8s %8s\n' "$name" "${label_of[$setting]}" "$label" \
          "$(field psnr_y "${row[0]}")" "$(field dot_rms "${row[0]}")" "$(field psnr_y "${row[1]}")"
      done
    done
  done
  echo
fi
fi

# ---------------------------------------------------------------- kernels and passes
if want kernels; then
for harness in benchmarks/kernel_bench benchmarks/pass_bench benchmarks/temporal_pass_batched_bench \
  benchmarks/luma_rows_bench; do
  if [ -x "$bin/$harness" ]; then
    echo "== $harness (ns per call / ms per frame, at each processor level this machine runs)"
    "$bin/$harness"
  else
    echo "== $harness: skipped, $bin/$harness is not built on this branch"
  fi
  echo
done
fi

if [ "$have_venthra" = no ]; then
  echo "benchmark: $venthra is not built: its rows are n/a" >&2
  status=1
fi
exit $status
