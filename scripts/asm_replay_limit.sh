#!/bin/sh
# Sources that would replay lines, or write reports, without end: nested
# WHILE loops of 256 rounds each, loops whose innermost body is empty (each
# round of the outer ones tests the inner condition 257 times), macros that
# call each other ten times a level, a macro that calls itself twice, eight nested loops of 300 rounds, loops
# that list a page header with long titles and 250 blank lines a round,
# loop bodies of 200-character lines, an operand of 95 nested parentheses
# and one of 96 terms, a DW of 95 words and a __BADRAM of 20 ranges of all
# registers in the innermost loop; the work a replayed line does beyond
# being read: a LOCAL line of 80 names in a macro called from two
# loops, a CBLOCK of 30 names built with #v() in two loops; and files read
# again: four files each including the next 30 times, 2,000 inclusions of
# a 1,000-line file, an INCLUDE of a missing file in two loops. Each is
# assembled with its listing, error and cross-reference files and again
# without them. The assembler stops each at its budget of replayed work per
# pass with error 179 (reported once, naming the budget it met) and ends
# cleanly with status 1 and no hex file, within 10 s of CPU and 1 GB of
# memory, with its files (listing, error, cross reference, COD) under 100 MB
# together.
#
# Then the sources that are no runaways but draw many reports: FILLs of a
# megabyte over each other, and FILL past the end of program memory in every
# round of a loop (once wrapped, each round overwrites the last), which end
# with status 1 and error 118 once a line, within 10 s and a few MB of files;
# and 7,000 macro calls that each draw a warning and a message,
# which must assemble (status 0) to the hex file of the same lines written
# out. Run by hand on the optimised build:
#
#   make build && scripts/asm_replay_limit.sh [BIN]
set -eu
BIN="$(cd "${1:-build/bin}" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
unset DISPLAY
MAX_CPU_MS=10000     # user and system time
MAX_BYTES=100000000  # listing, error, cross-reference and COD file together
MAX_KB=1000000       # peak memory

cat > loops.asm <<'ASM'
        processor MRVF03
        radix   dec
outer   set     0
        while   outer < 256
middle  set     0
        while   middle < 256
inner   set     0
        while   inner < 256
inner   set     inner + 1
        endw
middle  set     middle + 1
        endw
outer   set     outer + 1
        endw
        retlw   1
        end
ASM

cat > empty.asm <<'ASM'
        processor MRVF03
        radix   dec
outer   set     0
        while   outer < 256
middle  set     0
        while   middle < 256
        while   1
        endw
middle  set     middle + 1
        endw
outer   set     outer + 1
        endw
        retlw   1
        end
ASM

{
  printf '        processor MRVF03\nx       set     0\nm0      macro\nx       set     x + 1\n        endm\n'
  for level in 1 2 3 4 5 6 7 8; do
    printf 'm%d      macro\n' "$level"
    for call in 1 2 3 4 5 6 7 8 9 10; do printf '        m%d\n' $((level - 1)); done
    printf '        endm\n'
  done
  printf '        m8\n        retlw   1\n        end\n'
} > macros.asm

cat > fill.asm <<'ASM'
        processor MRVF03
        radix   dec
i       set     0
        while   i < 256
        fill    0, 7024
i       set     i + 1
        endw
        end
ASM

{
  printf '        processor MRVF03\n        radix   dec\ncount   set     0\n'
  printf 'twice   macro\ncount   set     count + 1\n        nop\n        twice\n        twice\n        endm\n'
  call=1
  while [ $call -le 40 ]; do printf '        twice\n'; call=$((call + 1)); done
  printf '        end\n'
} > twice.asm

{
  printf '        processor MRVF03\n        radix   dec\n'
  for level in 1 2 3 4 5 6 7 8; do printf 'v%d      set     0\n        while   v%d < 300\n' $level $level; done
  printf '        nop\n'
  for level in 8 7 6 5 4 3 2 1; do printf 'v%d      set     v%d + 1\n        endw\n' $level $level; done
  printf '        end\n'
} > nested.asm

