#!/usr/bin/env bash
# Start-up and page faults of arcvane-cli as whole processes, each beside its peer in the same run (the
# two in turn, pinned to one CPU, medians of the runs): --version and --help against /bin/true, info of
# one WSQ print (header only) against NIST's rdwsqcom, and a batch of 240 prints converted WSQ -> PNG
# with -j 1: page faults per print against another build of arcvane-cli (an older one, for "today's").
#   bench/startup_bench.sh RDWSQCOM [OTHER_CLI] [BUILD_DIR] [CPU]
#     RDWSQCOM   path of NIST's rdwsqcom (built elsewhere; nothing of it belongs to this tree)
#     OTHER_CLI  an arcvane-cli to compare the batch with (default: none, the batch row shows ours only)
#     BUILD_DIR  default build/default; CPU default the first this shell may use
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
peer=${1:?"usage: $0 RDWSQCOM [OTHER_CLI] [BUILD_DIR] [CPU]"}
other=${2:-}
build=${3:-$root/build/default}
cpu=${4:-$(python3 -c 'import os; print(min(os.sched_getaffinity(0)))')}
cli=$build/cli/arcvane-cli
conformance=$root/../shared/conformance/wsq
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 240 prints: the conformance files in turn.
prints=("$conformance"/*.wsq)
mkdir -p "$work/batch"
for i in $(seq 0 239); do
  cp "${prints[$((i % ${#prints[@]}))]}" "$work/batch/p$(printf %03d "$i").wsq"
done

python3 - "$cpu" "$cli" "$peer" "$other" "$conformance/fp-1.wsq" "$work" <<'PY'
import os, statistics, subprocess, sys, time
cpu, cli, peer, other, print_file, work = sys.argv[1:]
os.sched_setaffinity(0, {int(cpu)})  # the children inherit the one CPU

def run(argv):
    """Wall seconds, minor page faults and peak memory (KiB) of one process, its output thrown away."""
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
                                       (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    return time.perf_counter() - start, usage.ru_minflt, usage.ru_maxrss

def pair(a, b, runs, before=None):
    """A and B in turn (after one warm-up each): the medians of their times, faults and peak memory."""
    got = {0: [], 1: []}
    for r in range(runs + 1):
        for k, argv in ((0, a), (1, b)):
            if before:
                before()
            t = run(argv)
            if r:
                got[k].append(t)
    return [tuple(statistics.median(r[i] for r in got[k]) for i in range(3)) for k in (0, 1)]

rows = []
def row(measure, ours, theirs, target, unit="ms"):
    ratio = ours / theirs if theirs else float("nan")
    shown = (lambda v: f"{v * 1000:.2f} ms") if unit == "ms" else (lambda v: f"{v:.1f}")
    rows.append((measure, shown(ours), shown(theirs), f"{ratio:.2f}x", target))

true = ["/bin/true"]
for option in ("--version", "--help"):
    (t, f, _), (tt, tf, _) = pair([cli, option], true, 200)
    row(f"{option} vs /bin/true", t, tt, "<= 2x")
    row(f"{option} page faults", f, tf, "", unit="")
(t, f, _), (pt, pf, _) = pair([cli, "info", print_file], [peer, print_file], 200)
row("info fp-1.wsq vs rdwsqcom", t, pt, "<= 2x")
row("info page faults", f, pf, "", unit="")
if other:
    (t, _, _), (tt, _, _) = pair([other, "--version"], true, 100)
    row("the other build's --version vs /bin/true", t, tt, "")
    out = os.path.join(work, "out")
    clean = lambda: subprocess.run(["rm", "-rf", out])
    batch = lambda c: [c, "convert", "--to", "png", "-j", "1", "--quiet", "-o", out, os.path.join(work, "batch")]
    (t, f, m), (ot, of, om) = pair(batch(cli), batch(other), 3, clean)
    row("240 prints WSQ -> PNG, faults per print", f / 240, of / 240, "<= 0.10x", unit="")
    row("240 prints WSQ -> PNG, prints/s", 240 / t, 240 / ot, "", unit="")
    row("240 prints WSQ -> PNG, peak memory (MiB)", m / 1024, om / 1024, "", unit="")

widths = [max(len(str(r[i])) for r in rows + [("measure", "ours", "peer/today", "ratio", "target")]) for i in range(5)]
for r in [("measure", "ours", "peer/today", "ratio", "target")] + rows:
    print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)))
PY
