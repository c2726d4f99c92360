# Input generators of the benchmark, sourced by bench/run.sh. Each writes
# files of one shape twice: for our programs (a Zunda device with 2M bytes of
# program memory) and for the GNU tools of this host (x86-64), with the same
# counts of lines, labels, macro calls, objects and symbols.

ZV_DEVICE=ZNDQ07X

# The awk function that writes COUNT instructions of one kind to both files:
# ours with immediate k (hexadecimal), GNU with k into %al, k from FIRST on.
AWK_RUN='
function run(count, first, op, gop, ours, gnu,   k) {
  for (k = 0; k < count; k++) {
    printf "        %-7s 0x%02x\n", op, first + k > ours
    printf "        %s $%d, %%al\n", gop, first + k > gnu
  }
}'

# gen_asm LINES OURS.asm GNU.s: LINES source lines in groups of ten, each
# group a label, a call of a macro with two LOCAL labels (five lines when
# expanded) and eight plain instructions; a new code section every 5,000
# lines.
gen_asm() {
  awk -v lines="$1" -v ours="$2" -v gnu="$3" -v device="$ZV_DEVICE" "$AWK_RUN"'
  BEGIN {
    print "        LIST    P=" device > ours
    print "PULSE   MACRO   n" > ours
    print "        LOCAL   again, done" > ours
    print "        MOVLW   n" > ours
    print "        ADDLW   0x01" > ours
    print "again:  DECF    0x05, 1, 0" > ours
    print "        BNZ     again" > ours
    print "done:   NOP" > ours
    print "        ENDM" > ours
    print "        .altmacro" > gnu
    print "        .macro PULSE n" > gnu
    print "        LOCAL again, done" > gnu
    print "        mov $\\n, %al" > gnu
    print "        add $1, %al" > gnu
    print "again:  dec %al" > gnu
    print "        jnz again" > gnu
    print "done:   nop" > gnu
    print "        .endm" > gnu
    print "        .text" > gnu
    for (g = 0; g * 10 < lines; g++) {
      if (g % 500 == 0) print "C_" g "   CODE" > ours
      n = sprintf("0x%02x", g % 200 + 1)
      print "lab_" g ":  PULSE   " n > ours
      print "lab_" g ":  PULSE " n > gnu
      run(8, 1, "ADDLW", "add", ours, gnu)
      print "        BRA     lab_" g > ours
      print "        jmp lab_" g > gnu
    }
    print "        END" > ours
  }'
}

# gen_linker_objects DIR COUNT: COUNT modules, each with two global functions
# of long names (string-table entries) and a call chain through the next
# module; module 0 starts the chain. Writes DIR/ours/mN.asm, DIR/gnu/mN.s and
# the linker command file DIR/ours/big.lkr.
gen_linker_objects() {
  mkdir -p "$1/ours" "$1/gnu"
  awk -v dir="$1" -v count="$2" -v device="$ZV_DEVICE" "$AWK_RUN"'
  BEGIN {
    for (i = 0; i < count; i++) {
      ours = dir "/ours/m" i ".asm"
      gnu = dir "/gnu/m" i ".s"
      a = "module_" i "_entry_routine"
      b = "module_" i "_helper_routine"
      next_a = "module_" (i + 1) "_entry_routine"
      print "        LIST    P=" device > ours
      print "        GLOBAL  " a ", " b > ours
      print "        .text" > gnu
      print "        .globl " a ", " b > gnu
      if (i + 1 < count) {
        print "        EXTERN  " next_a > ours
      }
      print "        CODE" > ours
      print a ":" > ours
      print a ":" > gnu
      run(12, 1, "ADDLW", "add", ours, gnu)
      print "        CALL    " b > ours
      print "        call " b > gnu
      if (i + 1 < count) {
        print "        CALL    " next_a > ours
        print "        call " next_a > gnu
      }
      print "        RETURN  0" > ours
      print "        ret" > gnu
      print b ":" > ours
      print b ":" > gnu
      run(8, 1, "XORLW", "xor", ours, gnu)
      print "        RETURN  0" > ours
      print "        ret" > gnu
      print "        END" > ours
      close(ours)
      close(gnu)
    }
    lkr = dir "/ours/big.lkr"
    print "CODEPAGE   NAME=page     START=0x0     END=0x1FFFFF" > lkr
    print "ACCESSBANK NAME=accessram START=0x0    END=0x5F" > lkr
    print "DATABANK   NAME=gpr0     START=0x60    END=0xFFF" > lkr
  }'
}

