#!/bin/sh
# Times the tool chain's programs against the GNU tools of the same kind on
# generated inputs of two or three sizes, and prints CPU-time ratios, growth
# per doubling and peak memory. Run by hand (not by CI), on the optimised
# build:
#
#   make build && bench/run.sh [CASE...]
#
# Cases: asm link lib ar hex cod cc ccfull (all when none is named); see
# bench/README.md for what each compares. Environment:
#   BIN      our programs (default: build/bin of this checkout)
#   REPEAT   runs of every measurement, the fastest counts (default 3)
#   KEEP=1   keep the temporary directory and say where it is
# Everything is written in one temporary directory, removed at the end.
set -eu

HERE="$(cd "$(dirname "$0")" && pwd)"
BIN="$(cd "${BIN:-$HERE/../build/bin}" && pwd)"
REPEAT="${REPEAT:-3}"
. "$HERE/gen.sh"

for tool in as ld objcopy objdump ar gcc /usr/bin/time awk; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "bench: '$tool' is missing (apt-get install binutils gcc time)" >&2
    exit 1
  }
done
for prog in harnexgui zorbind zorarc plimbo tessary zorvan-extended; do
  [ -x "$BIN/$prog" ] || { echo "bench: $BIN/$prog is missing; run 'make build' first" >&2; exit 1; }
done

WORK="$(mktemp -d)"
if [ "${KEEP:-0}" = 1 ]; then
  echo "bench: working in $WORK (kept)"
else
  trap 'rm -rf "$WORK"' EXIT
  trap 'exit 130' INT TERM
fi
RESULTS="$WORK/results"
: >"$RESULTS"

# measure COMMAND ARG...: prints "CPU-SECONDS PEAK-KB" for one run of the
# command in the current directory: the fastest of REPEAT measurements of
# user plus system time, each over enough back-to-back runs to last at least
# 0.2 s (so that programs of a few milliseconds are timed too), and the
# largest resident set of any run.
measure() {
  loops=1
  best=""
  peak=0
  r=0
  while [ "$r" -lt "$REPEAT" ]; do
    if ! /usr/bin/time -f "%U %S %M" -o "$WORK/time" sh -c '
        n=$1; shift
        while [ "$n" -gt 0 ]; do "$@" >/dev/null 2>&1 || exit 1; n=$((n - 1)); done' sh "$loops" "$@"; then
      echo "bench: failed in $(pwd): $*" >&2
      exit 1
    fi
    line="$(tail -n 1 "$WORK/time")"
    total="$(echo "$line" | awk '{ print $1 + $2 }')"
    if [ "$(echo "$total" | awk '{ print ($1 < 0.2) }')" = 1 ] && [ "$loops" -lt 1000 ]; then
      # Too short to time: take more runs per measurement and start again.
      loops=$(echo "$total $loops" | awk '{ n = ($1 > 0) ? int(0.3 / ($1 / $2)) + 1 : $2 * 10; if (n > 1000) n = 1000; if (n <= $2) n = $2 * 2; print n }')
      continue
    fi
    cpu="$(echo "$total $loops" | awk '{ printf "%.4f", $1 / $2 }')"
    kb="$(echo "$line" | awk '{ print $3 }')"
    best="$(echo "$best $cpu" | awk '{ print ($1 == "" || NF == 1 || $2 < $1) ? $NF : $1 }')"
    [ "$kb" -gt "$peak" ] && peak="$kb"
    r=$((r + 1))
  done
  echo "$best $peak"
}

# record CASE SIZE "OURS-RESULT" "GNU-RESULT" GNU-NAME
record() {
  echo "$1 $2 $3 $4 $5" >>"$RESULTS"
  echo "  $1 size $2: ours $3, $5 $4 (CPU s, peak KB)" >&2
}

# ---------------------------------------------------------------- the cases

# Assembler: sources with macro calls, object mode, against `as` (which
# writes no line numbers) and `as -g` (which does, as our objects do).
case_asm() {
  for lines in 50000 100000 200000; do
    d="$WORK/asm$lines"
    mkdir -p "$d" && cd "$d"
    gen_asm "$lines" src.asm src.s
    ours="$(measure "$BIN/harnexgui" src.asm /o /q /l-)"
    record asm "$lines" "$ours" "$(measure as -o src.o src.s)" as
    record asm-g "$lines" "$ours" "$(measure as -g -o src.o src.s)" as-g
    cd "$WORK" && rm -rf "$d"
  done
}

