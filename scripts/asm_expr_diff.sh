#!/bin/sh
# Compares the assembler's reading of operand expressions with another
# build of it (a reference kept from before a change to the reader): each
# seed makes a source of random SET lines (scripts/asm_expr_gen.py), both
# builds assemble it, and their error files and their listings' symbol
# tables must be equal. A seed whose files differ is kept for study and
# fails the run. Run by hand:
#
#   [MODE=wide|plain|object] scripts/asm_expr_diff.sh REFERENCE_BIN [BIN] [FIRST_SEED] [SEEDS] [LINES]
#
# REFERENCE_BIN and BIN are directories holding harnexgui (BIN defaults to
# build/bin); 200 seeds of 500 lines from seed 1 by default. MODE (default
# wide) is the generator's mode: with plain (an absolute assembly) and
# object (/o, an object file) the sources are of the commonest notations
# and relocatable operands, and the whole of every file the two builds write
# must be equal: error file, listing and cross reference (their page
# headers' dates taken out), and HEX and COD files (the COD directory's date
# taken out) or the object file (its time stamp taken out).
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
MODE="${MODE:-wide}"
case "$MODE" in
  wide) flags="/q /x-" ;;
  plain) flags="/q /x" ;;
  object) flags="/q /x /o" ;;
  *) echo "MODE must be wide, plain or object" >&2; exit 2 ;;
esac

# A file both runs write, as compared: a text without the dates of its page
# headers, an object file without its time stamp (bytes 5 to 8), a COD file
# without the date and time of its directory (bytes 321 to 330).
comparable() {
  case "$1" in
    *.LST|*.XRF) sed -E 's/[0-9]{2}-[0-9]{2}-[0-9]{4}  [0-9]{2}:[0-9]{2}:[0-9]{2}//' "$1" ;;
    *.O) { head -c 4 "$1"; tail -c +9 "$1"; } ;;
    *.COD) { head -c 320 "$1"; tail -c +331 "$1"; } ;;
    *) cat "$1" ;;
  esac
}

failed=0
seed=$FIRST
last=$((FIRST + SEEDS - 1))
while [ $seed -le $last ]; do
  python3 "$HERE/asm_expr_gen.py" $seed $LINES $MODE > e.asm
  for side in ref new; do
    # Both builds run in one directory, whose name their files may hold.
    rm -rf run $side
    mkdir run
    cp e.asm run/e.asm
    if [ $side = ref ]; then tool="$REF/harnexgui"; else tool="$BIN/harnexgui"; fi
    # shellcheck disable=SC2086
    (cd run && HOME="$WORK/run" XDG_CONFIG_HOME="$WORK/run" "$tool" e.asm $flags > "$WORK/$side.out" 2>&1) || true
    mv run $side
    sed "s|$WORK/run/||g" $side/e.ERR > $side/errors
    symbols $side/e.LST > $side/symbols
    : > $side/files
    if [ "$MODE" != wide ]; then
      for f in $side/e.*; do
        case "$f" in */e.asm|*/e.ERR) continue ;; esac
        echo "${f##*/} $(comparable "$f" | cksum)" >> $side/files
      done
    fi
  done
  if ! cmp -s ref/errors new/errors || ! cmp -s ref/symbols new/symbols || ! cmp -s ref/files new/files; then
    mkdir -p "$KEEP"
    cp e.asm "$KEEP/seed-$seed.asm"
    echo "seed $seed: the two builds differ (source kept as $KEEP/seed-$seed.asm)" >&2
    diff ref/errors new/errors | head -5 >&2 || true
    diff ref/symbols new/symbols | head -5 >&2 || true
    diff ref/files new/files >&2 || true
    failed=$((failed + 1))
  fi
  seed=$((seed + 1))
done
echo "$MODE: $SEEDS seeds of $LINES lines from seed $FIRST: $failed differ"
[ $failed -eq 0 ]
