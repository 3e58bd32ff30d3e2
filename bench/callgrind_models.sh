#!/usr/bin/env bash
# Host instructions per model instruction of both processor models' run
# loops, measured with callgrind.
#
# Each figure comes from two runs of bench/models_probe with different loop
# counts: the difference of their instructions, divided by the difference of
# the model instructions executed, leaves only the loop's own cost (loading,
# set-up and teardown cancel out). The loops: an add/compare/jump loop and a
# load/store loop, each with trace and statistics off, with statistics on and
# with trace on (output discarded); the second generation's loops also with
# paragraphs of 4 and 8 words (statistics and trace off), where the cost of a
# paragraph's start and end weighs more. Last, the instructions per loaded
# byte of a 1 MiB second-generation segment, loaded again into a model and
# loaded first into a new model, and the resident memory the first load adds.
#
#   bench/callgrind_models.sh            builds into build/bench, then measures
#   ZQ_BENCH_BUILD=<dir> ZQ_JOBS=<n> ...  other build folder / job count
# Needs valgrind (scripts/install-deps.sh installs it).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/bench/build_probe.sh"
build_probe models_probe callgrind_models

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Total instructions of one probe run (all threads).
instructions() {
  local out="$work/run.callgrind"
  rm -f "$out"
  (cd "$work" && valgrind --tool=callgrind --callgrind-out-file="$out" "$probe" "$@" \
     >"$work/valgrind.txt" 2>&1) || { cat "$work/valgrind.txt" >&2; exit 1; }
  awk '/^(summary|totals):/ { print $2; exit }' "$out"
}

# per_unit <units between the two runs> <mode> <count1> <count2> [option...]
# (printed with $decimals decimals, 0 unless set)
per_unit() {
  local units="$1" mode="$2" low="$3" high="$4"
  shift 4
  local a b
  a="$(instructions "$mode" "$low" "$@")"
  b="$(instructions "$mode" "$high" "$@")"
  awk -v a="$a" -v b="$b" -v u="$units" -v d="${decimals:-0}" 'BEGIN { printf "%.*f", d, (b - a) / u }'
}

row() {
  printf "%-50s %10s\n" "$1" "$2"
}

# First generation: every pass of the loop paragraph is 4 instructions.
q1_low=2000 q1_high=12000
q1_units=$(( 4 * (q1_high - q1_low) ))
# Second generation: every pass is one paragraph of 16 words (or as given).
q2_low=500 q2_high=3000

echo "host instructions per model instruction (callgrind)"
for option in "" stat trace; do
  label="${option:-plain}"
  row "first generation, add loop, $label" "$(per_unit "$q1_units" q1add "$q1_low" "$q1_high" $option)"
  row "first generation, memory loop, $label" "$(per_unit "$q1_units" q1mem "$q1_low" "$q1_high" $option)"
  q2_units=$(( 16 * (q2_high - q2_low) ))
  row "second generation, add loop, 16 words, $label" "$(per_unit "$q2_units" q2add "$q2_low" "$q2_high" $option)"
  row "second generation, memory loop, 16 words, $label" "$(per_unit "$q2_units" q2mem "$q2_low" "$q2_high" $option)"
done
for words in 4 8; do
  q2_units=$(( words * (q2_high - q2_low) ))
  row "second generation, add loop, $words words, plain" \
    "$(per_unit "$q2_units" q2add "$q2_low" "$q2_high" "words=$words")"
  row "second generation, memory loop, $words words, plain" \
    "$(per_unit "$q2_units" q2mem "$q2_low" "$q2_high" "words=$words")"
done
echo "host instructions per loaded byte (callgrind)"
row "second generation, 1 MiB segment, reload" "$(decimals=2 per_unit $((1024 * 1024)) q2load 1 2)"
row "second generation, 1 MiB segment, new model" "$(decimals=2 per_unit $((1024 * 1024)) q2load 0 1)"
echo "resident memory added (KiB)"
row "second generation, 1 MiB segment, new model" "$(cd "$work" && "$probe" q2loadrss 1)"
