#!/usr/bin/env bash
# WSQ decode and encode (0.75 bpp) of the conformance files, ours beside NIST's dwsq and cwsq in the
# same run, all pinned to one CPU. NIST's tools are timed as whole processes (farm-bench, median of 7);
# ours in the process (arcvane_bench, the median of 7 repetitions). The ratio is theirs over ours.
#   bench/wsq_peer_bench.sh NBIS_BIN_DIR [BUILD_DIR] [CPU]
#     NBIS_BIN_DIR holds dwsq and cwsq (built from NIST's public sources outside the project);
#     BUILD_DIR defaults to build/default, CPU to 5.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
nbis=${1:?NBIS_BIN_DIR}
build=${2:-$root/build/default}
cpu=${3:-5}
conformance=$root/../shared/conformance/wsq
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
names=(fp-1 fp-2 fp-3 fp-8 fp-11 fp-13 sample)

ours=$(taskset -c "$cpu" "$build/bench/arcvane_bench" --benchmark_filter='BM_WsqDecode/|BM_WsqEncode/' \
  --benchmark_repetitions=7 --benchmark_report_aggregates_only=true 2>/dev/null | awk '/_median/ {print $1, $2}')

median_ms() { # the median wall time of a whole command, in ms
  farm-bench -n 7 --pin "$cpu" -- "$@" 2>&1 | awk '/^A wall s/ {printf "%.2f", $4 * 1000}'
}

printf '%-7s %9s %9s %6s   %9s %9s %6s\n' file 'dec ms' 'dwsq ms' ratio 'enc ms' 'cwsq ms' ratio
for n in "${names[@]}"; do
  cp "$conformance/$n.wsq" "$work/$n.wsq"
  # The reference picture as raw bytes, for cwsq.
  read -r width height < <(python3 - "$conformance/$n.ref.pgm" "$work/$n.raw" <<'EOF'
import sys
data = open(sys.argv[1], 'rb').read()
fields, at = [], 0
while len(fields) < 4:
    while data[at:at + 1].isspace():
        at += 1
    end = at
    while not data[end:end + 1].isspace():
        end += 1
    fields.append(data[at:end])
    at = end
open(sys.argv[2], 'wb').write(data[at + 1:])
print(int(fields[1]), int(fields[2]))
EOF
  )
  dwsq=$(median_ms sh -c "exec '$nbis/dwsq' raw '$work/$n.wsq' -r")
  cwsq=$(median_ms sh -c "exec '$nbis/cwsq' 0.75 wsq '$work/$n.raw' -r $width,$height,8,500")
  key=${n//-/_}
  dec=$(awk -v k="BM_WsqDecode/${key}_median" '$1 == k {print $2}' <<<"$ours")
  enc=$(awk -v k="BM_WsqEncode/${key}_median" '$1 == k {print $2}' <<<"$ours")
  printf '%-7s %9.3f %9.2f %5.1fx   %9.3f %9.2f %5.1fx\n' "$n" "$dec" "$dwsq" "$(echo "$dwsq / $dec" | bc -l)" \
    "$enc" "$cwsq" "$(echo "$cwsq / $enc" | bc -l)"
done
