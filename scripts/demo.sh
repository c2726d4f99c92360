#!/bin/sh
# The main job on the shipped examples. C source to a HEX image: blink.c is
# compiled into an object, linked with the example's own start-up and
# register definitions, and converted into Intel HEX. The math libraries of
# both compiler programs are assembled and collected with the librarian, and
# calc.c, whose 32-bit and float arithmetic calls them, is built with each
# program. Then the assembly path: two assembly sources become object files,
# one goes into a library, the linker combines them under a command file,
# and the converters turn the executable into an Intel HEX image and a COD
# file with a listing.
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
cd "$WORK"

run() {
  echo "== $*"
  "$BIN/$@"
}

# Batch runs: no status window of the assembler, even on a display.
unset DISPLAY

# C: compile in extended mode, with the integer promotion of standard C
# (-Oi+, as the README's recipes do); the start-up and register objects are
# assembled in extended mode for the same device. The linker and the
# librarian run without /q, which would hide why a step failed.
mkdir c && cd c
cp "$EXAMPLES"/start.asm "$EXAMPLES"/registers.asm "$EXAMPLES"/retval.asm "$EXAMPLES"/blinkc.lkr \
   "$EXAMPLES"/blink.c "$EXAMPLES"/calc.c .
run zorvan --extended -p ZNDE23X -Oi+ blink.c
for source in start registers retval; do
  run harnexgui $source.asm /o /q /y /pZNDE23X
done
run zorbind blinkc.lkr start.O registers.O retval.O blink.o /o blinkc.cof /m blinkc.map
run plimbo /q blinkc.cof
echo "-- blinkc.hex (from blink.c):"
cat blinkc.hex

# The extended program's math library (operands on the software stack),
# and calc.c linked with it.
cp "$EXAMPLES"/mathlib/* .
for source in div08 div16 div24 div32 mul pow2x16 fpcore fparith fpcmp fpcast; do
  run harnexgui $source.asm /o /q /y /pZNDE23X
done
run zorarc /c mathlib.lib div08.O div16.O div24.O div32.O mul.O pow2x16.O fpcore.O fparith.O fpcmp.O fpcast.O
run zorvan --extended -p ZNDE23X -Oi+ calc.c
run zorbind blinkc.lkr start.O registers.O retval.O calc.o mathlib.lib /l . /o calc.cof /m calc.map
run plimbo /q calc.cof
cp mathlib.lib calc.cof calc.map calc.hex blinkc.hex blinkc.map blinkc.cof "$OUT/"
cd ..

# The non-extended program: the same start-up and registers assembled
# without extended mode, its access-RAM math library (whose registers take
# the place of retval.asm) and its command file; calc.c built with it.
mkdir trad && cd trad
cp "$EXAMPLES"/start.asm "$EXAMPLES"/registers.asm "$EXAMPLES"/calc.c "$EXAMPLES"/traditional/* .
for source in start registers mathdata mathlib mathfloat; do
  run harnexgui $source.asm /o /q /y- /pZNDE23X
done
run zorarc /c tradmath.lib mathdata.O mathlib.O mathfloat.O
run zorvan -p ZNDE23X -Oi+ calc.c
run zorbind tradc.lkr start.O registers.O calc.o tradmath.lib /l . /o calct.cof /m calct.map
run plimbo /q calct.cof
cp tradmath.lib calct.cof calct.map calct.hex "$OUT/"
cd ..

# Assembly: objects, a library, a link and both converters.
mkdir asm && cd asm
cp "$EXAMPLES"/main.asm "$EXAMPLES"/delay.asm "$EXAMPLES"/blink.lkr .
run harnexgui main.asm /o /q
run harnexgui delay.asm /o /q
run zorarc /c blink.lib delay.O
run zorarc /t blink.lib
run zorbind blink.lkr main.O blink.lib /l . /o blink.cof /m blink.map
run plimbo /q blink.cof
run tessary /q blink.cof
echo "-- blink.hex:"
cat blink.hex

cp blink.hex blink.cod blink.lst blink.map blink.cof "$OUT/"
echo "Results in $OUT"