# gen_image DIR FILES LINES: FILES source files of LINES instruction lines
# each (two bytes an instruction, a label every eight lines; LINES at most
# 65,535, the line numbers a section can count), each file a code section of
# its own, for one executable with line numbers: DIR/ours/image.lkr and
# DIR/ours/sN.asm, and DIR/gnu/sN.s.
gen_image() {
  mkdir -p "$1/ours" "$1/gnu"
  awk -v dir="$1" -v files="$2" -v lines="$3" -v device="$ZV_DEVICE" 'BEGIN {
    for (f = 0; f < files; f++) {
      ours = dir "/ours/s" f ".asm"
      gnu = dir "/gnu/s" f ".s"
      print "        LIST    P=" device > ours
      print "S" f "      CODE" > ours
      print "        .text" > gnu
      for (l = 0; l < lines; l++) {
        if (l % 8 == 0) {
          print "f" f "_l" l ":" > ours
          print "f" f "_l" l ":" > gnu
        }
        printf "        ADDLW   0x%02x\n", l % 250 + 1 > ours
        printf "        add $%d, %%al\n", l % 120 + 1 > gnu
      }
      print "        END" > ours
      close(ours)
      close(gnu)
    }
    lkr = dir "/ours/image.lkr"
    print "CODEPAGE   NAME=page     START=0x0     END=0x1FFFFF" > lkr
    print "ACCESSBANK NAME=accessram START=0x0    END=0x5F" > lkr
    print "DATABANK   NAME=gpr0     START=0x60    END=0xFFF" > lkr
  }'
}

# gen_c LINES OURS.c GNU.c: about LINES lines of C in functions of fourteen
# lines, each with a global of its own; both compilers read the same text
# (the GNU copy is the same file).
gen_c() {
  awk -v lines="$1" -v out="$2" 'BEGIN {
    for (f = 0; f * 14 < lines; f++) {
      print "unsigned char flag_" f ";" > out
      print "int counter_" f ";" > out
      print "int helper_" f "(int a, unsigned char b)" > out
      print "{" > out
      print "  int x = a;" > out
      print "  unsigned char i;" > out
      print "  for (i = 0; i < b; i++) {" > out
      print "    x += i * 3;" > out
      print "    if (x > 100)" > out
      print "      x -= 50;" > out
      print "  }" > out
      print "  counter_" f " += x + flag_" f ";" > out
      print "  return x;" > out
      print "}" > out
    }
    print "void main(void)" > out
    print "{" > out
    print "  counter_0 = helper_0(1, 2);" > out
    print "}" > out
  }'
  cp "$2" "$3"
}

# gen_c_function STATEMENTS OURS.c GNU.c: one function of STATEMENTS
# statements (assignments, shifts, array stores, conditionals and loops in
# turn) after three globals, for the optimizer's cost in the length of one
# function; both compilers read the same text.
gen_c_function() {
  awk -v n="$1" -v out="$2" 'BEGIN {
    print "unsigned char bytes[16];" > out
    print "int words[16];" > out
    print "long total;" > out
    print "long longfn(int x, unsigned char y)" > out
    print "{" > out
    print "  int a = x;" > out
    print "  long b = y;" > out
    print "  unsigned char i;" > out
    for (k = 0; k < n; k++) {
      m = k % 5
      if (m == 0) printf "  a += x * %d + y;\n", k % 7 + 1 > out
      else if (m == 1) printf "  b ^= (long)a << %d;\n", k % 4 + 1 > out
      else if (m == 2) printf "  bytes[%d] = (unsigned char)(a + %d);\n", k % 16, k > out
      else if (m == 3) printf "  if (a > %d) words[%d] -= a; else b += %d;\n", k, k % 16, k > out
      else printf "  for (i = 0; i < %d; i++) words[i & 15] += i;\n", k % 9 + 1 > out
    }
    print "  total = b;" > out
    print "  return a + b;" > out
    print "}" > out
    print "void main(void) { total = longfn(1, 2); }" > out
  }'
  cp "$2" "$3"
}

