#!/bin/sh
# The main job on the shipped examples, as far as the tool chain goes today:
# the assembly example becomes an Intel HEX image (with listing and COD file),
# and the C example goes through the compiler shell (preprocessed and checked;
# the compiler does not write object files yet).
set -e
BIN="$(cd "${1:-build/bin}" && pwd)"
OUT="${2:-build/demo}"
EXAMPLES="$(cd "$(dirname "$0")/../examples" && pwd)"

rm -rf "$OUT"
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"

# The COD format stores the source path in 63 bytes, so work in a short
# private directory and keep the results.
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cp "$EXAMPLES/blink.asm" "$EXAMPLES/blink.c" "$WORK/"
cd "$WORK"

echo "== harnexgui blink.asm /q"
"$BIN/harnexgui" blink.asm /q
echo "-- blink.HEX:"
cat blink.HEX

echo "== zorvan --extended -p ZNDE23X blink.c"
"$BIN/zorvan" --extended -p ZNDE23X blink.c
echo "-- compiled without errors"

cp blink.HEX blink.LST blink.COD "$OUT/"
echo "Results in $OUT"
