#!/bin/bash
# Differential test of the C compiler against an independent compiler on
# random mixed-type integer programs, where csmith does not reach:
#
#   scripts/mixed-diff.sh [-n PROGRAMS] [-s SEED] [-c BUILDS] [-j JOBS] [-k KEEP_DIR] [-B BUDGET]
#
# For each seed from SEED on, scripts/mixed_gen.py writes one program
# twice, for this tool chain and for the oracle: 8-, 16-, 24-bit (short
# long) and 32-bit integers, signed and unsigned, mixed in every operator;
# many locals and parameters to a frame, arrays indexed by masked
# expressions, structures with bit-fields, pointers to locals, globals and
# members written through, tables in program memory (rom), small loops,
# switch statements (see its own description). The programs avoid
# undefined behaviour (right shifts take unsigned operands, signed + - *
# wrap, which the oracle is told with -fwrapv) and stay within the target:
# data memory under 3K bytes, small frames (a program whose only errors are
# frames over 96 bytes, or statements needing more temporaries than the
# non-extended program has, error 1307, is skipped), calls a few levels deep.
# zv_csmith_adapt rewrites both copies as for csmith-diff.sh (constants
# cast to their standard type, "void main (void)"), and every build of
# ours uses -Oi+.
# The oracle is avr-gcc (int of 16 bits there too, __int24 for short long)
# with simavr, built at -O0 and at -Os: a program on which those two
# disagree is skipped (its optimizer has been seen to miscompile such
# programs). Our side is the sanitized test tree's tool chain (build-test,
# or $ZV_BUILD_DIR) through zv_csmith_run. Both checksums must agree.
#
# BUILDS, separated by commas, each ext or sca (the extended program, or
# the non-extended one with auto locals), with ":O-" for the optimizer off;
# "all" is all four; the default "rotate" takes one per seed, in turn. scs
# and sco (static and overlay locals) can be named too, but their locals
# are static, which the generated programs do not expect: expect
# differences there. On our side a build failure, a run that does not
# finish within BUDGET instructions (default 200 million) and a different
# checksum are failures, kept in KEEP_DIR (by default a new directory under
# /tmp) with both programs and the command line. A run whose software
# stack outgrows the test start-up's 256 bytes is skipped and counted
# apart, as in csmith-diff.sh.
# Exit status 0 without failures, 1 with some, 2 for a bad command line,
# 77 when python3, avr-gcc or simavr is missing (scripts/setup.sh installs
# the last two).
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
    *) echo "usage: mixed-diff.sh [-n PROGRAMS] [-s SEED] [-c BUILDS] [-j JOBS] [-k KEEP_DIR] [-B BUDGET]" >&2
       exit 2 ;;
  esac
done
case "$programs$seed$jobs$budget" in
  *[!0-9]*) echo "mixed-diff.sh: -n, -s, -j and -B take numbers" >&2; exit 2 ;;
esac

for tool in python3 avr-gcc simavr timeout; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "mixed-diff.sh: skipped, $tool is not installed (scripts/setup.sh installs avr-gcc and simavr)"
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
    echo "mixed-diff.sh: $tool is missing; run 'make build-test' first" >&2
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
         *) echo "mixed-diff.sh: unknown build '$b' (one of: $known_builds)" >&2; exit 2 ;;
       esac
     done ;;
esac

generator=$here/scripts/mixed_gen.py
AVR_MCU=atmega1284p

work=$(mktemp -d "${TMPDIR:-/tmp}/zv-mixed-XXXXXX") || exit 2
trap 'rm -rf -- "$work"' EXIT
# Stopped by hand: the seeds in progress stop too.
trap 'kill $(jobs -p) 2>/dev/null; exit 130' INT TERM
if [ -n "$keep" ]; then
  mkdir -p -- "$keep" || exit 2
else
  keep=$(mktemp -d "${TMPDIR:-/tmp}/zv-mixed-failures-XXXXXX") || exit 2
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
  if ! python3 "$generator" "$s" "$d/ours-gen.c" "$d/oracle-gen.c" >"$d/gen.log" 2>&1; then
    echo "RESULT $s - skipped the generator failed"; return
  fi
  "$adapt" "$d/ours-gen.c" "$d/prog.c" && "$adapt" "$d/oracle-gen.c" "$d/oracle.c" ||
    { echo "RESULT $s - skipped adapt failed"; return; }
  # __int24 and bit-fields of char types are extensions there: gnu99.
  local o expected="" got_o
  for o in O0 Os; do
    if ! avr-gcc -mmcu=$AVR_MCU -$o -fwrapv -std=gnu99 -Wno-main -I "$header_dir" -o "$d/oracle-$o.elf" "$d/oracle.c" >"$d/avr-gcc-$o.log" 2>&1; then
      echo "RESULT $s - skipped avr-gcc refused it"; return
    fi
    timeout 120 simavr -m $AVR_MCU "$d/oracle-$o.elf" >"$d/simavr-$o.log" 2>&1
    got_o=$(grep -o 'checksum=[0-9A-F]\{8\}' "$d/simavr-$o.log" | head -n 1)
    if [ -z "$got_o" ]; then
      echo "RESULT $s - skipped the oracle did not finish"; return
    fi
    if [ -n "$expected" ] && [ "$got_o" != "$expected" ]; then
      echo "RESULT $s - skipped the oracle's -O0 and -Os disagree"; return
    fi
    expected=$got_o
  done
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
         # A frame over the 96 bytes that indexed addressing reaches, and a
         # statement whose temporaries pass what the non-extended program
         # has for them, are limits of the target, not faults.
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
      cp "$d/prog.c" "$d/oracle.c" "$d/simavr-Os.log" "$d/${b/:/_}.log" "$k/" 2>/dev/null
      {
        echo "zv_csmith_run -d DIR -c $name $opt prog.c  (oracle $expected, ours ${got:-none})"
        echo "avr-gcc -mmcu=$AVR_MCU -Os -fwrapv -std=gnu99 -Wno-main -I $header_dir -o oracle.elf oracle.c && simavr -m $AVR_MCU oracle.elf"
        echo "generated by: python3 scripts/mixed_gen.py $s ours-gen.c oracle-gen.c"
      } >"$k/case.txt"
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
frames=$(grep -c ' skipped stack frame or temporaries' "$results")
stacks=$(grep -c ' skipped software stack' "$results")
failed=$(grep -v -c -e ' pass$' -e ' skipped ' "$results")
echo "mixed-diff: $programs programs from seed $seed: $skipped skipped by the oracle;" \
  "builds: $pass agree, $failed fail, $frames skipped for a frame over 96 bytes or too many temporaries," \
  "$stacks for a software stack over 256 bytes"
if [ "$failed" -gt 0 ]; then
  echo "failures kept in $keep"
  exit 1
fi
rmdir -- "$keep" 2>/dev/null
exit 0
