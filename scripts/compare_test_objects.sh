#!/bin/sh
# Which options of the tests that build one C program under each storage
# class (-sca, -scs, -sco) and optimizer setting reach different code: runs
# the named test programs of a test build tree with ZV_TEST_OBJECT_DUMP, so
# that every object they compile is kept under the test's name, then groups
# the objects of each program across those options and prints which of
# them are byte for byte the same (the file header's time stamp and the
# test's temporary directory in the source file's name set aside).
#
#   GTEST_FILTER='*TradStruct*:*Corpus*' scripts/compare_test_objects.sh build-test e2e_trad_tests e2e_c_program_tests
#
# A line reads "GROUP: {a_OptOn s_OptOn} {o_OptOn} ...": the variants in one
# brace compiled to the same object. Variants that share an object with a
# kept one run the same code and need not run again. Needs perl (Debian's
# perl-base) and coreutils. GTEST_FILTER narrows the tests (default: all);
# KEEP=1 keeps the scratch directory.
set -eu

[ $# -ge 2 ] || { echo "usage: $0 BUILD_DIR TEST_PROGRAM..." >&2; exit 2; }
build=$1
shift

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zv-objects.XXXXXX")
cleanup() { [ "${KEEP:-0}" = 1 ] && echo "kept $scratch" >&2 || rm -rf -- "$scratch"; }
trap cleanup EXIT
mkdir "$scratch/objects"

for program in "$@"; do
  echo "running $program" >&2
  ZV_TEST_OBJECT_DUMP="$scratch/objects" ASAN_OPTIONS=detect_leaks=0 \
    "$build/tests/$program" --gtest_filter="${GTEST_FILTER:-*}" >"$scratch/$program.log" 2>&1 ||
    echo "$program failed (see the log with KEEP=1)" >&2
done

# One line per object: group, variant, digest. A name reads
# SUITE~FIXTURE.TEST~PARAM~N.o (N counts the programs of one test); the
# variant is PARAM, the group the name with the storage class and the
# optimizer setting in PARAM replaced by '*'.
for object in "$scratch"/objects/*.o; do
  [ -e "$object" ] || continue
  digest=$(perl -0777 -pe 'substr($_, 4, 4) = "\0" x 4 if length($_) >= 8;
                            s{/tmp/zvtest-dir\w{6}/}{/tmp/zvtest-dirXXXXXX/}g' "$object" | sha256sum | cut -c1-16)
  name=$(basename "$object" .o)
  count=${name##*~}
  rest=${name%~*}
  variant=${rest##*~}
  shape=$(printf '%s\n' "$variant" | sed -E 's/sc[aso]|Sc[aso]/*/; s/^[aso]_Opt/*_Opt/; s/(On|Off)$/*/')
  printf '%s %s %s\n' "${rest%~*}~$shape~$count" "$variant" "$digest"
done | sort | awk '
  function flush(   d, line) {
    if (group == "") return
    line = group ":"
    for (d = 1; d <= n; d++) line = line " {" members[order[d]] "}"
    print line
    if (n < count) same += count - n
    total += count
  }
  $1 != group { flush(); group = $1; n = 0; count = 0; delete members; delete order }
  {
    count++
    if (!($3 in members)) { order[++n] = $3; members[$3] = $2 } else members[$3] = members[$3] " " $2
  }
  END { flush(); printf "%d objects, %d of them the same as another variant of their group\n", total, same }'
