#!/usr/bin/env bash
# Prints one line per case, "<case> <sha256>", sorted by case name: the bytes the filter writes at
# every kernel level, through the venthra program (Y4M clips made here from the composite
# simulator and FFmpeg's testsrc2, at even and odd sizes, 8-bit 4:2:0 and 10-bit 4:2:2) and
# through the module (native, and the 32-bit build on processors of each level). The same builds
# always print the same lines, so a change that must leave every output bit alone is checked by
# comparing this script's output before and after it. The clips themselves are listed too
# ("clip/..."), to tell a changed input (another FFmpeg) from a changed filter.
#   scripts/output-digests.sh [--only venthra|module] NATIVE_BUILD [X86_32_BUILD]
# X86_32_BUILD is needed unless --only venthra. Progress goes to stderr. JOBS=N sets how many
# cases run at once (default: one per core); about 4 minutes of processor time in all, most of
# it emulated. COMPOSITE=PROGRAM makes the clips with another build's simulator, so that a change
# to the simulator does not show up as a change of every filtered output. WIDE=1 adds every
# venthra case at the batch levels this processor runs (venthra itself is asked which), checks
# that each gives the bytes of the level it reproduces (scalar-batched the scalar level's, AVX2
# and AVX-512 the SSE level's; exit status 1 otherwise) and prints the AVX2 and AVX-512 lines
# too (a scalar-batched line would only repeat its scalar line). MKV=1 adds venthra's
# default .mkv output (FFV1) of 8-bit clips in every chroma sampling and gray, on 1 and 4
# threads, as the file's digest.
set -euo pipefail

usage() {
  echo "usage: $0 [--only venthra|module] NATIVE_BUILD [X86_32_BUILD]" >&2
  exit 2
}

only=all
if [ "${1:-}" = "--only" ]; then
  [ $# -ge 2 ] || usage
  only=$2
  shift 2
  case "$only" in venthra | module) ;; *) usage ;; esac
