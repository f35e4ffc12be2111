#!/usr/bin/env bash
# The shared library exports exactly its public interface: the C entries of imaging.h and the C++
# functions of the installed headers. Any other name (an internal helper, a codec's own entry) is a
# fault; a new public function is added to the expected list on purpose.
set -euo pipefail
library=$1 expected=$2
actual=$(nm -D --defined-only -C "$library" | awk '$2 ~ /^[TDRB]$/ { $1 = ""; $2 = ""; print }' |
  sed -e 's/^ *//' -e 's/(.*//' | sort -u)
if ! diff -u "$expected" <(echo "$actual"); then
  echo "the exported symbols of $library differ from $expected (lines with + are exported but not expected)"
  exit 1
fi
echo "$(echo "$actual" | wc -l) exported symbols, as expected"
