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
# "all" is all four; the default "rotate" takes one per seed, in turn. A
# build may name further optimizer switches of the compiler, each after a
# colon and without its dash (sca:Opa-, ext:pa=1, ext:Op-:Or-; Oi- is not
# accepted), and ":ml" builds in the large memory model (ext:ml,
# ext:O-:ml, sca:ml, sca:O-:ml; "all-ml" is those four). scs and sco are
# the non-extended program with static and overlay locals (-scs, -sco).
# When BUILDS names one of them, every program of the round is adapted
# with zv_csmith_adapt --static-locals, for every build: each local of
# each function is declared auto, which the generated code expects of its
# locals (an initialiser run on every entry, the address of another local
# in one), so that only the generated functions' parameters take the
# static or overlay class; csmith.h's functions keep theirs automatic
# (csmith.h's ZV_AUTO); and each function's static data goes into a
# section of its own (#pragma udata, which the oracle ignores), as in the
# other generators' programs. A build that fails to link is a failure of
# its own name (link-failed), counted apart in the summary.
# A program the oracle cannot build or finish is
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

# Programs adapted for static and overlay locals when a build asks for
# them; diff-lib.sh calls this before it makes any directory.
check_options() {
  adapt_options=()
  case ",$builds," in
    *,scs[,:]* | *,sco[,:]*) adapt_options=(--static-locals) ;;
  esac
}

DIFF_NAME=csmith-diff DIFF_TOOLS="csmith avr-gcc simavr timeout" DIFF_PREFIX=zv-csmith
# shellcheck source=scripts/diff-lib.sh
. "$(dirname "$0")/diff-lib.sh"

# Within the dialect and the target's memory.
CSMITH_OPTIONS="--no-argc --no-longlong --no-math64 --no-bitfields --no-packed-struct --no-inline-function
  --max-funcs 3 --max-block-depth 3 --max-block-size 2 --max-array-dim 2 --max-array-len-per-dim 2
  --max-struct-fields 4 --max-union-fields 3 --max-expr-complexity 8 --quiet --concise"

# One seed: writes "RESULT <seed> <build> <verdict> <detail>" lines.
one_seed() {
  local s=$1 d=$work/$1
  mkdir -p "$d"
  # csmith leaves a platform.info where it runs.
  if ! (cd "$d" && csmith --seed "$s" $CSMITH_OPTIONS -o gen.c >csmith.log 2>&1); then
    echo "RESULT $s - skipped csmith failed"; return
  fi
  "$adapt" "${adapt_options[@]}" "$d/gen.c" "$d/prog.c" || { echo "RESULT $s - skipped adapt failed"; return; }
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
  run_builds "$s" "$d" "$expected"
  rm -rf -- "$d"
}

# What a failure keeps besides our log (run_builds' variables in scope).
keep_case() {
  cp "$d/gen.c" "$d/prog.c" "$d/simavr.log" "$1/" 2>/dev/null
  echo "zv_csmith_run -d DIR -c $name prog.c $opt  (oracle $expected, ours ${got:-none})" >"$1/case.txt"
}

run_rounds