fi
[ $# -ge 1 ] && [ $# -le 2 ] || usage
[ "$only" = venthra ] || [ $# -eq 2 ] || usage

absolute() { (cd "$1" && pwd); }
native=$(absolute "$1")
build32=""
[ $# -lt 2 ] || build32=$(absolute "$2")

export VENTHRA=$native/venthra/venthra
export MODULE_HOST=$native/tools/module_host/venthra-module-host
export MODULE=$native/host/Quorvil.so
export MODULE_HOST32=$build32/tools/module_host/venthra-module-host
export MODULE32=$build32/host/Quorvil.so
simulator=${COMPOSITE:-$native/tools/composite_sim/venthra-composite}

needed=()
[ "$only" = module ] || needed+=("$VENTHRA" "$simulator")
[ "$only" = venthra ] || needed+=("$MODULE_HOST" "$MODULE" "$MODULE_HOST32" "$MODULE32")
for file in "${needed[@]}"; do
  [ -f "$file" ] || { echo "$0: missing $file (build first)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WORK=$work
mkdir -p "$work/clips" "$work/out" "$work/digests" "$work/logs"

# --- Clips ------------------------------------------------------------------------------------
# Odd sizes are cut from an even clip in 4:4:4, where FFmpeg's crop keeps an odd size (in 4:2:0
# it rounds down to the chroma grid); the luma is copied untouched, dot crawl and all.
ffmpeg_y4m() {  # ffmpeg_y4m OUT INPUT_AND_FILTER_OPTIONS...
  local out=$1
  shift
  ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -fflags +bitexact "$@" -flags:v +bitexact \
    -strict -1 -f yuv4mpegpipe -y "$out"
}
cut_to() {  # cut_to IN SIZE_WxH PIXEL_FORMAT OUT
  ffmpeg_y4m "$4" -i "$1" -vf "format=yuv444p,crop=${2%x*}:${2#*x}:0:0,format=$3"
}
# FFmpeg 5.1's Y4M writer drops the last byte of every chroma row of an odd-width picture at more
# than 8 bits, so such a clip is written here from FFmpeg's raw frames.
cut_to_422p10() {  # cut_to_422p10 IN SIZE_WxH OUT
  local width=${2%x*} height=${2#*x} raw=$3.raw
  ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -i "$1" \
    -vf "format=yuv444p,crop=$width:$height:0:0,format=yuv422p10le" -f rawvideo -y "$raw"
  local frame_bytes=$((width * height * 2 + 2 * ((width + 1) / 2) * height * 2))
  local frames=$(($(stat -c %s "$raw") / frame_bytes))
  {
    echo "YUV4MPEG2 W$width H$height F30000:1001 Ip A1:1 C422p10 XYSCSS=422P10"
    for ((i = 0; i < frames; ++i)); do
      echo FRAME
      dd if="$raw" bs="$frame_bytes" skip="$i" count=1 status=none
    done
  } >"$3"
  rm "$raw"
}
testsrc2() {  # testsrc2 SIZE FRAMES OUT
  ffmpeg_y4m "$3" -f lavfi -i "testsrc2=size=$1:rate=30000/1001" -frames:v "$2" -pix_fmt yuv420p
}

if [ "$only" != module ]; then
  echo "making clips in $work" >&2
  c=$work/clips
  "$simulator" --scene shapes --frames 12 --dirty "$c/shapes-720x480-420p8.y4m"
  "$simulator" --scene pan --seed 3 --size 334x202 --frames 8 --dirty "$c/pan-334x202.y4m"
  testsrc2 720x480 12 "$c/testsrc2-720x480.y4m"
  testsrc2 334x202 8 "$c/testsrc2-334x202.y4m"
  # The simulator puts dot crawl on testsrc2's pictures as well (progressive, unlike its own scenes).
  "$simulator" --input "$c/testsrc2-720x480.y4m" --dirty "$c/testsrc2-dotted-720x480.y4m"
  "$simulator" --input "$c/testsrc2-334x202.y4m" --dirty "$c/testsrc2-dotted-334x202.y4m"
  ffmpeg_y4m "$c/shapes-720x480-422p10.y4m" -i "$c/shapes-720x480-420p8.y4m" -pix_fmt yuv422p10le
  cut_to "$c/testsrc2-dotted-720x480.y4m" 720x479 yuv420p "$c/testsrc2-720x479-420p8.y4m"
  cut_to "$c/pan-334x202.y4m" 333x201 yuv420p "$c/pan-333x201-420p8.y4m"
  cut_to_422p10 "$c/testsrc2-dotted-334x202.y4m" 333x201 "$c/testsrc2-333x201-422p10.y4m"
  rm "$c/pan-334x202.y4m" "$c"/testsrc2-334x202.y4m "$c"/testsrc2-720x480.y4m "$c"/testsrc2-dotted-*.y4m

  large_clips=(shapes-720x480-420p8 shapes-720x480-422p10 testsrc2-720x479-420p8)
  small_clips=(pan-333x201-420p8 testsrc2-333x201-422p10)
  mkv_clips=()
  if [ "${MKV:-0}" = 1 ]; then
    # Lossless FFV1 clips: Y4M has no tags for some of these samplings.
    for format in yuv422p yuv444p yuv411p yuv410p yuv440p gray; do
      ffmpeg -nostdin -v error -threads 1 -i "$c/shapes-720x480-420p8.y4m" -pix_fmt "$format" \
        -c:v ffv1 -flags:v +bitexact -fflags +bitexact -y "$c/shapes-720x480-$format.mkv"
      mkv_clips+=("shapes-720x480-$format.mkv")
    done
    mkv_clips+=(shapes-720x480-420p8.y4m pan-333x201-420p8.y4m)
    for clip in "${mkv_clips[@]}"; do
      [[ "$clip" == *.mkv ]] || continue
      echo "clip/$clip $(sha256sum <"$c/$clip" | cut -d' ' -f1)" >"$work/digests/clip-$clip"
    done
  fi
  for clip in "${large_clips[@]}" "${small_clips[@]}"; do
    digest=$(sha256sum <"$c/$clip.y4m" | cut -d' ' -f1)
    echo "clip/$clip $digest" >"$work/digests/clip-$clip"
  done
fi

# --- Cases ------------------------------------------------------------------------------------
# region stops just inside the small clips' last row and column and well inside the large ones;
# region-temporal lies one or two pixels inside the small clips' edges.
setting_options() {
  case "$1" in
    defaults) ;;
    temporal) echo --temporal --no-horizontal --no-vertical ;;
    temporal-lines) echo --temporal ;;
    horizontal) echo --no-vertical ;;
    vertical) echo --no-horizontal ;;
    all-off) echo --no-horizontal --no-vertical ;;
    region) echo --range-top 17 --range-bottom 199 --range-left 29 --range-right 331 ;;
    region-temporal) echo --temporal --range-top 3 --range-bottom 198 --range-left 1 --range-right 330 ;;
    keyframes) echo --keyframes 0,5,9 --keyframe-window 2 ;;
    show-range) echo --show-range --range-top 17 --range-bottom 199 --range-left 29 --range-right 331 ;;
    thresholds) echo --temporal --dot-threshold 8 --spatial-threshold 60 --temporal-threshold 20 ;;
    thresholds-zero) echo --temporal --dot-threshold 0 --spatial-threshold 0 --temporal-threshold 0 ;;
    thresholds-max) echo --temporal --dot-threshold 10 --spatial-threshold 500 --temporal-threshold 200 ;;
    *) echo "unknown setting $1" >&2; return 1 ;;
  esac
}
settings=(defaults temporal temporal-lines horizontal vertical all-off region region-temporal keyframes show-range
  thresholds thresholds-zero thresholds-max)
