#!/usr/bin/env bash
# Frames per second of the venthra program on a 720x480 clip at the default settings, with one
# worker thread and with every core, writing both the default FFV1 .mkv and raw Y4M.
#   scripts/venthra-fps.sh [path/to/venthra] [frames]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/native/venthra/venthra}
frames=${2:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -f lavfi -i "testsrc2=size=720x480:rate=30000/1001" -frames:v "$frames" \
  -pix_fmt yuv420p "$work/clip.y4m"
cores=$(nproc)
echo "venthra fps, 720x480 yuv420p, $frames frames, defaults (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
for threads in 1 "$cores"; do
  for ext in mkv y4m; do
    best=""
    for run in 1 2 3; do
      start=$(date +%s.%N)
      "$program" --quiet -y --threads "$threads" "$work/clip.y4m" -o "$work/out.$ext"
      end=$(date +%s.%N)
      best=$(awk -v a="$start" -v b="$end" -v best="$best" \
        'BEGIN { s = b - a; if (best == "" || s < best) best = s; print best }')
    done
    printf '  --threads %-2s  -> .%s  %6.1f fps (best of 3: %.2f s)\n' "$threads" "$ext" \
      "$(awk -v f="$frames" -v s="$best" 'BEGIN { print f / s }')" "$best"
  done
done
