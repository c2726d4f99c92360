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
# "all" is all four; the default "rotate" takes one per seed, in turn. A
# build may name further optimizer switches of the compiler, each after a
# colon and without its dash (sca:Opa-, ext:pa=1, ext:Op-:Or-; Oi- is not
# accepted), and ":ml" builds in the large memory model (ext:ml,
# ext:O-:ml, sca:ml, sca:O-:ml; "all-ml" is those four). scs and sco are
# the non-extended program with static and overlay locals (-scs, -sco;
# parameters static with both). When BUILDS names one of them, or
# ZV_MIXED_STATIC_LOCALS=1 is set, the programs are written with
# mixed_gen.py --static-locals: valid with static and overlay locals as
# well as in standard C (see its description), for every build of the
# round. With ZV_MIXED_BIG_DATA=1 the programs also have objects of up to
# 512 bytes (mixed_gen.py --big-data), the largest in regions that join two
# banks (zv_csmith_run -J), walked by indexes and pointers across bank
# boundaries. On our side a build failure, a run that does not
# finish within BUDGET instructions (default 200 million) and a different
# checksum are failures, kept in KEEP_DIR (by default a new directory under
# /tmp) with both programs and the command line. A run whose software
# stack outgrows the test start-up's 256 bytes is skipped and counted
# apart, as in csmith-diff.sh.
# ZV_MIXED_GEN=pairs takes scripts/pair_gen.py instead: many small
# functions, each one operation between operands that leave their values
# where the other operand's code may work (call results, library products
# and quotients, table reads, assignments read back), every width, every
# operator, results sent to every kind of place (not with static or
# overlay locals, nor with ZV_MIXED_BIG_DATA).
# ZV_MIXED_GEN=switches takes scripts/switch_gen.py: switch statements on
# every width with dense, sparse, negative and limit case values (up to
# 300), labels of every constant form, default anywhere or absent,
# fall-through, nested switches, continue, return and goto out of cases;
# and long functions whose branches, loops, && / || / ?: and switch
# dispatch span more than the short branch forms reach. Its programs are
# valid with static and overlay locals too (not with ZV_MIXED_BIG_DATA).
# ZV_MIXED_GEN=floats takes scripts/float_gen.py: small functions over
# float and double (+ - * /, comparisons, conversions to and from every
# integer width, compound assignments, increments, floats as parameters,
# results, members, array and rom table elements), with values chosen to
# make rounding work. That generator computes every value exactly itself
# (IEEE single precision) and writes the checksum it expects; a program on
# which the oracle gives another one is skipped as the oracle's deviation
# and counted with the oracle's skips (same conditions as for pairs).
# ZV_MIXED_GEN=inits takes scripts/init_gen.py: objects declared with
# initializers (structures, unions, arrays and arrays of them nested,
# bit-fields, character arrays from strings, pointers into data and to
# strings, lists that stop early or leave out inner braces, constants
# converted to the member's type) as globals (some in sections of their
# own), rom constants, auto and static locals, every member and element
# read into the checksum. Its programs are valid with static and overlay
# locals too (not with ZV_MIXED_BIG_DATA).
# Exit status 0 without failures, 1 with some, 2 for a bad command line,
# 77 when python3, avr-gcc or simavr is missing (scripts/setup.sh installs
# the last two).
set -u

# The generator and its options, from the builds and the environment;
# diff-lib.sh calls this before it makes any directory.
check_options() {
  generator=$here/scripts/mixed_gen.py
  case "${ZV_MIXED_GEN:-mixed}" in
    mixed) ;;
    pairs) generator=$here/scripts/pair_gen.py ;;
    switches) generator=$here/scripts/switch_gen.py ;;
    floats) generator=$here/scripts/float_gen.py ;;
    inits) generator=$here/scripts/init_gen.py ;;
    *) echo "mixed-diff: ZV_MIXED_GEN is mixed, pairs, switches, floats or inits" >&2; exit 2 ;;
  esac
  # Programs valid with static and overlay locals when a build asks for them.
  gen_options=()
  case ",$builds," in
    *,scs[,:]* | *,sco[,:]*) gen_options=(--static-locals) ;;
  esac
  [ "${ZV_MIXED_STATIC_LOCALS:-}" = 1 ] && gen_options=(--static-locals)
  # Objects of up to 512 bytes, the largest in regions that join two banks
  # (zv_csmith_run -J).
  if [ "${ZV_MIXED_BIG_DATA:-}" = 1 ]; then
    gen_options+=(--big-data)
    runner_options=(-J)
  fi
  case "${ZV_MIXED_GEN:-mixed}" in
    pairs | floats)
      if [ ${#gen_options[@]} -gt 0 ]; then
        echo "mixed-diff: the pair and float programs take neither static or overlay locals nor big data" >&2; exit 2
      fi ;;
    switches | inits)
      if [ "${ZV_MIXED_BIG_DATA:-}" = 1 ]; then
        echo "mixed-diff: the switch and initializer programs take no big data" >&2; exit 2
      fi ;;
  esac
}

DIFF_NAME=mixed-diff DIFF_TOOLS="python3 avr-gcc simavr timeout" DIFF_PREFIX=zv-mixed
# shellcheck source=scripts/diff-lib.sh
. "$(dirname "$0")/diff-lib.sh"

# One seed: writes "RESULT <seed> <build> <verdict> <detail>" lines.
one_seed() {
  local s=$1 d=$work/$1
  mkdir -p "$d"
  if ! python3 "$generator" "${gen_options[@]}" "$s" "$d/ours-gen.c" "$d/oracle-gen.c" >"$d/gen.log" 2>&1; then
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
  # A generator that computes the checksum itself (floats) has the last
  # word: an oracle that disagrees with it is off, not a failure of ours.
  local own
  own=$(grep -o '^expected=[0-9A-F]\{8\}' "$d/gen.log" | head -n 1)
  if [ -n "$own" ] && [ "checksum=${own#expected=}" != "$expected" ]; then
    echo "RESULT $s - skipped the oracle differs from the generator's exact computation"; return
  fi
  run_builds "$s" "$d" "$expected"
  rm -rf -- "$d"
}

# What a failure keeps besides our log (run_builds' variables in scope).
keep_case() {
  cp "$d/prog.c" "$d/oracle.c" "$d/simavr-Os.log" "$1/" 2>/dev/null
  {
    echo "zv_csmith_run -d DIR -c $name ${runner_options[*]} prog.c $opt  (oracle $expected, ours ${got:-none})"
    echo "avr-gcc -mmcu=$AVR_MCU -Os -fwrapv -std=gnu99 -Wno-main -I $header_dir -o oracle.elf oracle.c && simavr -m $AVR_MCU oracle.elf"
    echo "generated by: python3 scripts/${generator##*/} ${gen_options[*]} $s ours-gen.c oracle-gen.c"
  } >"$1/case.txt"
}

run_rounds
