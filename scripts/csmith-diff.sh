#!/bin/bash
# Differential test of the C compiler against an independent compiler:
#
#   scripts/csmith-diff.sh [-n PROGRAMS] [-s SEED] [-c BUILDS] [-j JOBS] [-k KEEP_DIR] [-B BUDGET]
#
# For each seed from SEED on, csmith generates a random C program within
# this dialect's reach (no long long or 64-bit arithmetic, no bit fields,
# no packed structures, no inline functions, few and small functions,
# arrays and structures: data memory is under 4K bytes, the software
# stack 256 bytes and a frame at most 96 bytes; a program whose only
# errors are frames or a statement's temporaries too large is skipped), with tests/fuzz/csmith/csmith.h as its run-time header.
# zv_csmith_adapt rewrites it where the dialect deliberately differs from
# standard C:
#   - a constant takes the smallest type that holds it ("1U" is an unsigned
#     char, so "1U > i" compares signed): such constants get a cast to
#     their standard type;
#   - a void pointer does not convert to a pointer to a qualified type:
#     "(void*)0" becomes "0";
#   - no integer promotion without -Oi+: every build uses -Oi+;
#   - main is "void main (void)";
#   - no printf: the lines that print (never run) are dropped.
# csmith's programs now and then compare a pointer with a non-constant
# integer or mix pointer types, which this compiler refuses; the oracle
# runs with -pedantic-errors, so that it refuses them too and they are
# skipped.
# The oracle is avr-gcc (int of 16 bits there too) with simavr; our side is
# the sanitized test tree's tool chain (build-test, or $ZV_BUILD_DIR) through
# zv_csmith_run: compile, link with the test start-up and math library,
# convert, run on the simulator. Both checksums must agree.
#
# BUILDS, separated by commas, each ext or sca (the extended program, or
# the non-extended one with auto locals), with ":O-" for the optimizer off;
# "all" is all four; the default "rotate" takes one per seed, in turn. scs
# and sco (static and overlay locals) can be named too, but their locals
# are static, initialised once from constants, which the generated
# programs do not expect: expect refusals and differences there. A program the oracle cannot build or finish is
# skipped; on our side a build failure, a run that does not finish within
# BUDGET instructions (default 200 million) and a different checksum are
# failures, kept in KEEP_DIR (by default a new directory under /tmp). A run
# whose software stack outgrows the test start-up's 256 bytes is skipped
# and counted apart: a statement of deeply nested calls saves its live
# temporaries again at every level, and past the stack's bank the frames
# are no longer where the code addresses them, so its checksum means
# nothing (the compiler's large-stack option is the way to such programs).
# Exit status 0 without failures, 1 with some, 2 for a bad command line,
# 77 when csmith, avr-gcc or simavr is missing (scripts/setup.sh installs
# them).
set -u

programs=10 seed=1 builds=rotate jobs=2 keep="" budget=200000000
while getopts "n:s:c:j:k:B:" opt; do
  case $opt in
    n) programs=$OPTARG ;;
    s) seed=$OPTARG ;;
    c) builds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    k) keep=$OPTARG ;;
    B) budget=$OPTARG ;;
    *) echo "usage: csmith-diff.sh [-n PROGRAMS] [-s SEED] [-c BUILDS] [-j JOBS] [-k KEEP_DIR] [-B BUDGET]" >&2
       exit 2 ;;
  esac
done
case "$programs$seed$jobs$budget" in
  *[!0-9]*) echo "csmith-diff.sh: -n, -s, -j and -B take numbers" >&2; exit 2 ;;
esac

for tool in csmith avr-gcc simavr timeout; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "csmith-diff.sh: skipped, $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done

here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZV_BUILD_DIR:-$here/build-test}
adapt=$build/tests/zv_csmith_adapt
runner=$build/tests/zv_csmith_run
header_dir=$here/tests/fuzz/csmith
for tool in "$adapt" "$runner"; do
  if [ ! -x "$tool" ]; then
    echo "csmith-diff.sh: $tool is missing; run 'make build-test' first" >&2
    exit 2
  fi
done

# -scs and -sco make locals static, initialised once at start-up from
# constant initialisers: not the automatic locals of standard C that the
# generated programs rely on. They are only run when asked for by name.
all_builds="ext ext:O- sca sca:O-"
known_builds="$all_builds scs scs:O- sco sco:O-"
case $builds in
  rotate | all) ;;
  *) for b in ${builds//,/ }; do
       case " $known_builds " in
         *" $b "*) ;;
         *) echo "csmith-diff.sh: unknown build '$b' (one of: $known_builds)" >&2; exit 2 ;;
       esac
     done ;;
esac

# Within the dialect and the target's memory.
CSMITH_OPTIONS="--no-argc --no-longlong --no-math64 --no-bitfields --no-packed-struct --no-inline-function
  --max-funcs 3 --max-block-depth 3 --max-block-size 2 --max-array-dim 2 --max-array-len-per-dim 2
  --max-struct-fields 4 --max-union-fields 3 --max-expr-complexity 8 --quiet --concise"
AVR_MCU=atmega1284p

