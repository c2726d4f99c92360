#!/bin/bash
# Checks the reads and writes of volatile objects that compiled programs
# make against those their C source requires:
#
#   scripts/volatile-diff.sh [-n PROGRAMS] [-s SEED] [-j JOBS] [-c BUILDS] [-k KEEP_DIR] [-x KINDS] [-b] [-u] [-w] [-t CLASSES]
#
# For each seed from SEED on (default 1, 10 programs, 2 jobs),
# scripts/volatile_gen.py writes a program of statements over volatile
# objects (see its description), and each build of BUILDS compiles it,
# links it with the test start-up and runs it on the test simulator
# (zv_volatile_run), which logs every read and write of a data byte. The
# generator's check then cuts the log at the program's group markers and
# compares each group's accesses, byte by byte, with those its statements
# make in C: each read once, each write once, in the order of the source,
# none added or dropped; the values written and the non-volatile globals at
# the end where it can compute them. A read may leave out bytes its result
# does not need, as the compilers document (a narrowing conversion reads the
# low bytes, a bit test the byte of the bit, a comparison the bytes up to
# the one that decides it): the summary counts such objects as read in
# part; with -w each is a difference (partial-read).
#
# BUILDS, separated by commas, are PROGRAM:SETTING with PROGRAM ext (the
# extended program) or sca, scs, sco (the non-extended one with that
# storage class) and SETTING O- (optimizer off), def (the default), Oi+
# (integer promotion) or Opa- (no procedural abstraction); "all", the
# default, is the four settings of ext and of sca; "every" is those and
# the non-extended program's static and overlaid locals (scs:def, sco:def).
#
# With -b the programs are those of volatile_gen.py --bitfields: more
# bit-fields, of more kinds of object, named more often. With -u each
# program has one more function, whose statements take the values of
# volatile assignments (=, op=, ++, --) in &&, ||, ?:, !, a comma, a
# call's argument, a return value and the conditions of if, while, for
# and do (volatile_gen.py --used-values). With -t each program has more
# functions, of the shapes of CLASSES (separated by commas, or "all";
# volatile_gen.py --shapes): switch (switch on objects of every width and
# kind), used (the value of op= taken, its lvalue found through a volatile
# index or pointer, a stepped index or pointer, a call), shift (shifts,
# multiplications, divisions and remainders by powers of two), addr (&
# of every member of a volatile structure: no access), mul (8-bit
# multiplications by every 8-bit constant through pointers and indexes),
# typecmp (comparisons the type decides: the object is read), allbits
# (op= by constants of all bits set or clear on autos at every offset of
# the frame), context (every form of expression on an object of every
# type and kind in every context), cross (every context, a switch's,
# sizeof, chains of && and ||, indexes and pointer offsets among them,
# crossed with every form, a read, =, each op=, ++ and --, in turn over the
# seeds, on objects of every kind and width, pointers and bit-fields of
# every width among them). The op= of these functions must read every
# byte.
#
# The check names the kinds of each difference: extra-read, missing-read
# (an object not read at all), partial-read (some of its bytes not read),
# extra-write, missing-write, partial-write (some bytes not written),
# order (the right accesses in another order, or a statement's before the
# one before it has ended), value (a value written that C does not give)
# and undecided (a test whose value was not read). With -x KINDS (separated by commas) a group whose
# kinds all lie in KINDS is counted as known and does not fail the round.
#
# Prints one line per build ("RESULT SEED BUILD pass|diff|build-failed|
# run-failed ...") and a summary: programs, builds, groups and statements
# compared, differences, and the differences by the kind of group. A
# build with a difference keeps the program, the log and the check's
# output in KEEP_DIR (by default a new directory under /tmp). Uses the
# sanitized test tree (build-test) or $ZV_BUILD_DIR. Exit status 0 without
# differences or failures, 1 with some, 2 for a bad command line, 77 when
# python3 is missing.
set -u

