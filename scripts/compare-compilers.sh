#!/bin/sh
# Compiles the same sources with two builds of the compiler programs and
# reports every difference in object bytes (but the time stamp), messages,
# error files or exit status: a check that a change to the compiler's speed or memory left its
# output alone. Run by hand:
#
#   scripts/compare-compilers.sh OLD_BIN NEW_BIN [SOURCE.c ...]
#
# Without sources it takes the test corpus, the compiler fixtures, the
# examples and generated sources of the bench's shapes (many functions, one
# long function, a switch of many cases). Each source is compiled by both
# compiler programs under several option sets. Everything is written in one
# private temporary directory, removed at the end (KEEP=1 keeps it).
set -eu

[ $# -ge 2 ] || { echo "usage: $0 OLD_BIN NEW_BIN [SOURCE.c ...]" >&2; exit 2; }
OLD="$(cd "$1" && pwd)"
NEW="$(cd "$2" && pwd)"
shift 2
HERE="$(cd "$(dirname "$0")/.." && pwd)"
DEVICE="${DEVICE:-ZNDQ09X}"

WORK="$(mktemp -d)"
if [ "${KEEP:-0}" = 1 ]; then
  echo "compare: working in $WORK (kept)" >&2
else
  trap 'rm -rf "$WORK"' EXIT
  trap 'exit 130' INT TERM
fi

mkdir -p "$WORK/src"
if [ $# -eq 0 ]; then
  . "$HERE/bench/gen.sh"
  for f in "$HERE"/tests/fixtures/corpus/*.c "$HERE"/tests/fixtures/compiler/*.c "$HERE"/examples/*.c; do
    [ -f "$f" ] && cp "$f" "$WORK/src/"
  done
  cp "$HERE"/tests/fixtures/corpus/*.h "$WORK/src/" 2>/dev/null || true
  gen_c 3000 "$WORK/src/gen_many.c" "$WORK/gnu.c"
  gen_c_function 400 "$WORK/src/gen_long.c" "$WORK/gnu.c"
  gen_switch 400 "$WORK/src/gen_switch.c" "$WORK/gnu.c"
  gen_switch_int 300 "$WORK/src/gen_switch_int.c" "$WORK/gnu.c"
  rm -f "$WORK/gnu.c"
  set -- "$WORK"/src/*.c
fi

# Option sets: the default, no optimizer, single passes off, the large
# memory model; the non-extended program also with static locals.
OPTION_SETS='-
-O-
-Opa-
-Ot- -Os-
-Ob- -Ou-
-Od- -Op- -Or-
-On- -Ow-
-ml'
TRAD_ONLY_SETS='-sca
-scs
-sco -O-'

runs=0
differ=0
compare_one() {  # compare_one PROGRAM SOURCE OPTIONS...
  prog=$1 src=$2
  shift 2
  # Both builds compile in the same directory, since messages name it.
  d="$WORK/run/here"
  for side in old new; do
    rm -rf "$d" "$WORK/run/$side" && mkdir -p "$d"
    cp "$src" "$d/t.c"
    cp "$WORK"/src/*.h "$d/" 2>/dev/null || true
    if [ "$side" = old ]; then bin=$OLD; else bin=$NEW; fi
    (cd "$d" && "$bin/$prog" -p "$DEVICE" -I. "$@" t.c >out.txt 2>err.txt; echo $? >status.txt) || true
    mv "$d" "$WORK/run/$side"
  done
  runs=$((runs + 1))
  for f in status.txt out.txt err.txt t.o t.err; do
    a="$WORK/run/old/$f" b="$WORK/run/new/$f"
    if [ -e "$a" ] || [ -e "$b" ]; then
      # An object file's bytes 5 to 8 hold the time it was written.
      if [ "$f" = t.o ] && [ -e "$a" ] && [ -e "$b" ] && cmp -s -n 4 "$a" "$b" && cmp -s -i 8 "$a" "$b"; then
        continue
      fi
      if ! cmp -s "$a" "$b"; then
        differ=$((differ + 1))
        echo "DIFFER: $prog $* $(basename "$src"): $f" >&2
        return
      fi
    fi
  done
}

NL='
'
for src in "$@"; do
  for prog in zorvan-extended zorvan-traditional; do
    sets="$OPTION_SETS"
    [ "$prog" = zorvan-traditional ] && sets="$OPTION_SETS$NL$TRAD_ONLY_SETS"
    old_ifs=$IFS
    IFS=$NL
    for opts in $sets; do
      IFS=$old_ifs
      [ "$opts" = - ] && opts=""
      # shellcheck disable=SC2086
      compare_one "$prog" "$src" $opts
    done
    IFS=$old_ifs
  done
done

echo "compare: $runs compilations, $differ with differences"
[ "$differ" -eq 0 ]