work=$(mktemp -d "${TMPDIR:-/tmp}/zv-csmith-XXXXXX") || exit 2
trap 'rm -rf -- "$work"' EXIT
# Stopped by hand: the seeds in progress stop too.
trap 'kill $(jobs -p) 2>/dev/null; exit 130' INT TERM
if [ -n "$keep" ]; then
  mkdir -p -- "$keep" || exit 2
else
  keep=$(mktemp -d "${TMPDIR:-/tmp}/zv-csmith-failures-XXXXXX") || exit 2
fi

builds_for() {  # seed -> the builds to run
  case $builds in
    all) echo "$all_builds" ;;
    rotate) local i=$(($1 % 4)); set -- $all_builds; shift "$i"; echo "$1" ;;
    *) echo "${builds//,/ }" ;;
  esac
}

# One seed: writes "RESULT <seed> <build> <verdict> <detail>" lines.
one_seed() {
  local s=$1 d=$work/$1
  mkdir -p "$d"
  # csmith leaves a platform.info where it runs.
  if ! (cd "$d" && csmith --seed "$s" $CSMITH_OPTIONS -o gen.c >csmith.log 2>&1); then
    echo "RESULT $s - skipped csmith failed"; return
  fi
  "$adapt" "$d/gen.c" "$d/prog.c" || { echo "RESULT $s - skipped adapt failed"; return; }
  # Strict: csmith now and then compares a pointer with a non-constant
  # integer or mixes pointer types, which this compiler refuses as standard
  # C does; the oracle refusing them too keeps them out.
  if ! avr-gcc -mmcu=$AVR_MCU -Os -fwrapv -std=c99 -pedantic-errors -Wno-main -I "$header_dir" -o "$d/prog.elf" "$d/prog.c" >"$d/avr-gcc.log" 2>&1; then
    echo "RESULT $s - skipped avr-gcc refused it"; return
  fi
  timeout 120 simavr -m $AVR_MCU "$d/prog.elf" >"$d/simavr.log" 2>&1
  local expected
  expected=$(grep -o 'checksum=[0-9A-F]\{8\}' "$d/simavr.log" | head -n 1)
  if [ -z "$expected" ]; then
    echo "RESULT $s - skipped the oracle did not finish"; return
  fi
  local b name opt rc got verdict
  for b in $(builds_for "$s"); do
    name=${b%%:*}
    opt=""
    [ "$b" != "$name" ] && opt=-${b#*:}
    timeout 900 "$runner" -d "$d/${b/:/_}" -c "$name" -B "$budget" "$d/prog.c" $opt >"$d/${b/:/_}.log" 2>&1
    rc=$?
    got=$(grep -o 'checksum=[0-9A-F]\{8\}' "$d/${b/:/_}.log" | head -n 1)
    case $rc in
      0) if [ "$got" = "$expected" ]; then verdict=pass; else verdict=mismatch; fi ;;
      2) verdict=build-failed
         # A frame over the 96 bytes that indexed addressing reaches, or a
         # statement whose temporaries outgrow their room (error 1307), is a
         # limit of the target, not a fault.
         if ! grep 'Error \[' "$d/${b/:/_}.log" | grep -q -v -e 'Error \[1300\]' -e 'Error \[1307\]'; then
           echo "RESULT $s $b skipped stack frame or temporaries over the limit"; continue
         fi ;;
      3) verdict=run-failed ;;
      5) echo "RESULT $s $b skipped software stack over 256 bytes"; continue ;;
      124) verdict=timeout ;;
      *) verdict="runner-status-$rc" ;;
    esac
    if [ "$verdict" = pass ]; then
      echo "RESULT $s $b pass"
    else
      local k=$keep/$s-${b/:/_}
      mkdir -p "$k"
      cp "$d/gen.c" "$d/prog.c" "$d/simavr.log" "$d/${b/:/_}.log" "$k/" 2>/dev/null
      echo "zv_csmith_run -d DIR -c $name $opt prog.c  (oracle $expected, ours ${got:-none})" >"$k/case.txt"
      echo "RESULT $s $b $verdict oracle $expected ours ${got:-none}: kept in $k"
    fi
  done
  rm -rf -- "$d"
}

results=$work/results
: >"$results"
running=0
for ((s = seed; s < seed + programs; s++)); do
  one_seed "$s" >>"$results" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

sort -n -k2 "$results" | sed 's/^RESULT //'
pass=$(grep -c ' pass$' "$results")
skipped=$(grep -c ' - skipped ' "$results")
frames=$(grep -c ' skipped stack frame' "$results")
stacks=$(grep -c ' skipped software stack' "$results")
failed=$(grep -v -c -e ' pass$' -e ' skipped ' "$results")
echo "csmith-diff: $programs programs from seed $seed: $skipped skipped by the oracle;" \
  "builds: $pass agree, $failed fail, $frames skipped for a frame or temporaries over the limit," \
  "$stacks for a software stack over 256 bytes"
if [ "$failed" -gt 0 ]; then
  echo "failures kept in $keep"
  exit 1
fi
rmdir -- "$keep" 2>/dev/null
exit 0
