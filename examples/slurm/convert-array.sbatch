#!/usr/bin/env bash
# Converts every image under IN into OUT as FORMAT, split across the tasks of a Slurm job array:
#
#   sbatch --array=0-3 examples/slurm/convert-array.sbatch IN OUT png [more arcvane-cli options]
#
# Each task converts its own slice of the inputs (arcvane-cli convert --shard K/N), so together the
# tasks convert every file exactly once. The task runs the arcvane-cli found on the PATH that the job
# inherits from sbatch.
#
# - Keep OUT outside IN: an OUT inside IN would be walked as input by the next run of any task.
# - The task runs arcvane-cli with --quiet: without a terminal it would print a line for every file
#   into the job's output file. The CSV log has every file's row; failures still go to standard error.
# - One log per task: every task writes its own CSV log, one row per input, named after the array job
#   and its slice, into $ARCVANE_LOG_DIR (default: the folder sbatch was called from). Tasks never share
#   a log file.
# - A task killed at its time limit (Slurm sends SIGTERM, then SIGKILL) is resumed by submitting the same
#   command again: outputs that already exist are skipped, and no half-written output is ever left
#   under its final name, so the new run converts only what is missing.
# - How many tasks: a slice should take well under the partition's time limit. Measure one task's
#   rate (files per second with sbatch -c N, shown in the summary line), then pick
#   tasks = files / (rate x a safe share of the time limit), and no more tasks than the cluster will run
#   at once. sbatch -c N gives each task N cores; arcvane-cli uses them all (-j).
#SBATCH --job-name=arcvane-convert
#SBATCH --output=arcvane-convert-%A_%a.out
set -euo pipefail

if [[ $# -lt 3 ]]; then
  echo "usage: sbatch --array=0-N convert-array.sbatch IN OUT FORMAT [arcvane-cli convert options]" >&2
  exit 2
fi
in=$1 out=$2 format=$3
shift 3

if [[ -z ${SLURM_ARRAY_TASK_ID:-} || -z ${SLURM_ARRAY_TASK_COUNT:-} ]]; then
  echo "convert-array.sbatch: not a job-array task; submit it with sbatch --array=0-N" >&2
  exit 2
fi
# Array ids need not start at 0 (--array=1-4) and may have a step (--array=0-30:10); the slice is the
# task's position in the array. Ids that are not an evenly spaced range cannot be mapped to slices.
id=$SLURM_ARRAY_TASK_ID count=$SLURM_ARRAY_TASK_COUNT
min=${SLURM_ARRAY_TASK_MIN:-0} max=${SLURM_ARRAY_TASK_MAX:-$((count - 1))}
step=${SLURM_ARRAY_TASK_STEP:-1}
if ((step < 1 || max != min + (count - 1) * step || (id - min) % step != 0)); then
  echo "convert-array.sbatch: array ids must be an evenly spaced range such as --array=0-3 (got $min-$max:$step, $count tasks)" >&2
  exit 2
fi
shard=$(((id - min) / step))/$count

# A relative path that starts with '-' would be taken for an option.
[[ $in == -* ]] && in=./$in
[[ $out == -* ]] && out=./$out

log_dir=${ARCVANE_LOG_DIR:-${SLURM_SUBMIT_DIR:-.}}
mkdir -p -- "$log_dir"
log=$log_dir/arcvane-convert-${SLURM_ARRAY_JOB_ID:-$SLURM_JOB_ID}_${shard%/*}.csv

echo "arcvane-convert: task $id converts slice $shard of $in into $out as $format"
exec arcvane-cli convert --to "$format" --shard "$shard" -j "${SLURM_CPUS_PER_TASK:-1}" \
  --quiet --log "$log" "$@" -o "$out" "$in"
