#!/bin/bash
# Differential test of the preprocessor zorpre against the host's C
# preprocessor, run by hand:
#
#   scripts/pp-diff.sh [-n N] [-s SEED] [-j JOBS] [-t SECONDS] [-o DIR] [-k] [-x] [-X SHAPE,...]
#
# For each seed from SEED on (default 1, N seeds, default 50),
# scripts/pp_gen.py writes one C source of macro definitions and uses in
# sections marked CASE_<n> (see its description): object-like and
# function-like macros calling each other, # and ##, variadic macros,
# #if/#elif/#else/#endif and #ifdef with defined and 32-bit integer
# expressions, #undef and redefinition, arguments with nested parentheses,
# literals, comments and line ends. zorpre (build-test/bin, or
# $ZV_BUILD_DIR/bin) preprocesses it ("zorpre -o ours.i -e ours.err
# prog.c"), and so does the host's "cpp -P -undef -nostdinc -std=c99"
# (C99 for variadic macros and empty arguments). scripts/pp_cmp.py cuts both
# outputs into C tokens (line markers, white space and comments dropped)
# and compares them section by section.
# A seed passes when every section agrees and zorpre ends with status 0. It
# fails when a section differs ("differs", or "differs, zorpre reported
# errors" when zorpre ended with status 1), when zorpre reports an error on
# the source that the host's preprocessor takes (the tokens agreeing), and
# when a run of zorpre ends by a signal or does not end within SECONDS
# (default 20).
# A failing seed keeps its source, both outputs, zorpre's error file and
# the differing sections in a directory of the failures directory, named
# at the end (DIR/pp-diff-failures-XXXXXX; DIR is $TMPDIR or /tmp by
# default); -k keeps every seed's directory there. A source that the host's
# preprocessor refuses is the generator's fault: the seed is kept and
# counted apart (and makes the status 1 too).
# -x leaves out the shapes where this preprocessor differs by design
# (pp_gen.py --avoid deadexpr,namepunct,ppnumber): #elif lines after a
# taken group, which are evaluated here; "#define M+1", refused here; a
# macro's name at the end of a number, expanded here. -X names shapes to
# leave out as well (pp_gen.py --shapes lists them).
# Every run keeps HOME, XDG_CONFIG_HOME and TMPDIR inside its own
# temporary directory. Exit status 0 when every seed passes, 1 when one
# fails, 2 for a bad command line or a missing zorpre, 77 when python3,
# cpp or timeout is missing.
set -u

count=50 seed=1 jobs=2 limit=20 scratch=${TMPDIR:-/tmp} keep_all="" avoid=""
while getopts "n:s:j:t:o:kxX:" opt; do
  case $opt in
    n) count=$OPTARG ;;
    s) seed=$OPTARG ;;
    j) jobs=$OPTARG ;;
    t) limit=$OPTARG ;;
    o) scratch=$OPTARG ;;
    k) keep_all=1 ;;
    x) avoid=${avoid:+$avoid,}deadexpr,namepunct,ppnumber ;;
    X) avoid=${avoid:+$avoid,}$OPTARG ;;
    *) echo "usage: pp-diff.sh [-n N] [-s SEED] [-j JOBS] [-t SECONDS] [-o DIR] [-k] [-x] [-X SHAPE,...]" >&2
       exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -gt 0 ]; then
  echo "pp-diff.sh: unexpected argument '$1'" >&2; exit 2
fi
case "$count$seed$jobs$limit" in
  *[!0-9]*) echo "pp-diff.sh: -n, -s, -j and -t take numbers" >&2; exit 2 ;;
esac
if [ "$jobs" -lt 1 ] || [ "$limit" -lt 1 ]; then
  echo "pp-diff.sh: -j and -t take numbers from 1" >&2; exit 2
fi

for tool in python3 cpp timeout; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "pp-diff.sh: skipped, $tool is not installed"
    exit 77
  fi
done

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/seed-pool.sh
. "$here/scripts/seed-pool.sh"
build=${ZV_BUILD_DIR:-$here/build-test}
zorpre=$build/bin/zorpre
if [ ! -x "$zorpre" ]; then
  echo "pp-diff.sh: $zorpre is missing; run 'make build-test' first (or set ZV_BUILD_DIR)" >&2
  exit 2
