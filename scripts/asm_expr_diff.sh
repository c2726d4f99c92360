#!/bin/sh
# Compares the assembler's reading of operand expressions with another
# build of it (a reference kept from before a change to the reader): each
# seed makes a source of random SET lines (scripts/asm_expr_gen.py), both
# builds assemble it, and their error files and their listings' symbol
# tables must be equal. A seed whose files differ is kept for study and
# fails the run. Run by hand:
#
#   scripts/asm_expr_diff.sh REFERENCE_BIN [BIN] [FIRST_SEED] [SEEDS] [LINES]
#
# REFERENCE_BIN and BIN are directories holding harnexgui (BIN defaults to
# build/bin); 200 seeds of 500 lines from seed 1 by default.
set -eu
[ $# -ge 1 ] || { echo "usage: $0 REFERENCE_BIN [BIN] [FIRST_SEED] [SEEDS] [LINES]" >&2; exit 2; }
HERE="$(cd "$(dirname "$0")" && pwd)"
REF="$(cd "$1" && pwd)"
BIN="$(cd "${2:-build/bin}" && pwd)"
FIRST=${3:-1}
SEEDS=${4:-200}
LINES=${5:-500}
WORK="$(mktemp -d)"
KEEP="${TMPDIR:-/tmp}/asm-expr-diff-failures"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
unset DISPLAY
export ASAN_OPTIONS=detect_leaks=0

# The rows of a listing's symbol table (name and value); the error file is
# compared with the run's own directory taken out.
symbols() { grep -E '^[^ ]+ +[0-9A-F]{8}$' "$1" || true; }

failed=0
seed=$FIRST
last=$((FIRST + SEEDS - 1))
while [ $seed -le $last ]; do
  python3 "$HERE/asm_expr_gen.py" $seed $LINES > e.asm
  for side in ref new; do
    mkdir -p $side
    cp e.asm $side/e.asm
    if [ $side = ref ]; then tool="$REF/harnexgui"; else tool="$BIN/harnexgui"; fi
    (cd $side && "$tool" e.asm /q /x- >/dev/null 2>&1) || true
    sed "s|$WORK/$side/||g" $side/e.ERR > $side/errors
    symbols $side/e.LST > $side/symbols
  done
  if ! cmp -s ref/errors new/errors || ! cmp -s ref/symbols new/symbols; then
    mkdir -p "$KEEP"
    cp e.asm "$KEEP/seed-$seed.asm"
    echo "seed $seed: the two builds differ (source kept as $KEEP/seed-$seed.asm)" >&2
    diff ref/errors new/errors | head -5 >&2 || true
    diff ref/symbols new/symbols | head -5 >&2 || true
    failed=$((failed + 1))
  fi
  seed=$((seed + 1))
done
echo "$SEEDS seeds of $LINES lines from seed $FIRST: $failed differ"
[ $failed -eq 0 ]