# Assembles every module of gen_linker_objects for both tool chains.
prepare_modules() {
  gen_linker_objects "$1" "$2"
  (cd "$1/ours" && for f in m*.asm; do "$BIN/harnexgui" "$f" /o /q /l- >/dev/null || exit 1; done)
  (cd "$1/gnu" && for f in m*.s; do as -o "${f%.s}.o" "$f" || exit 1; done)
}

# Linker: COUNT objects given on the command line.
case_link() {
  for count in 250 500 1000; do
    d="$WORK/link$count"
    prepare_modules "$d" "$count"
    cd "$d/ours"
    ours="$(measure "$BIN/zorbind" /q big.lkr $(ls m*.O | sort -V) /o out.cof)"
    cd "$d/gnu"
    record link "$count" "$ours" "$(measure ld -o out.elf -e module_0_entry_routine $(ls m*.o | sort -V))" ld
    cd "$WORK" && rm -rf "$d"
  done
}

# Linker with a library: one object whose call chain imports every member.
case_lib() {
  for count in 250 500 1000; do
    d="$WORK/lib$count"
    prepare_modules "$d" "$count"
    cd "$d/ours"
    "$BIN/zorarc" /q /c big.lib $(ls m*.O | sort -V | grep -v '^m0\.O$') >/dev/null
    ours="$(measure "$BIN/zorbind" /q big.lkr m0.O big.lib /l . /o out.cof)"
    cd "$d/gnu"
    ar rcs big.a $(ls m*.o | sort -V | grep -v '^m0\.o$')
    record lib "$count" "$ours" "$(measure ld -o out.elf -e module_0_entry_routine m0.o big.a)" ld
    cd "$WORK" && rm -rf "$d"
  done
}

# Librarian listing of a library of COUNT members.
case_ar() {
  for count in 250 500 1000; do
    d="$WORK/ar$count"
    prepare_modules "$d" "$count"
    cd "$d/ours"
    "$BIN/zorarc" /q /c big.lib $(ls m*.O | sort -V) >/dev/null
    ours="$(measure "$BIN/zorarc" /t big.lib)"
    cd "$d/gnu"
    ar rcs big.a $(ls m*.o | sort -V)
    record ar "$count" "$ours" "$(measure ar t big.a)" ar
    cd "$WORK" && rm -rf "$d"
  done
}

# An executable of FILES sources of 32,768 instruction lines (64K bytes
# each) with line numbers, for the converters.
prepare_image() {
  gen_image "$1" "$2" 32768
  (cd "$1/ours" && for f in s*.asm; do "$BIN/harnexgui" "$f" /o /q /l- >/dev/null || exit 1; done &&
    "$BIN/zorbind" /q image.lkr $(ls s*.O | sort -V) /o image.cof >/dev/null)
  (cd "$1/gnu" && for f in s*.s; do as -o "${f%.s}.o" "$f" || exit 1; done &&
    ld -o image.elf -e 0 $(ls s*.o | sort -V))
}

# HEX converter on a 1M- and a 2M-byte program.
case_hex() {
  for files in 16 32; do
    d="$WORK/hex$files"
    prepare_image "$d" "$files"
    cd "$d/ours"
    ours="$(measure "$BIN/plimbo" /q image.cof)"
    cd "$d/gnu"
    record hex "$((files * 64))K" "$ours" "$(measure objcopy -O ihex image.elf image.hex)" objcopy
    cd "$WORK" && rm -rf "$d"
  done
}

# COD converter and its listing on a 512K- and a 1M-byte program.
case_cod() {
  for files in 8 16; do
    d="$WORK/cod$files"
    prepare_image "$d" "$files"
    cd "$d/ours"
    ours="$(measure "$BIN/tessary" /q image.cof)"
    cd "$d/gnu"
    record cod "$((files * 64))K" "$ours" "$(measure sh -c 'objdump -D image.elf >image.dis')" objdump-D
    cd "$WORK" && rm -rf "$d"
  done
}

