#!/usr/bin/env bash
# Memory for one big field value: the peak resident memory of each nist command on a transaction
# whose Type-2 record holds a value of SIZE MiB (default 200; image data of that size in a Type-14
# record for the side-file and base64 cases), and the ratio of that peak to the
# value's size. Cases: from-text with the value written in the text and with image data in a side
# file or as base64 (which is 4/3 of the data in the text itself), validate, to-text, edit --set of
# another field (to a new file and --in-place).
#   bench/nist_big_value.sh [BUILD_DIR] [SIZE_MIB]  (default build/default, 200; needs /usr/bin/time)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
mib=${2:-200}
cli=$build/cli/arcvane-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=$((mib * 1024 * 1024))

# The text form: the value in field 2.200 as it stands (letters need no escapes), and image data of the
# same size for a Type-14 record in a side file.
python3 - "$work" "$size" <<'EOF'
import sys
work, size = sys.argv[1], int(sys.argv[2])
head = ("0.1.002=0500\n0.1.004=CAR\n0.1.005=20240102\n0.1.007=DAI000000\n0.1.008=ORI000000\n0.1.009=TCN1\n"
        "0.1.011=19.69\n0.1.012=19.69\n"
        "1.2.002=00\n1.2.018=DOE\n")
with open(f"{work}/value.txt", "w") as out:
    out.write(head + "1.2.200=")
    block = "ABCDEFGHIJKLMNOP" * 65536
    left = size
    while left:
        out.write(block[:min(left, len(block))])
        left -= min(left, len(block))
    out.write("\n")
with open(f"{work}/side.txt", "w") as out:
    out.write(head + "2.14.002=01\n2.14.004=SRC\n2.14.005=20240102\n2.14.006=1000\n2.14.007=1000\n"
              "2.14.008=1\n2.14.009=500\n2.14.010=500\n2.14.011=NONE\n2.14.012=8\n2.14.013=1\n"
              "2.14.999:file=data.bin\n")
with open(f"{work}/data.bin", "wb") as out:
    chunk = bytes(range(256)) * 4096
    left = size
    while left:
        out.write(chunk[:min(left, len(chunk))])
        left -= min(left, len(chunk))
EOF
"$cli" nist from-text "$work/value.txt" -o "$work/value.an2"
cp "$work/value.an2" "$work/place.an2"

peak() { # a command's peak resident memory in KiB (its output thrown away)
  local log=$work/time.log
  /usr/bin/time -v -o "$log" "$@" >/dev/null 2>"$work/err.log" || { cat "$work/err.log" >&2; return 1; }
  awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$log"
}

printf '%-44s %10s %12s %6s\n' command value peak ratio
report() {
  local name=$1; shift
  local kib
  kib=$(peak "$@")
  printf '%-44s %7d MiB %8d MiB %6.2f\n' "$name" "$mib" $((kib / 1024)) "$(echo "$kib * 1024 / $size" | bc -l)"
}
report "nist from-text (value in the text)" "$cli" nist from-text "$work/value.txt" -o "$work/a.an2" --overwrite
report "nist from-text (image data in a side file)" "$cli" nist from-text "$work/side.txt" -o "$work/b.an2" --overwrite
report "nist to-text (image data as base64)" "$cli" nist to-text "$work/b.an2" -o "$work/b64.txt" --overwrite
report "nist from-text (image data as base64)" "$cli" nist from-text "$work/b64.txt" -o "$work/b64.an2" --overwrite
report "nist validate" "$cli" nist validate "$work/value.an2"
report "nist to-text" "$cli" nist to-text "$work/value.an2" -o "$work/c.txt" --overwrite
report "nist edit --set 2.018 -o OUT" "$cli" nist edit "$work/value.an2" -o "$work/d.an2" --overwrite --set 2.018=ROE
report "nist edit --set 2.018 --in-place" "$cli" nist edit "$work/place.an2" --in-place --set 2.018=ROE
report "nist edit --set 1.004 (another record)" "$cli" nist edit "$work/value.an2" -o "$work/e.an2" --overwrite --set 1.004=FANC
# The outputs are the transactions the text and the edits describe.
cmp "$work/a.an2" "$work/value.an2"
cmp "$work/b64.an2" "$work/b.an2"
cmp "$work/d.an2" "$work/place.an2"