export -f setting_options

# One job a line, no paths in it: "module LEVEL" or "venthra CLIP SETTING KERNELS THREADS".
# Emulated jobs come first, the slowest first, so that the cheap native ones fill in around them.
jobs_file=$work/jobs
: >"$jobs_file"
if [ "$only" != venthra ]; then
  printf 'module %s\n' scalar-pentium2 3dnow-athlon sse-pentium3 native >>"$jobs_file"
fi
# The batch levels venthra runs on this processor, each with the level whose bytes it must give.
wide=()
declare -A same_bits_as=([scalar-batched]=scalar [avx2]=sse [avx512]=sse)
if [ "${WIDE:-0}" = 1 ] && [ "$only" != module ]; then
  for level in scalar-batched avx2 avx512; do
    if "$VENTHRA" --quiet -y --kernels "$level" --preview 0:"$work/probe.png" \
      "$work/clips/pan-333x201-420p8.y4m" >/dev/null 2>&1; then
      wide+=("$level")
    fi
  done
fi
if [ "$only" != module ]; then
  for clip in "${small_clips[@]}"; do
    for setting in "${settings[@]}"; do echo "venthra $clip $setting 3dnow 1"; done
  done >>"$jobs_file"
  echo "venthra testsrc2-333x201-422p10 temporal-lines 3dnow 4" >>"$jobs_file"
  for clip in "${large_clips[@]}" "${small_clips[@]}"; do
    for setting in "${settings[@]}"; do
      for kernels in scalar sse "${wide[@]}"; do echo "venthra $clip $setting $kernels 1"; done
    done
  done >>"$jobs_file"
  for setting in defaults temporal-lines keyframes; do
    for kernels in scalar sse "${wide[@]}"; do
      echo "venthra shapes-720x480-420p8 $setting $kernels 4"
    done
  done >>"$jobs_file"
  for clip in "${mkv_clips[@]}"; do
    for threads in 1 4; do echo "mkv $clip $threads"; done
  done >>"$jobs_file"
fi

# In one write, so that the reports of jobs failing together do not interleave; without qemu's
# warnings about the processor model.
report_failure() {  # report_failure CASE LOG
  printf '%s\n' "FAILED $1:" "$(grep -v "TCG doesn't support requested feature" "$2")" >&2
}

