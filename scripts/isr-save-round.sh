#!/bin/bash
# A longer round of an interrupt function's saved sections: sizes and
# places drawn from a seed, each section saved and restored whole by both
# compiler programs on the simulator (see SizesAndPlacesFromASeed in
# tests/e2e/interrupt_save_test.cpp; make test runs a fixed table of them).
#
#   scripts/isr-save-round.sh [-n CASES] [-s SEED]
#
# CASES (default 100) cases for each compiler program from seed SEED
# (default 1), with the sanitized test tree's programs (build-test, or
# $ZV_BUILD_DIR). Exit status 0 when every case passed, 1 otherwise, 2
# for a bad command line or a missing build.
set -u
cases=100 seed=1
while getopts "n:s:" opt; do
  case $opt in
    n) cases=$OPTARG ;;
    s) seed=$OPTARG ;;
    *) echo "usage: isr-save-round.sh [-n CASES] [-s SEED]" >&2; exit 2 ;;
  esac
done
case "$cases$seed" in
  *[!0-9]*) echo "isr-save-round.sh: -n and -s take numbers" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZV_BUILD_DIR:-$here/build-test}
test=$build/tests/e2e_c_program_tests
if [ ! -x "$test" ]; then
  echo "isr-save-round.sh: $test is missing; run 'make build-test' first" >&2
  exit 2
fi
ZV_SAVE_ROUND="$cases $seed" ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} \
  "$test" --gtest_filter='*InterruptSaveSizes.SizesAndPlacesFromASeed*' >"${TMPDIR:-/tmp}/isr-save-round.$$.log" 2>&1
status=$?
log=${TMPDIR:-/tmp}/isr-save-round.$$.log
ran=$(grep -c '^case ' "$log")
if [ $status -eq 0 ] && [ "$ran" -gt 0 ]; then
  echo "isr-save-round: $ran cases from seed $seed, both compiler programs: all saved and restored whole"
  rm -f -- "$log"
  exit 0
fi
grep -a -e '^case ' -e 'Failure' -e 'Which is' -e 'bytes at' "$log" | tail -n 20
echo "isr-save-round: failures after $ran cases from seed $seed; the whole output is in $log"
exit 1