# gen_switch CASES OURS.c GNU.c: one function with a switch of CASES cases
# over a `long` value (each case an assignment and a break) and a default,
# for the optimizer's cost in the number of cases; both compilers read the
# same text.
gen_switch() {
  awk -v n="$1" -v out="$2" -v type=long 'BEGIN {
    print "long total;" > out
    print type " pick(" type " v)" > out
    print "{" > out
    print "  " type " r = 0;" > out
    print "  switch (v) {" > out
    for (k = 0; k < n; k++) printf "  case %d: r = %d; break;\n", k * 3 + 1, k * 7 + 5 > out
    print "  default: r = -1; break;" > out
    print "  }" > out
    print "  return r;" > out
    print "}" > out
    print "void main(void) { total = pick(4); }" > out
  }'
  cp "$2" "$3"
}

# gen_switch_int CASES OURS.c GNU.c: the same over an `int` value, with case
# bodies that fall through in pairs.
gen_switch_int() {
  awk -v n="$1" -v out="$2" 'BEGIN {
    print "int total;" > out
    print "int pick(int v)" > out
    print "{" > out
    print "  int r = 0;" > out
    print "  switch (v) {" > out
    for (k = 0; k < n; k++) {
      printf "  case %d: r += %d;", k * 5 - 100, k % 9 + 1 > out
      print (k % 2 == 0 ? "" : " break;") > out
    }
    print "  }" > out
    print "  return r;" > out
    print "}" > out
    print "void main(void) { total = pick(4); }" > out
  }'
  cp "$2" "$3"
}

# gen_c_mixed LINES OURS.c GNU.c: about LINES lines in functions of 25 lines
# of integer arithmetic of every width, loops, a switch, arrays, a struct and
# calls; every 20 functions start a code section of their own (one section
# holds at most 65,535 line-number entries). The GNU copy spells the 24-bit
# `short long` as `long`.
gen_c_mixed() {
  awk -v lines="$1" 'BEGIN {
    print "struct pair { int a; long b; };"
    print "unsigned char bytes[16];"
    print "int words[16];"
    print "long total;"
    functions = int((lines - 4) / 25.05)
    for (i = 0; i < functions; i++) {
      if (i % 20 == 0) printf "#pragma code part%d\n", i / 20
      printf "long f%d(int x, unsigned char y)\n{\n", i
      print "  struct pair p;"
      print "  short long s = 3;"
      print "  int i;"
      print "  p.a = x * 3 + y;"
      print "  p.b = (long)x << 4;"
      print "  for (i = 0; i < 8; i++) {"
      print "    bytes[i] = (unsigned char)(bytes[i] ^ y);"
      print "    words[i & 15] += i * x;"
      print "    s += (short long)words[i] - y;"
      print "  }"
      print "  switch (y & 7) {"
      print "  case 0: p.a += 1; break;"
      print "  case 1: p.a -= 2; break;"
      print "  case 2: p.a ^= 0x55; break;"
      print "  case 5: p.b |= 0x1000; break;"
      print "  default: p.b = -p.b; break;"
      print "  }"
      print "  if (p.a > 100 && s != 0)"
      print "    p.b += p.a / 7 + s % 5;"
      if (i > 0) printf "  p.b += f%d(p.a, y + 1);\n", i - 1
      else print "  p.b += 1;"
      print "  total += p.b;"
      print "  return p.b + s;"
      print "}"
    }
    print "void main(void) { total = f" (functions - 1) "(1, 2); }"
  }' >"$2"
  sed 's/short long/long/g' "$2" >"$3"
}

# Shapes that repeat one instruction sequence many times within one code
# path, for procedural abstraction's cost in the number of repeats; both
# compilers read the same text.
#
# gen_pa_statements STATEMENTS OURS.c GNU.c: one function of STATEMENTS
# straight-line statements `x = x * i + i;`.
gen_pa_statements() {
  awk -v n="$1" -v out="$2" 'BEGIN {
    print "int x;" > out
    print "int i;" > out
    print "void repeat(void)" > out
    print "{" > out
    for (k = 0; k < n; k++) print "  x = x * i + i;" > out
    print "}" > out
    print "void main(void) { repeat(); }" > out
  }'
  cp "$2" "$3"
}

# gen_pa_arguments ARGUMENTS OURS.c GNU.c: one call with ARGUMENTS
# arguments, all the same variable: `x = f(x, x, ..., x);`.
gen_pa_arguments() {
  awk -v n="$1" -v out="$2" 'BEGIN {
    print "int x;" > out
    printf "int f(" > out
    for (k = 0; k < n; k++) printf "%sint a%d", (k ? ", " : ""), k > out
    print ");" > out
    print "void main(void)" > out
    print "{" > out
    printf "  x = f(" > out
    for (k = 0; k < n; k++) printf "%sx", (k ? ", " : "") > out
    print ");" > out
    print "}" > out
  }'
  cp "$2" "$3"
}