programs=10 seed=1 jobs=2 builds=all keep="" known="" genopt=() whole=()
while getopts "n:s:j:c:k:x:buwt:" opt; do
  case $opt in
    n) programs=$OPTARG ;;
    s) seed=$OPTARG ;;
    j) jobs=$OPTARG ;;
    c) builds=$OPTARG ;;
    k) keep=$OPTARG ;;
    x) known=$OPTARG ;;
    b) genopt+=(--bitfields) ;;
    u) genopt+=(--used-values) ;;
    w) whole=(--whole-reads) ;;
    t) genopt+=("--shapes=$OPTARG") ;;
    *) echo "usage: volatile-diff.sh [-n PROGRAMS] [-s SEED] [-j JOBS] [-c BUILDS] [-k KEEP_DIR] [-x KINDS] [-b] [-u] [-w] [-t CLASSES]" >&2; exit 2 ;;
  esac
done
case "$programs$seed$jobs" in
  *[!0-9]*) echo "volatile-diff.sh: -n, -s and -j take numbers" >&2; exit 2 ;;
esac
[ "$jobs" -ge 1 ] || { echo "volatile-diff.sh: -j takes 1 or more" >&2; exit 2; }
for k in ${known//,/ }; do
  case $k in
    extra-read | missing-read | partial-read | extra-write | missing-write | partial-write | order | value | undecided) ;;
    *) echo "volatile-diff.sh: unknown kind '$k' for -x" >&2; exit 2 ;;
  esac
done
if ! command -v python3 >/dev/null 2>&1; then
  echo "volatile-diff.sh: skipped, python3 is not installed"
  exit 77
fi
all_builds="ext:O-,ext:def,ext:Oi+,ext:Opa-,sca:O-,sca:def,sca:Oi+,sca:Opa-"
[ "$builds" = all ] && builds=$all_builds
[ "$builds" = every ] && builds="$all_builds,scs:def,sco:def"
for b in ${builds//,/ }; do
  case $b in
    ext:O- | ext:def | ext:Oi+ | ext:Opa- | sc[aso]:O- | sc[aso]:def | sc[aso]:Oi+ | sc[aso]:Opa-) ;;
    *) echo "volatile-diff.sh: unknown build '$b' (PROGRAM:SETTING, ext or sca/scs/sco with O-, def, Oi+ or Opa-)" >&2
       exit 2 ;;
  esac
done

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/seed-pool.sh
. "$here/scripts/seed-pool.sh"
build=${ZV_BUILD_DIR:-$here/build-test}
runner=$build/tests/zv_volatile_run
gen=$here/scripts/volatile_gen.py
# The generator names a shape class it does not know.
if ! python3 "$gen" "${genopt[@]}" --names 1 >/dev/null; then
  exit 2
fi
if [ ! -x "$runner" ]; then
  echo "volatile-diff.sh: $runner is missing; run 'make build-test' first" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zv-volatile-XXXXXX") || exit 2
trap 'rm -rf -- "$work"' EXIT
trap 'kill $(jobs -p) 2>/dev/null; exit 130' INT TERM
if [ -n "$keep" ]; then
  mkdir -p -- "$keep" || exit 2
else
  keep=$(mktemp -d "${TMPDIR:-/tmp}/zv-volatile-failures-XXXXXX") || exit 2
fi

# Whether every kind of the comma-separated list $1 lies in -x's KINDS.
all_known() {
  local k
  [ -n "$known" ] || return 1
  for k in ${1//,/ }; do
    case ",$known," in
      *",$k,"*) ;;
      *) return 1 ;;
    esac
  done
}

