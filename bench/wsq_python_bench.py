#!/usr/bin/env python3
"""Decoding speed of the conformance WSQ files from Python, to set beside BM_WsqDecode of arcvane_bench.

PYTHONPATH=build/default/python /usr/bin/python3 bench/wsq_python_bench.py [CONFORMANCE_WSQ_DIR]
Prints milliseconds per decode (best of several rounds) and megapixels per second for each file, then
the aggregate over four threads (the module releases the interpreter lock while it decodes).
"""

import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import arcvane

folder = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "shared/conformance/wsq")
streams = {path.stem: path.read_bytes() for path in sorted(folder.glob("*.wsq"))}
if not streams:
    sys.exit(f"no .wsq files in {folder}")

for name, stream in streams.items():
    pixels, _ = arcvane.wsq_decode(stream)
    repeats = 20
    rounds = []
    for _ in range(5):
        start = time.perf_counter()
        for _ in range(repeats):
            arcvane.wsq_decode(stream)
        rounds.append((time.perf_counter() - start) / repeats)
    best = min(rounds)
    print(f"{name:8s} {pixels.shape[1]:5d} x {pixels.shape[0]:<5d} {best * 1e3:7.2f} ms  {pixels.size / best / 1e6:6.1f} MP/s")

work = list(streams.values()) * 40
for threads in (1, 4):
    with ThreadPoolExecutor(max_workers=threads) as pool:
        start = time.perf_counter()
        list(pool.map(arcvane.wsq_decode, work))
        elapsed = time.perf_counter() - start
    print(f"{threads} thread(s): {len(work) / elapsed:7.1f} decodes/s")
