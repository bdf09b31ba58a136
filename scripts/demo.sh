#!/usr/bin/env bash
# See the filter work: installs what is needed, builds, makes a 720x480 clip with real dot crawl
# (an NTSC composite round trip of moving test content), runs venthra on it at its defaults and
# says what to open.
#   scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS

scripts/install-deps.sh

echo "== build (native preset)"
cmake --preset native >/dev/null
cmake --build --preset native

bin=build/native
composite=$bin/tools/composite_sim/venthra-composite
measure=$bin/tools/measure/venthra-measure
venthra=$bin/venthra/venthra
for program in "$composite" "$measure" "$venthra"; do
  if [ ! -x "$program" ]; then
    echo "demo: $program was not built" >&2
    exit 1
  fi
done

out=out/demo
mkdir -p "$out"
frames=60
preview_frame=30

echo "== sample clip: $frames frames of 720x480, NTSC composite with dot crawl"
"$composite" --scene shapes --frames "$frames" --dirty "$out/dirty.y4m" --clean "$out/original.y4m"

echo "== venthra at its defaults"
"$venthra" --quiet -y --preview "$preview_frame:$out/preview.png" "$out/dirty.y4m" -o "$out/clean.mkv"

echo "== side by side (left: dirty, right: cleaned)"
# The Y4M input counts time in frames, the .mkv in milliseconds; hstack pairs frames by time,
# and rounded milliseconds would pair some frames with their neighbours. Numbered frames on one
# time base pair frame N with frame N.
frame_time=$(head -n 1 "$out/dirty.y4m" | sed -n 's/.* F\([0-9]*\):\([0-9]*\) .*/\2\/\1/p')
ffmpeg -nostdin -v error -y -i "$out/dirty.y4m" -i "$out/clean.mkv" -filter_complex \
  "[0:v]settb=$frame_time,setpts=N[before];[1:v]settb=$frame_time,setpts=N[after];[before][after]hstack" \
  -c:v ffv1 "$out/side-by-side.mkv"

# How much dot crawl is left, against the picture before composite encoding.
dirty_figures=$("$measure" "$out/original.y4m" "$out/dirty.y4m")
clean_figures=$(ffmpeg -nostdin -v error -i "$out/clean.mkv" -pix_fmt yuv420p -f yuv4mpegpipe - |
  "$measure" "$out/original.y4m" /dev/stdin)

cat <<DONE

Done. In $out/:
  dirty.y4m          the input: a composite capture with crawling dots
  clean.mkv          venthra's output (FFV1, lossless)
  preview.png        frame $preview_frame: before | after | the pixels venthra changed
  side-by-side.mkv   dirty | clean, to compare while they play
  original.y4m       the picture before it went through composite video

Against the original (luma PSNR in dB; dot_rms = dot crawl left, in 8-bit codes):
  dirty  $dirty_figures
  clean  $clean_figures

Open:
  ffplay -loop 0 $out/side-by-side.mkv
  ffplay -loop 0 $out/clean.mkv
  xdg-open $out/preview.png
DONE
echo "demo done in $((SECONDS - started)) s (installs and build included)"
