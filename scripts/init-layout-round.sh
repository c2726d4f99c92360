#!/bin/sh
# The long round of initialisers of structures with unnamed members (bit-
# fields of every width, zero included): the whole table of placements
# and generated programs, each structure initialised as a static global,
# partly, in arrays, nested, in program memory and automatic, run on the
# simulator by both compiler programs (the generated ones at the default
# and -O-), every named member, the object after each one and the image
# byte for byte against a copy stored member by member.
#
#   scripts/init-layout-round.sh [-n PROGRAMS] [-s SEED]
#
# PROGRAMS (default 40) generated programs from SEED (default: drawn, and
# printed). Needs `make build-test` (tests/e2e_c_program_tests);
# a short fixed round of the same runs in `make test`. Exit status 0 when
# every program passes, 1 otherwise, 2 for a bad command line.
set -u
count=40
seed=$(od -An -N2 -tu2 /dev/urandom | tr -d ' ')
while getopts n:s: opt; do
  case $opt in
    n) count=$OPTARG ;;
    s) seed=$OPTARG ;;
    *) echo "usage: $0 [-n PROGRAMS] [-s SEED]" >&2; exit 2 ;;
  esac
done
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZV_BUILD_DIR:-$here/build-test}
test_program=$build/tests/e2e_c_program_tests
[ -x "$test_program" ] || { echo "init-layout-round: build $test_program first (make build-test)" >&2; exit 2; }
echo "init-layout-round: $count programs from seed $seed, and every placement"
cd "$build" || exit 2
ZV_INIT_LAYOUT_ROUND="$seed:$count" ZV_INIT_LAYOUT_PLACEMENTS=1 ASAN_OPTIONS=detect_leaks=0 \
  "$test_program" --gtest_filter='InitializerLayoutTest.*'
