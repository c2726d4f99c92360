#!/bin/sh
# Sources that would replay lines, or write reports, without end: nested
# WHILE loops of 256 rounds each, loops whose innermost body is empty (each
# round of the outer ones tests the inner condition 257 times), macros that
# call each other ten times a level, FILL past the end of program memory in
# every round of a loop (once wrapped, each round overwrites the last and
# reports every address), a macro that calls itself twice, and eight nested
# loops of 300 rounds. Each is assembled with its listing and error file and
# again without them. The assembler stops each at its bound of replayed
# lines or of diagnostics from them per pass with error 179 (reported once)
# and ends cleanly with status 1 and no hex file, within 10 s and with a
# listing and error file under 100 MB together (the listing of the replayed
# lines themselves is bounded only by the number of lines). Run by hand on
# the optimised build:
#
#   make build && scripts/asm_replay_limit.sh [BIN]
set -eu
BIN="$(cd "${1:-build/bin}" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
unset DISPLAY
MAX_MILLISECONDS=10000
MAX_BYTES=100000000  # listing and error file together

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

size() { if [ -f "$1" ]; then wc -c < "$1"; else echo 0; fi; }

status=0
for source in loops empty macros fill twice nested; do
  for outputs in "" "/l- /e=$source.ERR"; do
    rm -f $source.ERR $source.LST $source.HEX $source.COD
    start=$(date +%s%N)
    set +e
    # shellcheck disable=SC2086
    "$BIN/harnexgui" $source.asm /q $outputs
    code=$?
    set -e
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    bytes=$(( $(size $source.ERR) + $(size $source.LST) ))
    bound=$(grep -c ' : Replayed WHILE and macro lines exceeded 1000000 lines or 2 MB of diagnostics in one pass$' \
      $source.ERR || true)
    what="$source ${outputs:-with listing}"
    if [ "$code" -ne 1 ] || [ "$bound" -ne 1 ] || [ -e $source.HEX ] ||
       [ "$ms" -gt $MAX_MILLISECONDS ] || [ "$bytes" -gt $MAX_BYTES ]; then
      echo "$what: status $code, error 179 $bound times, ${ms} ms, $bytes bytes," \
        "hex file: $([ -e $source.HEX ] && echo yes || echo no)" >&2
      status=1
    else
      echo "$what: stopped with error 179 after ${ms} ms, $bytes bytes of listing and error file"
    fi
  done
done
exit $status