# Compiler front end (preprocessing, parsing and checking) on C source of
# about LINES lines, against `gcc -fsyntax-only`. The compiler program runs
# its later stages only while no error has been counted, so one error on the
# last line of our copy stops it after the front end (status 1).
case_cc() {
  for lines in 28500 57000 114000; do
    d="$WORK/cc$lines"
    mkdir -p "$d" && cd "$d"
    gen_c "$lines" ours.c gnu.c
    echo "void trailing_check(void) { undeclared_name_at_the_end = 1; }" >>ours.c
    ours="$(measure sh -c '"$@"; test $? -eq 1' sh "$BIN/zorvan-extended" -p "$ZV_DEVICE" ours.c)"
    record cc "$lines" "$ours" "$(measure gcc -fsyntax-only gnu.c)" gcc-fsyntax-only
    cd "$WORK" && rm -rf "$d"
  done
}

# The whole compilation (code generation, optimisation, object file) on
# small sources, against `gcc -O2 -c`.
case_ccfull() {
  for lines in 1000 2000 4000; do
    d="$WORK/ccfull$lines"
    mkdir -p "$d" && cd "$d"
    gen_c "$lines" ours.c gnu.c
    ours="$(measure "$BIN/zorvan-extended" -p "$ZV_DEVICE" ours.c)"
    record ccfull "$lines" "$ours" "$(measure gcc -O2 -c gnu.c)" gcc-O2-c
    cd "$WORK" && rm -rf "$d"
  done
}

# ---------------------------------------------------------------- the table

CASES="${*:-asm link lib ar hex cod cc ccfull}"
for c in $CASES; do
  case "$c" in
    asm | link | lib | ar | hex | cod | cc | ccfull) echo "bench: $c" >&2; "case_$c" ;;
    *) echo "bench: unknown case '$c' (asm link lib ar hex cod cc ccfull)" >&2; exit 1 ;;
  esac
done

# Growth per doubling: the time ratio between two sizes, scaled to a
# doubling of the input (ratio ^ (1 / log2 of the size ratio)).
awk '
  function num(s) { return (s ~ /K$/) ? substr(s, 1, length(s) - 1) * 1024 : s + 0 }
  function growth(t1, t0, s1, s0) { return (t0 > 0 && s1 > s0) ? sprintf("%.2f", exp(log(t1 / t0) * log(2) / log(s1 / s0))) : "-" }
  {
    c = $1
    if (!(c in rows)) order[++cases] = c
    row = ++rows[c]
    size[c, row] = $2; ours[c, row] = $3; ourkb[c, row] = $4; gnu[c, row] = $5; gnukb[c, row] = $6; tool[c] = $7
  }
  END {
    printf "%-6s %-16s %6s %9s %9s %7s %8s %8s %6s %6s %6s\n", "case", "GNU tool", "size", "ours s", "GNU s",
           "x GNU", "ours MB", "GNU MB", "x mem", "grow", "GNU gr"
    for (k = 1; k <= cases; k++) {
      c = order[k]
      for (r = 1; r <= rows[c]; r++) {
        g = "-"; gg = "-"
        if (r > 1) {
          g = growth(ours[c, r], ours[c, r - 1], num(size[c, r]), num(size[c, r - 1]))
          gg = growth(gnu[c, r], gnu[c, r - 1], num(size[c, r]), num(size[c, r - 1]))
        }
        printf "%-6s %-16s %6s %9.3f %9.3f %7.2f %8.1f %8.1f %6.2f %6s %6s\n", c, tool[c], size[c, r], ours[c, r],
               gnu[c, r], (gnu[c, r] > 0 ? ours[c, r] / gnu[c, r] : 0), ourkb[c, r] / 1024, gnukb[c, r] / 1024,
               (gnukb[c, r] > 0 ? ourkb[c, r] / gnukb[c, r] : 0), g, gg
      }
    }
    print ""
    print "ours s, GNU s: CPU seconds (user + system) of one run, the fastest of REPEAT; MB: peak resident memory;"
    print "x GNU, x mem: ours over GNU; grow, GNU gr: time factor per doubling of the input from the size before."
  }' "$RESULTS"
