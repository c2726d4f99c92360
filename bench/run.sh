#!/bin/sh
# Times the tool chain's programs against the GNU tools of the same kind on
# generated inputs of two or three sizes, and prints CPU-time ratios, growth
# per doubling and peak memory. Run by hand (not by CI), on the optimised
# build:
#
#   make build && bench/run.sh [CASE...]
#
# Cases: asm asmexpr link linkmany lib ar arx hex cod cc ccfull ccfunc ccswitch ccmem pastmt
# paargs paprod patwins paspread pamixed (all when
# none is named); see bench/README.md for what each compares. Environment:
#   BIN      our programs (default: build/bin of this checkout)
#   REPEAT   runs of every measurement, the fastest counts (default 3)
#   KEEP=1   keep the temporary directory and say where it is
# Everything is written in one temporary directory, removed at the end.
set -eu
# The assembler shows its status window whenever a display can be opened:
# timed runs are batch runs on the terminal.
unset DISPLAY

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
for prog in harnexgui zorbind zorarc plimbo tessary zorvan-extended zorvan-traditional; do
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

# Assembler expressions: LINES assignments of one 96-operand expression of
# each shape (bench/gen.sh, gen_asm_expr), absolute mode, against `as`.
case_asmexpr() {
  for shape in sum numbers mixed parens; do
    for lines in 50000 100000; do
      d="$WORK/asmexpr$shape$lines"
      mkdir -p "$d" && cd "$d"
      gen_asm_expr "$shape" "$lines" src.asm src.s
      record "x$shape" "$lines" "$(measure "$BIN/harnexgui" src.asm /q /l-)" "$(measure as -o src.o src.s)" as
      cd "$WORK" && rm -rf "$d"
    done
  done
}

# Assembles every module of gen_linker_objects for both tool chains.
prepare_modules() {
  gen_linker_objects "$1" "$2"
  (cd "$1/ours" && for f in m*.asm; do "$BIN/harnexgui" "$f" /o /q /l- >/dev/null || exit 1; done) ||
    { echo "bench: could not assemble our modules" >&2; exit 1; }
  (cd "$1/gnu" && for f in m*.s; do as -o "${f%.s}.o" "$f" || exit 1; done) ||
    { echo "bench: could not assemble the GNU modules" >&2; exit 1; }
}

# pair CASE PREPARE "COUNTS" SIZE-FACTOR GNU-NAME: for each count, makes
# the inputs with `PREPARE DIR COUNT`, then measures ours_CASE in DIR/ours
# and gnu_CASE in DIR/gnu and records them under the size COUNT x SIZE-FACTOR.
pair() {
  name=$1 prepare=$2 counts=$3 factor=$4 gnuname=$5
  for count in $counts; do
    d="$WORK/$name$count"
    "$prepare" "$d" "$count"
    cd "$d/ours"
    ours="$("ours_$name")"
    cd "$d/gnu"
    gnu="$("gnu_$name")"
    record "$name" "$((count * factor))" "$ours" "$gnu" "$gnuname"
    cd "$WORK" && rm -rf "$d"
  done
}

# The modules in order, with the extension $1, all or (with $2 = rest) all
# but the first.
modules() {
  if [ "${2:-}" = rest ]; then ls m*."$1" | sort -V | grep -v "^m0\.$1\$"; else ls m*."$1" | sort -V; fi
}

# Linker: the objects given on the command line.
ours_link() { measure "$BIN/zorbind" /q big.lkr $(modules O) /o out.cof; }
gnu_link() { measure ld -o out.elf -e module_0_entry_routine $(modules o); }
case_link() { pair link prepare_modules "250 500 1000" 1 ld; }

# The same link of thousands of objects: each input's piece of a merged
# section and each name is checked against those before it.
ours_linkmany() { ours_link; }
gnu_linkmany() { gnu_link; }
case_linkmany() { pair linkmany prepare_modules "2000 4000 8000" 1 ld; }

# Linker with a library: one object whose call chain imports every member.
ours_lib() {
  "$BIN/zorarc" /q /c big.lib $(modules O rest) >/dev/null
  measure "$BIN/zorbind" /q big.lkr m0.O big.lib /l . /o out.cof
}
gnu_lib() {
  ar rcs big.a $(modules o rest)
  measure ld -o out.elf -e module_0_entry_routine m0.o big.a
}
case_lib() { pair lib prepare_modules "250 500 1000" 1 ld; }

# Librarian listing of a library of every module.
ours_ar() {
  "$BIN/zorarc" /q /c big.lib $(modules O) >/dev/null
  measure "$BIN/zorarc" /t big.lib
}
gnu_ar() {
  ar rcs big.a $(modules o)
  measure ar t big.a
}
case_ar() { pair ar prepare_modules "250 500 1000" 1 ar; }

# Librarian extraction of every member of a library of thousands: each
# member written is checked against every file of the run.
ours_arx() {
  "$BIN/zorarc" /q /c big.lib $(modules O) >/dev/null
  mkdir x && cd x && measure "$BIN/zorarc" /q /x ../big.lib
}
gnu_arx() {
  ar rcs big.a $(modules o)
  mkdir x && cd x && measure ar x ../big.a
}
case_arx() { pair arx prepare_modules "1500 3000 6000" 1 ar-x; }

# An executable of FILES sources of 32,000 instruction lines (64,000 bytes
# each) with line numbers, for the converters.
prepare_image() {
  gen_image "$1" "$2" 32000
  (cd "$1/ours" && for f in s*.asm; do "$BIN/harnexgui" "$f" /o /q /l- >/dev/null || exit 1; done &&
    "$BIN/zorbind" /q image.lkr $(ls s*.O | sort -V) /o image.cof >/dev/null) ||
    { echo "bench: could not build our program of $2 files" >&2; exit 1; }
  (cd "$1/gnu" && for f in s*.s; do as -o "${f%.s}.o" "$f" || exit 1; done &&
    ld -o image.elf -e 0 $(ls s*.o | sort -V)) ||
    { echo "bench: could not build the GNU program of $2 files" >&2; exit 1; }
}

