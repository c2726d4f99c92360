#!/bin/sh
# The main job on the shipped examples. C source to a HEX image: blink.c is
# compiled into an object, linked with the example's own start-up and
# register definitions, and converted into Intel HEX. Then the assembly path:
# two assembly sources become object files, one goes into a library, the
# linker combines them under a command file, and the converters turn the
# executable into an Intel HEX image and a COD file with a listing.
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
cp "$EXAMPLES"/*.asm "$EXAMPLES"/*.lkr "$EXAMPLES"/blink.c "$WORK/"
cd "$WORK"

run() {
  echo "== $*"
  "$BIN/$@"
}

# C: compile in extended mode; the start-up and register objects are
# assembled in extended mode for the same device.
run zorvan --extended -p ZNDE23X blink.c
for source in start registers retval; do
  run harnexgui $source.asm /o /q /y /pZNDE23X
done
run zorbind /q blinkc.lkr start.O registers.O retval.O blink.o /o blinkc.cof /m blinkc.map
run plimbo /q blinkc.cof
echo "-- blinkc.hex (from blink.c):"
cat blinkc.hex

# Assembly: objects, a library, a link and both converters.
run harnexgui main.asm /o /q
run harnexgui delay.asm /o /q
run zorarc /q /c blink.lib delay.O
run zorarc /t blink.lib
run zorbind /q blink.lkr main.O blink.lib /l . /o blink.cof /m blink.map
run plimbo /q blink.cof
run tessary /q blink.cof
echo "-- blink.hex:"
cat blink.hex

cp blinkc.hex blinkc.map blinkc.cof blink.hex blink.cod blink.lst blink.map blink.cof "$OUT/"
echo "Results in $OUT"
