#!/bin/bash
# A longer round of C and assembly calling each other: programs of twelve
# assembly routines called from C and twelve calling C, their signatures
# (up to four arguments of 8 to 32 bits and floats; results of those
# widths, floats and structures of 1 to 7 bytes) drawn from seeds, built by
# both compiler programs and run on the simulator (see RoundFromASeed in
# tests/e2e/call_convention_test.cpp; make test runs seeds 1 and 2).
#
#   scripts/call-convention-round.sh [-n PROGRAMS] [-s SEED]
#
# PROGRAMS (default 20) programs for each compiler program, from seeds SEED
# (default: from the clock) on, with the sanitized test tree's programs
# (build-test, or $ZV_BUILD_DIR). Exit status 0 when every call was as the
# convention says, 1 otherwise, 2 for a bad command line or a missing build.
set -u
programs=20 seed=$(( $(date +%s) % 100000 + 3 ))
while getopts "n:s:" opt; do
  case $opt in
    n) programs=$OPTARG ;;
    s) seed=$OPTARG ;;
    *) echo "usage: call-convention-round.sh [-n PROGRAMS] [-s SEED]" >&2; exit 2 ;;
  esac
done
case "$programs$seed" in
  *[!0-9]*) echo "call-convention-round.sh: -n and -s take numbers" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZV_BUILD_DIR:-$here/build-test}
test=$build/tests/e2e_c_program_tests
if [ ! -x "$test" ]; then
  echo "call-convention-round.sh: $test is missing; run 'make build-test' first" >&2
  exit 2
fi
log=$(mktemp "${TMPDIR:-/tmp}/call-convention-round.XXXXXX")
ZV_CALL_ROUND="$programs $seed" ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} \
  "$test" --gtest_filter='*CallConvention.RoundFromASeed*' >"$log" 2>&1
status=$?
checked=$(grep -a '^calls checked: ' "$log" | awk '{n += $3} END {print n + 0}')
if [ $status -eq 0 ] && [ "$checked" -gt 0 ]; then
  echo "call-convention-round: $programs programs from seed $seed for each compiler program, $checked calls: all as documented"
  rm -f -- "$log"
  exit 0
fi
grep -a -e 'Failure' -e 'calls ' -e 'Which is' "$log" | tail -n 30
echo "call-convention-round: failures from seed $seed ($checked calls checked in the programs that passed); the whole output is in $log"
exit 1
