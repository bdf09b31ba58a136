#!/usr/bin/env bash
# A long run through venthra with its resident memory sampled along the way: generated video
# (ffmpeg's testsrc2) is piped in as Y4M, filtered and piped out to a byte counter. Prints the
# samples and the growth after warm-up; fails when resident memory grows by more than LIMIT_MB
# after the first tenth of the run.
#   scripts/longrun.sh [FRAMES] [WIDTHxHEIGHT] [venthra options...]
#   defaults: 10000 frames of 720x480, every core
set -euo pipefail
cd "$(dirname "$0")/.."

frames=${1:-10000}
size=${2:-720x480}
shift $(( $# < 2 ? $# : 2 ))
limit_mb=${LIMIT_MB:-8}
program=${VENTHRA:-build/native/venthra/venthra}
if [ ! -x "$program" ]; then
  cmake --preset native >/dev/null
  cmake --build --preset native --target venthra
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "longrun: $frames frames of $size through $program $*"

start=$(date +%s.%N)
ffmpeg -loglevel error -f lavfi -i "testsrc2=size=$size:rate=30" -frames:v "$frames" \
  -pix_fmt yuv420p -f yuv4mpegpipe - |
  "$program" --quiet "$@" - -o - 2>"$work/stderr" | wc -c >"$work/bytes" &
pipeline=$!
# The commands of the pipeline are children of this shell.
pid=""
for _ in $(seq 100); do
  pid=$(pgrep -P $$ -x "$(basename "$program")" || true)
  [ -n "$pid" ] && break
  sleep 0.05
done
[ -n "$pid" ] || { echo "longrun: venthra did not start" >&2; exit 1; }

: >"$work/samples"
while kill -0 "$pid" 2>/dev/null; do
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
  [ -n "$rss" ] && echo "$(date +%s.%N) $rss" >>"$work/samples"
  sleep 0.2
done
wait "$pipeline" || true
end=$(date +%s.%N)

if [ -s "$work/stderr" ]; then
  echo "longrun: venthra reported:" >&2
  cat "$work/stderr" >&2
  exit 1
fi
bytes=$(cat "$work/bytes")
read -r width height <<<"${size/x/ }"
frame_bytes=$(( width * height * 3 / 2 + 6 ))
written=$(( bytes / frame_bytes ))  # the stream header is shorter than one frame

awk -v start="$start" -v end="$end" -v frames="$frames" -v written="$written" -v limit="$limit_mb" '
  { t[NR] = $1 - start; r[NR] = $2 / 1024 }
  END {
    n = NR
    if (n < 10) { print "longrun: too few samples (" n "); run more frames"; exit 1 }
    warm = int(n / 10) + 1
    lo = hi = r[warm]
    for (i = warm; i <= n; i++) { if (r[i] < lo) lo = r[i]; if (r[i] > hi) hi = r[i] }
    printf "frames written %d of %d in %.1f s (%.1f fps)\n", written, frames, end - start,
           written / (end - start)
    printf "%8s %10s\n", "time s", "RSS MiB"
    step = n / 10
    for (k = 0; k < 10; k++) { i = int(k * step) + 1; printf "%8.1f %10.1f\n", t[i], r[i] }
    printf "%8.1f %10.1f\n", t[n], r[n]
    printf "after warm-up (from %.1f s): RSS %.1f to %.1f MiB, spread %.1f MiB (limit %d)\n",
           t[warm], lo, hi, hi - lo, limit
    if (written != frames) { print "longrun: not every frame came out"; exit 1 }
    if (hi - lo > limit) { print "longrun: resident memory grows"; exit 1 }
  }' "$work/samples"
