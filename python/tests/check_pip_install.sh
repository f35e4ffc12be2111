#!/usr/bin/env bash
# Installs the package with pip, offline, into a throw-away virtual environment that sees Debian's
# NumPy, reusing the module of an existing build tree, and uses it from there.
# Usage: check_pip_install.sh PYTHON PACKAGE_SOURCE_DIR CMAKE_BUILD_DIR
set -euo pipefail
python=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# pip builds in the folder it is given: a copy keeps the source tree clean.
cp -r "$2" "$work/source"
rm -rf "$work/source/build" "$work/source"/*.egg-info
"$python" -m venv --system-site-packages "$work/venv"
ARCVANE_CMAKE_BUILD_DIR=$3 "$work/venv/bin/python" -m pip install --quiet --no-index --no-build-isolation \
  --disable-pip-version-check "$work/source"
cd "$work"
"$work/venv/bin/python" - <<'PY'
import sys
import numpy as np
import arcvane
assert arcvane.__file__.startswith(sys.prefix), arcvane.__file__
picture = (np.arange(40 * 30, dtype=np.uint32).reshape(30, 40) * 5 % 253).astype(np.uint8)
pixels, info = arcvane.wsq_decode(arcvane.wsq_encode(picture, ppi=1000, comment="pip"))
assert pixels.shape == (30, 40) and info["ppi"] == 1000 and info["comments"][-1] == "pip"
print("arcvane", arcvane.__version__, "installed at", arcvane.__file__)
PY
"$work/venv/bin/python" -m pip uninstall --quiet --yes arcvane