WIDE=$(printf '%0180d' 0 | tr 0 T)
cat > pages.asm <<ASM
        processor MRVF03
        radix   dec
        list    n=255
        title   "$WIDE"
        subtitle "$WIDE"
v1      set     0
        while   v1 < 256
v2      set     0
        while   v2 < 256
v3      set     0
        while   v3 < 256
        page    ; $WIDE
        space   250
v3      set     v3 + 1
        endw
v2      set     v2 + 1
        endw
v1      set     v1 + 1
        endw
        end
ASM

# The innermost body of loops.asm with lines of 200 characters, and with an
# operand of 95 nested parentheses or of 96 terms.
LONG="        nop     ; $(printf '%0176d' 0 | tr 0 c)"
PARENS="w set $(printf '%095d' 0 | tr 0 '(')a$(printf '%095d' 0 | tr 0 ')')"
SUM="w set a$(printf '%095d' 0 | sed 's/0/+a/g')"
# Lines that do much work each: 95 data words, 20 __BADRAM ranges of all
# registers.
DATA="        dw      $(printf '%094d' 0 | sed 's/0/1,/g')1"
BADRAM="        __badram $(printf '%019d' 0 | sed 's/0/0-0xFFF,/g')0-0xFFF"
for shape in long parens sum data badram; do
  case $shape in
    long) body="$LONG" ;;
    parens) body="$PARENS" ;;
    sum) body="$SUM" ;;
    data) body="$DATA" ;;
    badram) body="$BADRAM" ;;
  esac
  sed "s/^inner   set     inner + 1\$/inner   set     inner + 1\\
$(printf '%s' "$body" | sed 's/[&/\]/\\&/g')/; s/^        radix   dec\$/        radix   dec\\
a       set     1/" loops.asm > $shape.asm
done
awk '{ print } /^        radix   dec$/ { print "        __maxram 0xFFF" }' badram.asm > badram.tmp
mv badram.tmp badram.asm

# The work of replayed lines: a LOCAL list in a macro called 65,536 times, a
# CBLOCK of 30 indexed names in 65,536 rounds.
NAMES=$(i=1; while [ $i -le 80 ]; do printf 'l%d,' $i; i=$((i + 1)); done)
CBLOCK=$(i=0; while [ $i -lt 30 ]; do printf '        n#v(k)x%d\n' $i; i=$((i + 1)); done)
for shape in local cblock inclusions; do
  case $shape in
    local) head="mk      macro
        local   ${NAMES%,}
        endm"; body="        mk" ;;
    cblock) head=""; body="k       set     i * 256 + j
        cblock  0
$CBLOCK
        endc" ;;
    inclusions) head=""; body="        include missing.inc" ;;
  esac
  {
    printf '        processor MRVF03\n        radix   dec\n%s\ni       set     0\n        while   i < 256\n' "$head"
    printf 'j       set     0\n        while   j < 256\n%s\nj       set     j + 1\n        endw\n' "$body"
    printf 'i       set     i + 1\n        endw\n        end\n'
  } > $shape.asm
done
# Files read again: four files each including the next 30 times, and a
# 1,000-line file included 2,000 times.
for level in 1 2 3 4; do
  call=1
  while [ $call -le 30 ]; do printf '        include level%d.inc\n' $((level + 1)); call=$((call + 1)); done > level$level.inc
done
printf '        nop\n' > level5.inc
printf '        processor MRVF03\n        include level1.inc\n        end\n' > levels.asm
line=1
while [ $line -le 1000 ]; do printf '        retlw   %d\n' $((line & 255)); line=$((line + 1)); done > big.inc
{
  printf '        processor ZNDQ01\n'
  call=1
  while [ $call -le 2000 ]; do printf '        include "big.inc"\n'; call=$((call + 1)); done
  printf '        end\n'
} > big.asm

size() { if [ -f "$1" ]; then wc -c < "$1"; else echo 0; fi; }

