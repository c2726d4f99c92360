#!/bin/sh
# The whole table of pointer comparisons, run by hand (the test suite runs a
# short round of it):
#
#   scripts/pointer-compare.sh [-n ROUNDS] [-s SEED] [-c BUILDS] [-k KEEP_DIR]
#
# Runs the tests of tests/e2e/pointer_compare_test.cpp from the test tree
# (build-test, or $ZV_BUILD_DIR; build e2e_c_program_tests first) on
# the whole table: every kind of pointer (data, to const, to volatile, to
# near data, volatile pointer objects, rom, near rom, far rom, function,
# void, const void, another element type) against every other under every
# operator, and against 0, in three forms (conditions, values, a
# function's parameters), with and without -ml and with the optimizer on
# and off; every refused comparison in both forms in both programs; the
# tables placed above 64 KB. The accepted comparisons run over the fixed
# rounds of addresses and ROUNDS random ones more (default 40) from SEED
# (default 1).
#
# BUILDS, separated by commas, each "ext" or "non" (the extended and the
# non-extended program) with further compiler options after colons, without
# spaces: "ext:-Oi+", "non:-scs". The default is every one of
#   ext, ext:-Oi+, ext:-Opa-, non, non:-Oi+, non:-Opa-, non:-scs, non:-sco
# Each build runs both -ml settings and both optimizer settings. KEEP_DIR
# receives the source of every program (default: not kept). The exit status
# is 0 when every test passed, 1 otherwise; the counts of comparisons and
# checks are printed per build.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZV_BUILD_DIR:-$here/build-test}
rounds=40
seed=1
builds="ext,ext:-Oi+,ext:-Opa-,non,non:-Oi+,non:-Opa-,non:-scs,non:-sco"
keep=
while getopts n:s:c:k: opt; do
  case $opt in
    n) rounds=$OPTARG ;;
    s) seed=$OPTARG ;;
    c) builds=$OPTARG ;;
    k) keep=$OPTARG ;;
    *) echo "usage: $0 [-n ROUNDS] [-s SEED] [-c BUILDS] [-k KEEP_DIR]" >&2; exit 2 ;;
  esac
done
program=$build/tests/e2e_c_program_tests
[ -x "$program" ] || { echo "$0: $program is missing; build e2e_c_program_tests first" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zv-ptrcmp.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
trap 'exit 1' INT TERM
status=0
first=1
old_ifs=$IFS
IFS=,
for b in $builds; do
  IFS=$old_ifs
  target=${b%%:*}
  options=
  case $b in *:*) options=$(echo "${b#*:}" | tr ':' ' ') ;; esac
  case $target in
    ext) filter='Settings/PointerCompareRun.*/Extended_*' ;;
    non) filter='Settings/PointerCompareRun.*/NonExtended_*' ;;
    *) echo "$0: unknown build '$b'" >&2; exit 2 ;;
  esac
  # The refusals and the placed tables once, with the first build.
  [ $first = 1 ] && filter="$filter:PointerCompareRefusal.*:Settings/PointerComparePlaced.*"
  first=0
  dir=$scratch/$(echo "$b" | tr ':+-' '_pm')
  mkdir -p "$dir/tmp"
  if [ -n "$keep" ]; then mkdir -p "$keep/$(basename "$dir")"; fi
  echo "== $b (seed $seed, $rounds random rounds)"
  if ZV_PTRCMP_FULL=1 ZV_PTRCMP_ROUNDS=$rounds ZV_PTRCMP_SEED=$seed ZV_PTRCMP_OPTIONS="$options" \
     ZV_PTRCMP_KEEP=${keep:+$keep/$(basename "$dir")} \
     HOME=$dir XDG_CONFIG_HOME=$dir TMPDIR=$dir/tmp ASAN_OPTIONS=detect_leaks=0 \
     "$program" --gtest_filter="$filter" --gtest_output="xml:$dir/result.xml" >"$dir/log" 2>&1; then
    :
  else
    status=1
    grep -E '^\[  FAILED  \]|Failure|mask|Fatal' "$dir/log" | head -40
  fi
  # The counts the tests record.
  grep -o '<property name="[a-z]*" value="[0-9]*"' "$dir/result.xml" |
    awk -F'"' '$2 == "comparisons" { n++; c += $4 } $2 == "checks" { k += $4 } $2 == "refused" { r = $4 }
               END { printf "   %d programs, %d comparisons compiled, %d checks run", n, c, k;
                     if (r) printf ", %d refused comparisons", r; printf "\n" }'
  grep -E '^\[  (PASSED|FAILED) ' "$dir/log" | sed 's/^/   /'
  IFS=,
done
IFS=$old_ifs
exit $status
