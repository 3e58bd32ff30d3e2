#!/usr/bin/env bash
# fuzz_image_symbols tells whose failure a dying child's is afresh for every
# input. It runs two inputs in this order: an image the DWARF library dies on,
# then the input that ZQ_FUZZ_PLANTED_FAULT has read by a reader with a fault
# of our own planted in it. The first must be kept as a library failure, and
# the fault in the second must end the fuzzer itself with its report: a
# library failure of an earlier input hides no fault of ours.
#   planted_fault_test.sh TARGET LIBRARY_FAILURE_IMAGE
set -u
target="${1:?target}"; library="${2:?image the library dies on}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/library-failures"
printf 'planted fault' >"$work/planted"
# Given as files, the inputs run once each in the order given.
ZQ_FUZZ_PLANTED_FAULT=1 ZQ_FUZZ_LIBRARY_FAILURES="$work/library-failures" \
  "$target" "$library" "$work/planted" >"$work/log" 2>&1 &
fuzzer=$!
wait "$fuzzer"
rc=$?
fail() { cat "$work/log"; echo "FAILED: $1"; exit 1; }
grep -qF "Executed $library" "$work/log" || fail "the image the library dies on was not read to its end"
kept=("$work"/library-failures/*)
[ "${#kept[@]}" = 1 ] && [ -f "${kept[0]}" ] && cmp -s "${kept[0]}" "$library" ||
  fail "the library failures kept are not just the image the library dies on"
# The children report the fault too; the fuzzer's own report names its process.
[ "$rc" != 0 ] && grep -q "^==$fuzzer==ERROR: AddressSanitizer: heap-buffer-overflow" "$work/log" ||
  fail "the fuzzer did not report the planted fault itself: it was taken for the library's"
echo "the planted fault after a library failure is a finding"