# CPU milliseconds (user and system) of the command that wrote /usr/bin/time's
# output to cpu.txt.
cpu_ms() { tail -n 1 cpu.txt | awk '{ printf "%d", ($1 + $2) * 1000 }'; }
peak_kb() { tail -n 1 cpu.txt | awk '{ print $3 }'; }
outputs_size() { echo $(( $(size $1.ERR) + $(size $1.LST) + $(size $1.COD) + $(size $1.XRF) )); }

status=0
for source in loops empty macros twice nested pages long parens sum data badram local cblock inclusions levels big; do
  for outputs in "/x" "/l- /e=$source.ERR"; do
    rm -f $source.ERR $source.LST $source.HEX $source.COD $source.XRF
    set +e
    # shellcheck disable=SC2086
    /usr/bin/time -f '%U %S %M' -o cpu.txt "$BIN/harnexgui" $source.asm /q $outputs
    code=$?
    set -e
    ms=$(cpu_ms)
    kb=$(peak_kb)
    bytes=$(outputs_size $source)
    bound=$(grep -c ' : Replayed WHILE, macro and include lines exceeded the bound of one pass ([0-9]* [a-z ]*)$' \
      $source.ERR || true)
    what="$source ${outputs}"
    if [ "$code" -ne 1 ] || [ "$bound" -ne 1 ] || [ -e $source.HEX ] ||
       [ "$ms" -gt $MAX_CPU_MS ] || [ "$bytes" -gt $MAX_BYTES ] || [ "$kb" -gt $MAX_KB ]; then
      echo "$what: status $code, error 179 $bound times, ${ms} ms of CPU, $kb KB, $bytes bytes," \
        "hex file: $([ -e $source.HEX ] && echo yes || echo no)" >&2
      status=1
    else
      echo "$what: stopped with error 179 $(grep ' : Replayed WHILE' $source.ERR | grep -o '([0-9]* [a-z ]*)$') after ${ms} ms of CPU," \
        "$kb KB, $bytes bytes of files"
    fi
  done
done

# FILLs of a megabyte over each other on the 18-series, and of a whole
# program memory on a 12-bit core: one error 118 a line.
printf '        processor ZNDQ01\n' > overwrite.asm
for round in 1 2 3 4; do printf '        org     0\n        fill    0, 0xFFFF0\n' >> overwrite.asm; done
printf '        end\n' >> overwrite.asm
printf '        processor KSTE10\n' > overwrite12.asm
for round in 1 2 3 4 5 6 7 8 9 10; do printf '        org     0\n        fill    0, 0x800\n' >> overwrite12.asm; done
printf '        end\n' >> overwrite12.asm
for source in overwrite overwrite12 fill; do
  rm -f $source.ERR $source.LST $source.HEX $source.COD
  set +e
  /usr/bin/time -f '%U %S %M' -o cpu.txt "$BIN/harnexgui" $source.asm /q
  code=$?
  set -e
  ms=$(cpu_ms)
  bytes=$(outputs_size $source)
  reports=$(grep -c '^Error\[118\]' $source.ERR || true)
  lines=$(grep -c '^        fill' $source.asm)
  # Each line reports its overwrites once: the FILLs after the first, or
  # the rounds of the loop after it wrapped.
  most=$lines
  [ $source = fill ] && most=256
  if [ "$code" -ne 1 ] || [ "$reports" -lt 1 ] || [ "$reports" -gt $most ] || [ -e $source.HEX ] ||
     [ "$ms" -gt $MAX_CPU_MS ] || [ "$bytes" -gt 4000000 ]; then
    echo "$source: status $code, error 118 $reports times, ${ms} ms of CPU, $bytes bytes" >&2
    status=1
  else
    echo "$source: status 1, error 118 $reports times (at most once a line) after ${ms} ms of CPU, $bytes bytes of files"
  fi
done

