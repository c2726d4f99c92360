#!/bin/bash
# A longer round of the Morva example's interrupts: interrupts at times
# drawn from a seed, one after another, each checked to leave the program
# where an uninterrupted run is (see MorvaProgramTakesInterruptsAtRandomTimes
# in tests/e2e/demo_test.cpp; make test runs 30 cases of seed 1).
#
#   scripts/morva-irq-round.sh [-n CASES] [-s SEED]
#
# CASES (default 2000) cases from seed SEED (default 1), with the sanitized
# test tree's programs (build-test, or $ZV_BUILD_DIR). Exit status 0 when
# every case passed, 1 otherwise, 2 for a bad command line or a missing
# build.
set -u
cases=2000 seed=1
while getopts "n:s:" opt; do
  case $opt in
    n) cases=$OPTARG ;;
    s) seed=$OPTARG ;;
    *) echo "usage: morva-irq-round.sh [-n CASES] [-s SEED]" >&2; exit 2 ;;
  esac
done
case "$cases$seed" in
  *[!0-9]*) echo "morva-irq-round.sh: -n and -s take numbers" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZV_BUILD_DIR:-$here/build-test}
test=$build/tests/e2e_demo_tests
if [ ! -x "$test" ]; then
  echo "morva-irq-round.sh: $test is missing; run 'make build-test' first" >&2
  exit 2
fi
log=$(mktemp "${TMPDIR:-/tmp}/morva-irq-round.XXXXXX")
ZV_MORVA_IRQ_ROUND="$cases $seed" ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} \
  "$test" --gtest_filter='WritingAssemblyTest.MorvaProgramTakesInterruptsAtRandomTimes' >"$log" 2>&1
status=$?
summary=$(grep '^morva-irq: ' "$log")
if [ $status -eq 0 ] && [ -n "$summary" ]; then
  echo "$summary: all taken, counted and returned from as if none had come"
  rm -f -- "$log"
  exit 0
fi
echo "morva-irq-round: failed (seed $seed); the log is $log" >&2
exit 1