# gen_pa_products PRODUCTS OURS.c GNU.c: one float expression of PRODUCTS
# products on one line, `f = f + f*f + f*f + ...;`.
gen_pa_products() {
  awk -v n="$1" -v out="$2" 'BEGIN {
    print "float f;" > out
    print "void main(void)" > out
    print "{" > out
    printf "  f = f" > out
    for (k = 0; k < n; k++) printf " + f*f" > out
    print ";" > out
    print "}" > out
  }'
  cp "$2" "$3"
}
# Two functions of the same N pairs of statements: one long sequence that
# occurs twice, in two blocks.
gen_pa_twins() {
  awk -v n="$1" -v out="$2" 'BEGIN {
    print "int x, y;" > out
    for (f = 0; f < 2; f++) {
      printf "void twin%d(void)\n{\n", f > out
      for (k = 0; k < n; k++) printf "  x = y + %d; y = x ^ %d;\n", k, k * 7 > out
      print "}" > out
    }
    print "void main(void) { twin0(); twin1(); }" > out
  }'
  cp "$2" "$3"
}

# Two functions of N copies each of one statement `g3 = g0 + g1;` on
# `unsigned long` globals: one sequence repeated in two blocks, so that the
# search meets it across functions as well as within each. With a fourth
# argument of 1, each copy is `g3 = g0 - g1;` instead at random (the same
# choices on every run).
gen_pa_spread() {
  awk -v n="$1" -v out="$2" -v mix="${4:-0}" 'BEGIN {
    srand(7)
    print "unsigned long g0 = 1, g1 = 2, g3;" > out
    for (f = 0; f < 2; f++) {
      printf "void f%d(void)\n{\n", f > out
      for (k = 0; k < n; k++) print (mix && rand() < 0.5) ? "  g3 = g0 - g1;" : "  g3 = g0 + g1;" > out
      print "}" > out
    }
    print "void main(void) { f0(); f1(); }" > out
  }'
  cp "$2" "$3"
}

# gen_pa_mixed N OURS.c GNU.c: the two functions of gen_pa_spread, each copy
# one of the two statements at random.
gen_pa_mixed() { gen_pa_spread "$1" "$2" "$3" 1; }

# gen_asm_expr SHAPE LINES OURS.asm GNU.s: LINES lines `w set EXPRESSION`
# (`w = EXPRESSION` for GNU as) after the definitions of four symbols, the
# expression of one shape: sum (a+a+...+a, 96 operands), numbers
# (1+2+...+9+1+..., 96 one-digit operands), mixed (96 symbols and numbers
# under * % / + - & | ^) or parens (64 of them in groups of four in
# parentheses, no division). Every line stays within our 200 characters.
gen_asm_expr() {
  awk -v shape="$1" -v lines="$2" -v ours="$3" -v gnu="$4" -v device="$ZV_DEVICE" '
  BEGIN {
    split("a b c d", sym, " ")
    split("* + - & | ^ + % - / + -", op, " ")
    terms = (shape == "parens") ? 64 : 96
    if (shape == "parens") split("* + - & | ^ + * - * + -", op, " ")  # no group divides by zero
    e = ""
    for (k = 1; k <= terms; k++) {
      if (shape == "sum") t = "a"
      else if (shape == "numbers") t = (k - 1) % 9 + 1
      else t = (k % 3 == 0) ? k % 7 + 1 : sym[k % 4 + 1]
      if (shape == "parens" && k % 4 == 1) t = "(" t
      if (shape == "parens" && k % 4 == 0) t = t ")"
      if (k > 1) t = ((shape == "mixed" || shape == "parens") ? op[k % 12 + 1] : "+") t
      e = e t
    }
    print "        LIST    P=" device > ours
    print "        RADIX   DEC" > ours
    for (i = 1; i <= 4; i++) {
      print sym[i] "       set     " i + 1 > ours
      print sym[i] " = " i + 1 > gnu
    }
    for (i = 0; i < lines; i++) {
      print "w set " e > ours
      print "w = " e > gnu
    }
    print "        END" > ours
  }'
}