run_venthra() {  # run_venthra CLIP SETTING KERNELS THREADS
  local name="venthra/$1/$2/$3" emulator=() options
  [ "$4" = 1 ] || name+="-t$4"
  [ "$3" != 3dnow ] || emulator=(qemu-x86_64 -cpu phenom)
  read -ra options <<<"$(setting_options "$2")"
  local out=$WORK/out/${name//\//_}.y4m log=$WORK/logs/${name//\//_}
  if ! "${emulator[@]}" "$VENTHRA" --quiet --threads "$4" --kernels "$3" "${options[@]}" \
    "$WORK/clips/$1.y4m" -o "$out" >"$log" 2>&1; then
    report_failure "$name" "$log"
    return 1
  fi
  echo "$name $(sha256sum <"$out" | cut -d' ' -f1)" >"$WORK/digests/${name//\//_}"
  rm "$out"
}

run_mkv() {  # run_mkv CLIP THREADS
  local name="venthra-mkv/$1/t$2"
  local out=$WORK/out/${name//\//_}.mkv log=$WORK/logs/${name//\//_}
  if ! "$VENTHRA" --quiet --threads "$2" "$WORK/clips/$1" -o "$out" >"$log" 2>&1; then
    report_failure "$name" "$log"
    return 1
  fi
  echo "$name $(sha256sum <"$out" | cut -d' ' -f1)" >"$WORK/digests/${name//\//_}"
  rm "$out"
}

# The module host writes the luma of every frame of its runs one after another, all runs the
# same size, and prints a line per run; each run gets a case of its own.
run_module() {  # run_module LEVEL
  local host=$MODULE_HOST32 module=$MODULE32 emulator=()
  case "$1" in
    native) host=$MODULE_HOST module=$MODULE ;;
    scalar-pentium2) emulator=(qemu-i386 -cpu pentium2) ;;
    # qemu's athlon reports SSE2 too, which the C library would use; 3DNow! alone needs both off.
    3dnow-athlon) emulator=(qemu-i386 -cpu athlon,-sse,-sse2) ;;
    sse-pentium3) emulator=(qemu-i386 -cpu pentium3) ;;
  esac
  local out=$WORK/out/module-$1.bin report=$WORK/logs/module-$1.txt
  if ! "${emulator[@]}" "$host" "$module" "$out" >"$report" 2>"$report.err"; then
    report_failure "module/$1" "$report.err"
    return 1
  fi
  local runs size
  runs=$(wc -l <"$report")
  size=$(stat -c %s "$out")
  if [ "$runs" -eq 0 ] || [ $((size % runs)) -ne 0 ]; then
    echo "module/$1: $size bytes do not split into $runs runs" >&2
    return 1
  fi
  local run=0 title slug
  while IFS= read -r title; do
    slug=$(sed -E 's/ +[0-9a-f]{16} +[0-9]+ luma values changed$//; s/[^A-Za-z0-9]+/-/g; s/-$//' \
      <<<"$title" | tr 'A-Z' 'a-z')
    run=$((run + 1))
    echo "module/$1/$run-$slug $(dd if="$out" bs=$((size / runs)) skip=$((run - 1)) count=1 \
      status=none | sha256sum | cut -d' ' -f1)" >>"$WORK/digests/module-$1"
  done <"$report"
  rm "$out"
}

run_job() {
  local start=$SECONDS kind=$1
  shift
  "run_$kind" "$@" || return 1
  echo "  $kind $* ($((SECONDS - start)) s)" >&2
}
export -f report_failure run_venthra run_mkv run_module run_job

count=$(wc -l <"$jobs_file")
echo "running $count jobs, ${JOBS:-$(nproc)} at once" >&2
start=$SECONDS
if ! xargs -a "$jobs_file" -d '\n' -n 1 -P "${JOBS:-$(nproc)}" bash -c 'run_job $1' _; then
  echo "$0: some cases failed (see above)" >&2
  exit 1
fi
echo "all jobs done in $((SECONDS - start)) s" >&2

grep -hv '^venthra/[^/]*/[^/]*/scalar-batched' "$work"/digests/* | LC_ALL=C sort
if [ ${#wide[@]} -gt 0 ]; then
  # Each batch level's case against the same case of the level whose bytes it gives:
  # "venthra/CLIP/SETTING/LEVEL[-tN]".
  pairs=()
  for level in "${wide[@]}"; do pairs+=("$level=${same_bits_as[$level]}"); done
  cat "$work"/digests/venthra_* | awk -v levels="${pairs[*]}" '
    BEGIN {
      n = split(levels, pair, " ")
      for (i = 1; i <= n; i++) { split(pair[i], lr, "="); wide[i] = lr[1]; reference[i] = lr[2] }
    }
    { split($1, part, "/"); level = part[4]; threads = ""
      if (sub(/-t[0-9]+$/, "", level)) threads = substr(part[4], length(level) + 1)
      key = part[2] "/" part[3] threads; digest[key, level] = $2 }
    END {
      for (key_level in digest) {
        split(key_level, kl, SUBSEP)
        for (i = 1; i <= n; i++) if (kl[2] == wide[i]) {
          compared++
          if (digest[kl[1], reference[i]] != digest[key_level]) {
            print "differs from " reference[i] ": " kl[1] " " kl[2]; bad++
          }
        }
      }
      printf "batch levels: %d cases compared with the level each reproduces, %d differ\n", compared, bad
      exit (bad > 0 ? 1 : 0)
    }' >&2
fi
