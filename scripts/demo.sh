#!/bin/sh
# The main job on the shipped examples, as far as the tool chain goes today:
# two assembly sources become object files, one goes into a library, the
# linker combines them under a command file, and the converters turn the
# executable into an Intel HEX image and a COD file with a listing. The C
# example goes through the compiler shell (preprocessed and checked; the
# compiler does not write object files yet).
set -e
BIN="$(cd "${1:-build/bin}" && pwd)"
OUT="${2:-build/demo}"
EXAMPLES="$(cd "$(dirname "$0")/../examples" && pwd)"

rm -rf "$OUT"
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"

# The COD format stores source paths in 63 bytes, so work in a short private
# directory and keep the results.
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cp "$EXAMPLES"/main.asm "$EXAMPLES"/delay.asm "$EXAMPLES"/blink.lkr "$EXAMPLES"/blink.c "$WORK/"
cd "$WORK"

run() {
  echo "== $*"
  "$BIN/$@"
}

run harnexgui main.asm /o /q
run harnexgui delay.asm /o /q
run zorarc /q /c blink.lib delay.O
run zorarc /t blink.lib
run zorbind /q blink.lkr main.O blink.lib /l . /o blink.cof /m blink.map
run plimbo /q blink.cof
run tessary /q blink.cof
echo "-- blink.hex:"
cat blink.hex

run zorvan --extended -p ZNDE23X blink.c
echo "-- blink.c compiled without errors"

cp blink.hex blink.cod blink.lst blink.map blink.cof "$OUT/"
echo "Results in $OUT"