# 7,000 macro calls whose line draws warning 203 and message 302, against
# the same lines written out.
{
  printf '        processor MRVF03\nbank1   macro\nmovwf 0x1A0\n        endm\n'
  call=1
  while [ $call -le 7000 ]; do printf '        bank1\n'; call=$((call + 1)); done
  printf '        end\n'
} > calls.asm
{
  printf '        processor MRVF03\n'
  call=1
  while [ $call -le 7000 ]; do printf 'movwf 0x1A0\n'; call=$((call + 1)); done
  printf '        end\n'
} > inline.asm
set +e
"$BIN/harnexgui" inline.asm /q
inline=$?
"$BIN/harnexgui" calls.asm /q
calls=$?
set -e
if [ $inline -ne 0 ] || [ $calls -ne 0 ] || ! cmp -s inline.HEX calls.HEX; then
  echo "calls: status $calls (inline $inline), hex files $(cmp -s inline.HEX calls.HEX && echo equal || echo differ)" >&2
  status=1
else
  echo "calls: 7,000 macro calls assemble to the hex file of the lines written out"
fi
# Valid sources whose work grows with their own size, which must assemble
# (status 0) within 10 s of CPU: 51,000 straight-line calls of a 20-line
# macro of DW lines (to the HEX file of the same lines written out), 65,536
# __BADROM ranges then a FILL of 0xFFFE bytes, 400,000 references to one
# symbol with a cross-reference file, and 32,767 sections (the most an object
# file holds) in an object file.
{
  printf '        processor ZNDQ01\n        radix   dec\nrow     macro   n\n'
  k=0
  while [ $k -lt 20 ]; do printf '        dw      n * 20 + %d\n' $k; k=$((k + 1)); done
  printf '        endm\n'
  awk 'BEGIN { for (r = 0; r < 51; ++r) for (n = 0; n < 1000; ++n) printf "        row     %d\n", n }'
  printf '        end\n'
} > rows.asm
{
  printf '        processor ZNDQ01\n        radix   dec\n'
  awk 'BEGIN { for (r = 0; r < 51; ++r) for (n = 0; n < 1000; ++n) for (k = 0; k < 20; ++k)
               printf "        dw      %d * 20 + %d\n", n, k }'
  printf '        end\n'
} > rowsinline.asm
cat > badrom.asm <<'ASM'
        processor ZNDQ01
        radix   dec
        __maxrom 0x1FFFFF
i       set     0
        while   i < 256
j       set     0
        while   j < 256
        __badrom 0x10000 + (i * 256 + j) * 4, 0x10000 + (i * 256 + j) * 4 + 1
j       set     j + 1
        endw
i       set     i + 1
        endw
        org     0
        fill    0, 0xFFFE
        end
ASM
{
  printf '        processor ZNDQ01\nsym     equ     1\n'
  awk 'BEGIN { for (n = 0; n < 400000; ++n) print "        movlw   sym" }'
  printf '        end\n'
} > refs.asm
{
  printf '        processor ZNDQ01\n'
  awk 'BEGIN { for (n = 0; n < 32767; ++n) printf "s%d      code\n        nop\n", n }'
  printf '        end\n'
} > sections.asm
for run in "rows /l-" "rowsinline /l-" "badrom" "refs /x" "sections /o"; do
  set -- $run
  source=$1
  shift
  set +e
  # shellcheck disable=SC2086
  /usr/bin/time -f '%U %S %M' -o cpu.txt "$BIN/harnexgui" $source.asm /q "$@"
  code=$?
  set -e
  ms=$(cpu_ms)
  kb=$(peak_kb)
  if [ "$code" -ne 0 ] || [ "$ms" -gt $MAX_CPU_MS ] || [ "$kb" -gt $MAX_KB ]; then
    echo "$run: status $code, ${ms} ms of CPU, $kb KB" >&2
    status=1
  else
    echo "$run: assembled in ${ms} ms of CPU, $kb KB"
  fi
done
if ! cmp -s rows.HEX rowsinline.HEX; then
  echo "rows: the macro calls and the lines written out give different hex files" >&2
  status=1
fi
exit $status
