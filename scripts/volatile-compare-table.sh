#!/bin/sh
# Runs the whole table of volatile compares and of values widened into
# volatile objects (every kind, width, operator, other side and context)
# in both compiler programs at four optimizer settings, on the simulator:
#
#   scripts/volatile-compare-table.sh [BUILD_DIR]
#
# BUILD_DIR is the sanitized test tree (default build-test). The short
# table of the same test runs in ctest (e2e_volatile_tests:VolatileTableTest). Exit
# status that of the test.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-test}
test=$build/tests/e2e_volatile_tests
[ -x "$test" ] || { echo "volatile-compare-table.sh: $test is missing; run 'make build-test' first" >&2; exit 2; }
ZV_VOLATILE_TABLE=full ASAN_OPTIONS=detect_leaks=0 exec "$test" --gtest_filter='VolatileTableTest.*'
