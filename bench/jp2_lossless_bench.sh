#!/usr/bin/env bash
# WSQ prints to lossless JPEG 2000 on one core: arcvane-cli convert -j 1 over 240 prints (the
# conformance prints of about 800 x 750 at 500 ppi, copied), beside OpenJPEG's own opj_compress over
# the same prints as PGM in one process (-ImgDir, writing beside them), and optionally a second arcvane-cli (an older build)
# in the same run. Each is run three times in turn; the best of each is shown, with the output's size.
#   bench/jp2_lossless_bench.sh [BUILD_DIR] [OTHER_ARCVANE_CLI]   (default build/default; CPU 0, or $CPU)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
other=${2:-}
cli=$build/cli/arcvane-cli
cpu=${CPU:-0}
conformance=$root/../shared/conformance/wsq
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -d "$conformance" ] || { echo "no conformance prints at $conformance" >&2; exit 1; }

mkdir -p "$work/wsq" "$work/pgm"
prints=("$conformance"/*.wsq)
for i in $(seq 0 239); do
  p=${prints[$((i % ${#prints[@]}))]}
  cp "$p" "$work/wsq/p$i.wsq"
  cp "${p%.wsq}.ref.pgm" "$work/pgm/p$i.pgm"
done

best() { # the least wall time of three runs of a command, after clearing its output
  local least=
  for _ in 1 2 3; do
    rm -rf "$work/out" "$work"/pgm/*.jp2 && mkdir -p "$work/out"
    local start end t
    start=$(date +%s.%N)
    taskset -c "$cpu" "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$least" ] || [ "$(echo "$t < $least" | bc -l)" = 1 ]; then least=$t; fi
  done
  printf '%6.1f prints/s  (%.2f s, %d bytes)' "$(echo "240 / $least" | bc -l)" "$least" \
    "$(cat "$work"/out/*.jp2 "$work"/pgm/*.jp2 2>/dev/null | wc -c)"
}

echo "240 prints to lossless JPEG 2000, one core (CPU $cpu):"
echo "  arcvane-cli:     $(best "$cli" convert --to jp2 -j 1 -o "$work/out" "$work/wsq")"
if [ -n "$other" ]; then
  echo "  other build:     $(best "$other" convert --to jp2 -j 1 -o "$work/out" "$work/wsq")"
fi
if command -v opj_compress >/dev/null; then
  echo "  opj_compress:    $(best opj_compress -ImgDir "$work/pgm" -OutFor jp2)"
fi