fi
zorpre=$(cd "$(dirname "$zorpre")" && pwd)/zorpre
# The interpreter itself, not a wrapper that may take long to start.
python=$(python3 -c 'import sys; print(sys.executable)' 2>/dev/null)
[ -x "$python" ] || python=$(command -v python3)
gen_options=()
if [ -n "$avoid" ]; then
  shapes=" $("$python" "$here/scripts/pp_gen.py" --shapes) "
  for s in ${avoid//,/ }; do
    case $shapes in
      *" $s "*) ;;
      *) echo "pp-diff.sh: unknown shape '$s' (one of:$shapes)" >&2; exit 2 ;;
    esac
  done
  gen_options=(--avoid "$avoid")
fi
if [ ! -d "$scratch" ]; then
  echo "pp-diff.sh: $scratch is not a directory" >&2; exit 2
fi

work=$(mktemp -d "$scratch/pp-diff-XXXXXX") || exit 2
trap 'rm -rf -- "$work"' EXIT
trap 'kill $(jobs -p) 2>/dev/null; exit 130' INT TERM
keep=$(mktemp -d "$scratch/pp-diff-failures-XXXXXX") || exit 2
mkdir -p "$work/home" "$work/config" "$work/tmp"
export HOME=$work/home XDG_CONFIG_HOME=$work/config TMPDIR=$work/tmp

# One seed: writes "RESULT <seed> <verdict>" lines.
one_seed() {
  local s=$1 d=$work/$1 rc verdict
  mkdir -p "$d"
  if ! "$python" "$here/scripts/pp_gen.py" "${gen_options[@]}" "$s" "$d/prog.c" >"$d/gen.log" 2>&1; then
    verdict="generator-failed"
  elif ! (cd "$d" && cpp -P -undef -nostdinc -std=c99 prog.c -o oracle.i) >"$d/oracle.log" 2>&1; then
    verdict="oracle-refused"
  else
    (cd "$d" && exec timeout "$limit" "$zorpre" -o ours.i -e ours.err prog.c) >"$d/zorpre.log" 2>&1
    rc=$?
    case $rc in
      0 | 1)
        if "$python" "$here/scripts/pp_cmp.py" "$d/ours.i" "$d/oracle.i" >"$d/diff.txt" 2>&1; then
          if [ "$rc" = 0 ]; then verdict=pass; else verdict="zorpre reported errors"; fi
        elif [ "$rc" = 1 ]; then
          verdict="differs, zorpre reported errors"
        else
          verdict=differs
        fi ;;
      124) verdict=timeout ;;
      *) verdict="zorpre-status-$rc" ;;
    esac
  fi
  if [ "$verdict" != pass ] || [ -n "$keep_all" ]; then
    {
      echo "python3 scripts/pp_gen.py ${gen_options[*]} $s prog.c"
      echo "zorpre -o ours.i -e ours.err prog.c"
      echo "cpp -P -undef -nostdinc -std=c99 prog.c -o oracle.i"
      echo "python3 scripts/pp_cmp.py ours.i oracle.i"
    } >"$d/commands.txt"
    rm -rf -- "${keep:?}/$s"
    mv -- "$d" "$keep/$s"
  else
    rm -rf -- "$d"
  fi
  if [ "$verdict" = pass ]; then
    echo "RESULT $s pass"
  else
    local sections first
    sections=$(grep -o '^CASE_[0-9A-Z]*' "$keep/$s/diff.txt" 2>/dev/null | tr '\n' ' ')
    first=$(head -n 1 "$keep/$s/ours.err" 2>/dev/null)
    echo "RESULT $s $verdict${sections:+ in ${sections% }}${first:+ (first: ${first##*/})}: kept in $keep/$s"
  fi
}

results=$work/results
run_seed_pool "$seed" "$count" "$jobs" "$results"

sort -n -k2 "$results" | sed 's/^RESULT //'
pass=$(grep -c ' pass$' "$results")
refused=$(grep -c -e ' oracle-refused' -e ' generator-failed' "$results")
failed=$(grep -v -c -e ' pass$' -e ' oracle-refused' -e ' generator-failed' "$results")
echo "pp-diff: $count sources from seed $seed${avoid:+ without $avoid}: $pass agree, $failed fail," \
  "$refused refused by the host's preprocessor or not generated"
if [ "$failed" -gt 0 ] || [ "$refused" -gt 0 ] || [ -n "$keep_all" ]; then
  echo "kept in $keep"
  [ "$failed" -gt 0 ] || [ "$refused" -gt 0 ] && exit 1
  exit 0
fi
rmdir -- "$keep" 2>/dev/null
exit 0