# One seed: "RESULT SEED BUILD VERDICT GROUPS STATEMENTS DIFFERENCES KNOWN"
# lines, and the check's DIFF lines prefixed with "DIFF SEED BUILD".
one_seed() {
  local s=$1 d=$work/$1 b prog setting opt bd names rc summary verdict
  mkdir -p "$d"
  if ! python3 "$gen" "${genopt[@]}" "$s" "$d/prog.c" >"$d/gen.log" 2>&1 ||
     ! names=$(python3 "$gen" "${genopt[@]}" --names "$s"); then
    echo "RESULT $s - generator-failed 0 0 0 0"; return
  fi
  for b in ${builds//,/ }; do
    prog=${b%%:*} setting=${b#*:}
    bd=$prog-${setting//[+-]/}${setting//[^+-]/}
    bd=${bd//+/p}; bd=${bd//-/m}
    opt=()
    [ "$setting" != def ] && opt=(-$setting)
    promote=()
    [ "$setting" = Oi+ ] && promote=(--promote)
    timeout 600 "$runner" -d "$d/$bd" -c "$prog" -y "$names" "$d/prog.c" "${opt[@]}" >"$d/$bd.trace" 2>&1
    rc=$?
    case $rc in
      0) python3 "$gen" "${genopt[@]}" --check "$s" "${promote[@]}" "${whole[@]}" "$d/$bd.trace" >"$d/$bd.check" 2>&1
         summary=$(tail -n 1 "$d/$bd.check")
         if [[ $summary =~ ^checked\ ([0-9]+)\ groups,\ ([0-9]+)\ statements,\ ([0-9]+)\ differences$ ]]; then
           local groups=${BASH_REMATCH[1]} statements=${BASH_REMATCH[2]} count=${BASH_REMATCH[3]} known_count=0 kinds
           while IFS= read -r kinds; do
             all_known "$kinds" && known_count=$((known_count + 1))
           done < <(grep '^DIFF ' "$d/$bd.check" | awk -F' [|] ' '{ print $2 }')
           if [ "$count" = 0 ]; then verdict=pass
           elif [ "$count" = "$known_count" ]; then verdict=known
           else verdict=diff; fi
           local part
           part=$(sed -n 's/^read in part: \([0-9]*\) objects$/\1/p' "$d/$bd.check")
           echo "RESULT $s $b $verdict $groups $statements $count $known_count ${part:-0}"
         else
           verdict=check-failed
           echo "RESULT $s $b check-failed 0 0 0 0"
         fi
         grep '^DIFF ' "$d/$bd.check" | sed "s/^DIFF /DIFF $s $b /" ;;
      2) verdict=build-failed; echo "RESULT $s $b build-failed 0 0 0 0" ;;
      3) verdict=run-failed; echo "RESULT $s $b run-failed 0 0 0 0" ;;
      *) verdict=runner-status-$rc; echo "RESULT $s $b runner-status-$rc 0 0 0 0" ;;
    esac
    if [ "$verdict" != pass ] && [ "$verdict" != known ]; then
      mkdir -p "$keep/$s"
      cp "$d/prog.c" "$keep/$s/" 2>/dev/null
      cp "$d/$bd.trace" "$keep/$s/" 2>/dev/null
      [ -f "$d/$bd.check" ] && cp "$d/$bd.check" "$keep/$s/"
      echo "zv_volatile_run -d DIR -c $prog -y $names prog.c ${opt[*]}; volatile_gen.py ${genopt[*]} --check $s ${promote[*]} ${whole[*]} TRACE" \
        >"$keep/$s/$bd.how"
    fi
  done
  rm -rf -- "$d"
}

results=$work/results
run_seed_pool "$seed" "$programs" "$jobs" "$results"
grep '^RESULT ' "$results" | sort -n -k2 | sed 's/^RESULT //'
total_builds=$(grep -c '^RESULT ' "$results")
passed=$(grep -c '^RESULT [0-9]* [^ ]* pass ' "$results")
known_builds=$(grep -c '^RESULT [0-9]* [^ ]* known ' "$results")
differing=$(grep -c '^RESULT [0-9]* [^ ]* diff ' "$results")
failed=$((total_builds - passed - known_builds - differing))
read -r groups statements differences known_diffs in_part < <(awk '/^RESULT / { g += $5; s += $6; d += $7; k += $8; p += $9 }
  END { print g + 0, s + 0, d + 0, k + 0, p + 0 }' "$results")
echo "volatile-diff: $programs programs from seed $seed, $total_builds builds: $passed agree," \
  "$known_builds differ only in known kinds ($known), $differing differ, $failed failed to build or run;" \
  "$groups groups of $statements statements compared, $differences differences ($known_diffs of known kinds);" \
  "$in_part objects read in part"
if [ "$differences" -gt 0 ]; then
  echo "differences by kind and group (count):"
  grep '^DIFF ' "$results" | awk -F' [|] ' '{ split($1, h, " "); k = h[5]; for (i = 6; i <= length(h); i++) k = k " " h[i];
    print $2 " / " k }' | sort | uniq -c | sort -k1,1nr -k2 | awk '{ n = $1; $1 = ""; print "  " substr($0, 2) ": " n }'
fi
if [ "$differing" -gt 0 ] || [ "$failed" -gt 0 ]; then
  echo "kept in $keep"
  exit 1
fi
rmdir -- "$keep" 2>/dev/null
exit 0
