#!/bin/sh
# Sources that would replay lines, or write reports, without end: nested
# WHILE loops of 256 rounds each, loops whose innermost body is empty (each
# round of the outer ones tests the inner condition 257 times), macros that
# call each other ten times a level, a macro that calls itself twice, eight nested loops of 300 rounds, loops
# that list a page header with long titles and 250 blank lines a round,
# loop bodies of 200-character lines, an operand of 95 nested parentheses
# and one of 96 terms in the innermost loop. Each is assembled with its
# listing and error file and again without them. The assembler stops each
# at its bound of replayed lines per pass with error 179 (reported once)
# and ends cleanly with status 1 and no hex file, within 10 s of CPU and
# with its files (listing, error, COD) under 100 MB together.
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
MAX_BYTES=100000000  # listing, error and COD file together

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
for shape in long parens sum; do
  case $shape in
    long) body="$LONG" ;;
    parens) body="$PARENS" ;;
    sum) body="$SUM" ;;
  esac
  sed "s/^inner   set     inner + 1\$/inner   set     inner + 1\\
$(printf '%s' "$body" | sed 's/[&/\]/\\&/g')/; s/^        radix   dec\$/        radix   dec\\
a       set     1/" loops.asm > $shape.asm
done

size() { if [ -f "$1" ]; then wc -c < "$1"; else echo 0; fi; }

# CPU milliseconds (user and system) of the command that wrote /usr/bin/time's
# output to cpu.txt.
cpu_ms() { awk '{ printf "%d", ($1 + $2) * 1000 }' cpu.txt; }
outputs_size() { echo $(( $(size $1.ERR) + $(size $1.LST) + $(size $1.COD) )); }

status=0
for source in loops empty macros twice nested pages long parens sum; do
  for outputs in "" "/l- /e=$source.ERR"; do
    rm -f $source.ERR $source.LST $source.HEX $source.COD
    set +e
    # shellcheck disable=SC2086
    /usr/bin/time -f '%U %S' -o cpu.txt "$BIN/harnexgui" $source.asm /q $outputs
    code=$?
    set -e
    ms=$(cpu_ms)
    bytes=$(outputs_size $source)
    bound=$(grep -c ' : Replayed WHILE and macro lines exceeded 1000000 lines in one pass$' $source.ERR || true)
    what="$source ${outputs:-with listing}"
    if [ "$code" -ne 1 ] || [ "$bound" -ne 1 ] || [ -e $source.HEX ] ||
       [ "$ms" -gt $MAX_CPU_MS ] || [ "$bytes" -gt $MAX_BYTES ]; then
      echo "$what: status $code, error 179 $bound times, ${ms} ms of CPU, $bytes bytes," \
        "hex file: $([ -e $source.HEX ] && echo yes || echo no)" >&2
      status=1
    else
      echo "$what: stopped with error 179 after ${ms} ms of CPU, $bytes bytes of files"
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
  /usr/bin/time -f '%U %S' -o cpu.txt "$BIN/harnexgui" $source.asm /q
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
exit $status