# HEX converter on programs of 1,024,000 and 2,048,000 bytes.
ours_hex() { measure "$BIN/plimbo" /q image.cof; }
gnu_hex() { measure objcopy -O ihex image.elf image.hex; }
case_hex() { pair hex prepare_image "16 32" 64000 objcopy; }

# COD converter and its listing on programs of 512,000 and 1,024,000 bytes.
ours_cod() { measure "$BIN/tessary" /q image.cof; }
gnu_cod() { measure sh -c 'objdump -D image.elf >image.dis'; }
case_cod() { pair cod prepare_image "8 16" 64000 objdump-D; }

# compile CASE GENERATOR FRONT-ONLY "SIZES" GNU-NAME GNU-COMMAND...: our
# compiler program (PROG, default zorvan-extended) and the GNU command on the
# C source that GENERATOR writes for each size.
# The compiler program runs its later stages only while no error has been
# counted, so for the front end alone (preprocessing, parsing and checking)
# our copy ends with one line that refers to an undefined name (status 1).
compile() {
  name=$1 generator=$2 front=$3 sizes=$4 gnuname=$5 prog=${PROG:-zorvan-extended}
  shift 5
  for lines in $sizes; do
    d="$WORK/$name$lines"
    mkdir -p "$d" && cd "$d"
    "$generator" "$lines" ours.c gnu.c
    if [ "$front" = 1 ]; then
      echo "void trailing_check(void) { undeclared_name_at_the_end = 1; }" >>ours.c
      ours="$(measure sh -c '"$@"; test $? -eq 1' sh "$BIN/$prog" -p "$ZV_DEVICE" ours.c)"
    else
      ours="$(measure "$BIN/$prog" -p "$ZV_DEVICE" ours.c)"
    fi
    record "$name" "$lines" "$ours" "$(measure "$@" gnu.c)" "$gnuname"
    cd "$WORK" && rm -rf "$d"
  done
}

# The front end against `gcc -fsyntax-only`; the whole compilation (code
# generation, optimisation, object file) on small sources against `gcc -O2 -c`,
# and on one function of 250 to 1,000 statements.
case_cc() { compile cc gen_c 1 "28500 57000 114000" gcc-fsyntax-only gcc -fsyntax-only; }
case_ccfull() { compile ccfull gen_c 0 "1000 2000 4000" gcc-O2-c gcc -O2 -c; }
case_ccfunc() { compile ccfunc gen_c_function 0 "250 500 1000" gcc-O2-c gcc -O2 -c; }

# One function with a switch of 1,000 and 3,000 cases over a long value,
# against `gcc -O2 -c`: the optimizer's cost in the number of cases.
case_ccswitch() { compile ccswitch gen_switch 0 "1000 3000" gcc-O2-c gcc -O2 -c; }

# The whole compilation of 14,000 and 57,000 lines in functions of 25 lines
# of every integer width, against `gcc -O0 -c`: time and peak memory per
# line of source.
case_ccmem() { compile ccmem gen_c_mixed 0 "14000 57000" gcc-O0-c gcc -O0 -c; }

# Procedural abstraction's cost in the number of repeats of one sequence
# within one code path, at N and 2N, against `gcc -O2 -c`: N statements
# `x = x * i + i;` and one call with N equal arguments (the non-extended
# program), and one float expression of N products (the extended program).
case_pastmt() { PROG=zorvan-traditional; compile pastmt gen_pa_statements 0 "1000 2000 4000" gcc-O2-c gcc -O2 -c; PROG=; }
case_paargs() { PROG=zorvan-traditional; compile paargs gen_pa_arguments 0 "250 500 1000" gcc-O2-c gcc -O2 -c; PROG=; }
case_paprod() { compile paprod gen_pa_products 0 "200 400 800" gcc-O2-c gcc -O2 -c; }
case_patwins() { PROG=zorvan-traditional; compile patwins gen_pa_twins 0 "1000 2000 4000" gcc-O2-c gcc -O2 -c; PROG=; }
# One statement N times in each of two functions (the extended program): the
# repeats spread over functions.
case_paspread() { compile paspread gen_pa_spread 0 "600 1200 2400" gcc-O2-c gcc -O2 -c; }
case_pamixed() { compile pamixed gen_pa_mixed 0 "600 1200 2400" gcc-O2-c gcc -O2 -c; }

# ---------------------------------------------------------------- the table

ALL_CASES="asm asmexpr link linkmany lib ar arx hex cod cc ccfull ccfunc ccswitch ccmem pastmt paargs paprod patwins paspread pamixed"
CASES="${*:-$ALL_CASES}"
for c in $CASES; do
  case " $ALL_CASES " in
    *" $c "*) echo "bench: $c" >&2; "case_$c" ;;
    *) echo "bench: unknown case '$c' ($ALL_CASES)" >&2; exit 1 ;;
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
    for (r = 1; r <= rows["ccmem"]; r++)
      printf "ccmem %s lines: ours %.1f KB per line, GNU %.1f KB per line (peak resident memory)\n",
             size["ccmem", r], ourkb["ccmem", r] / size["ccmem", r], gnukb["ccmem", r] / size["ccmem", r]
    print ""
    print "ours s, GNU s: CPU seconds (user + system) of one run, the fastest of REPEAT; MB: peak resident memory;"
    print "x GNU, x mem: ours over GNU; grow, GNU gr: time factor per doubling of the input from the size before."
  }' "$RESULTS"
