#!/usr/bin/env bash
# Runs one fuzz target on its seed corpus for a fixed number of inputs:
#   run_target.sh TARGET SEEDS FINDINGS [SECONDS|-] [DIVISOR]
# ZQ_FUZZ_RUNS inputs (default 2000; divided by DIVISOR for slow targets)
# with a fixed random seed, so a run is repeatable; with SECONDS it runs that long instead and keeps what it
# learns in SEEDS/../../grown/<target>. A crash, a sanitizer report, a leak, a
# time-out or a broken property fails the run and leaves the input in FINDINGS.
set -u
target="${1:?target}"; seeds="${2:?seed folder}"; findings="${3:?findings folder}"; seconds="${4:-}"
divisor="${5:-1}"
[ "$seconds" != "-" ] || seconds=""
mkdir -p "$findings"
# The targets write and flush small files for every input; memory-backed
# temporary storage keeps that from dominating the run.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
if [ -n "$seconds" ]; then
  work="$(dirname "$(dirname "$seeds")")/grown/$(basename "$target")"
  mkdir -p "$work"
  limit=(-max_total_time="$seconds")
else
  work="$(mktemp -d "${TMPDIR:-/tmp}/zq-fuzz-XXXXXX")"
  trap 'rm -rf "$work"' EXIT
  limit=(-runs="$(( ${ZQ_FUZZ_RUNS:-2000} / divisor ))" -seed=1)
fi
exec "$target" "${limit[@]}" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
  -artifact_prefix="$findings/" -print_final_stats=1 "$work" "$seeds"
