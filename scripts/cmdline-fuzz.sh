#!/bin/sh
# Long rounds of the command-line fuzz of every program (make test runs ten
# command lines a program on one seed): random option lists whose outputs
# are often the run's own inputs; no run may change a file it reads.
#
#   scripts/cmdline-fuzz.sh [RUNS] [SEEDS] [FIRST-SEED]
#
# RUNS command lines a program on each of SEEDS seeds from FIRST-SEED on
# (default 200, 5, a seed from the clock), on the sanitized test tree
# (BUILD, default build-test: `make build-test` first). Each seed's first
# failure is printed with its command line; the status is 1 when any failed.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build-test}
runs=${1:-200}
seeds=${2:-5}
seed=${3:-$(date +%s)}
test="$build/tests/e2e_output_safety_tests"
[ -x "$test" ] || { echo "cmdline-fuzz: $test is missing; run 'make build-test' first" >&2; exit 1; }
status=0
i=0
while [ "$i" -lt "$seeds" ]; do
  echo "seed $seed, $runs command lines a program"
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} ZV_FUZZ_RUNS=$runs ZV_FUZZ_SEED=$seed \
    "$test" --gtest_filter='EveryProgram/CommandLineFuzz.*' --gtest_brief=1 || status=1
  seed=$((seed + 1))
  i=$((i + 1))
done
exit "$status"
