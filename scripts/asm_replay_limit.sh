#!/bin/sh
# Sources that would replay lines without end: nested WHILE loops of 256
# rounds each, loops whose innermost body is empty (each round of the outer
# ones tests the inner condition 257 times), and macros that call each other
# ten times a level. The
# assembler stops each at its bound of replayed lines per pass with error
# 179 (reported once) and ends cleanly with status 1 and no hex file. Too
# long for the test suite (twenty million lines, two passes); run by hand on
# the optimised build:
#
#   make build && scripts/asm_replay_limit.sh [BIN]
set -eu
BIN="$(cd "${1:-build/bin}" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
unset DISPLAY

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

status=0
for source in loops empty macros; do
  start=$(date +%s)
  set +e
  "$BIN/harnexgui" $source.asm /q /l-
  code=$?
  set -e
  seconds=$(( $(date +%s) - start ))
  # Error 179 once (the empty loops also end with error 140 every round).
  errors="$(grep -v '^Error\[140\]' $source.ERR || true)"
  expected="Error[179]   $WORK/$source.asm"
  case "$errors" in
    "$expected "*" : Replayed WHILE and macro lines exceeded 5000000 in one pass") ok=yes ;;
    *) ok=no ;;
  esac
  if [ "$code" -ne 1 ] || [ "$ok" != yes ] || [ -e $source.HEX ] || [ "$seconds" -gt 120 ]; then
    echo "$source: status $code after ${seconds}s, hex file: $([ -e $source.HEX ] && echo yes || echo no)" >&2
    echo "$errors" | head -5 >&2
    status=1
  else
    echo "$source: stopped with error 179 after ${seconds}s"
  fi
done
exit $status
