#!/usr/bin/env python3
"""Random programs of operand pairs for scripts/mixed-diff.sh (ZV_MIXED_GEN=pairs).

    pair_gen.py SEED OURS.c ORACLE.c

Writes one program twice, for this tool chain and for the oracle, in the
conventions of scripts/mixed_gen.py (csmith.h's checksum, S24/U24 and ROM
macros that differ between the two copies, before zv_csmith_adapt).

Where mixed_gen.py writes long random functions, this one writes many
small ones, each a single binary operation (sometimes two) whose operands
are drawn from forms that leave their value in a place the other operand's
code may use: a call's result (PROD, PRODL, the return value bytes, a
structure result's member), a product, quotient or remainder (made by a
library routine on the software stack, or by the multiplier into PROD),
a table read from program memory (TABLAT), a bit-field, an assignment
whose value is read back (into a local's stack slot or a global), a
conditional expression; beside plain locals, globals, array elements and
values read through a pointer. Every width (8, 16, 24, 32 bits), signed
and unsigned, every binary operator, and each result goes to a different
kind of place: a local, a global, an argument, a condition, a return
value, an array element, a target through a pointer, a compound
assignment, a byte (the low byte of the operation), a shifted value. Each
function is called twice, with small and with full-range arguments, and
every result goes into the checksum.

The programs are free of undefined behaviour with -fwrapv on the oracle:
divisors are masked into 1..64 or 2..65 (never -1), left shifts take
unsigned operands, the called functions have no side effects, and each
object assigned inside an expression is assigned once in it (every
assignment form takes a name of its own).
"""

import random
import sys

TYPES = {8: ("signed char", "unsigned char"), 16: ("int", "unsigned int"),
         24: ("S24", "U24"), 32: ("long", "unsigned long")}
OPS = ["+", "-", "|", "&", "^", "*", "==", "!=", "<", ">", "<=", ">=", "/", "%", "&&", "||"]
SECOND_OPS = ["+", "-", "|", "&", "^", "*", "==", "<"]
TARGETS = ["local", "global", "arg", "cond", "ret", "elem", "ptr", "compound", "gcompound", "byte", "shift"]
# Names for the assignments inside one expression (at most three operands).
LOCAL_NAMES = ["lt", "lu", "lv"]
GLOBAL_NAMES = ["ta", "tb", "tc"]


def constant(R, t, w):
    return "((%s)0x%XUL)" % (t, R.getrandbits(w))


def operand_forms(w, signed):
    """Operand texts of type w; @L and @G stand for a fresh local or global."""
    T = TYPES[w][0 if signed else 1]
    U = TYPES[w][1]
    x, y = "x%d" % w, "y%d" % w
    shifted = "(%s)((%s)%s >> (c8 & 3))" % (T, U, x) if signed else "(%s)(%s << (c8 & 3))" % (T, x)
    return [
        "f%d(%s)" % (w, x), "h%d(%s)" % (w, y), "(%s)fc8(c8)" % T, "(%s)fc8((signed char)%s)" % (T, y),
        "(%s / (%s)((%s & 0x7F) + 1))" % (x, T, y), "(%s %% (%s)((%s & 0x3F) + 2))" % (y, T, x),
        "(%s)(%s * %s)" % (T, x, y), "(%s)tab%d[c8 & 7]" % (T, w), "(%s)gs.bf" % T, "(%s)gs.bg" % T,
        shifted, "(%s)(ga%d[c8 & 3] + %s)" % (T, w, x), "(*p%d)" % w, "g%d" % w, x,
        "(%s)(@G%d = (%s)(%s * 3))" % (T, w, T, y),
        "(%s)fs%d(%s).m" % (T, w, x), "(%s)fs%d(%s).n" % (T, w, y), "(c8 ? %s : (%s)f%d(%s))" % (x, T, w, y),
        "(%s)(@L = (%s)(%s * %s))" % (T, T, x, y), "(%s)(@L = (%s)(%s / (%s)((%s & 0x7F) + 1)))" % (T, T, x, T, y),
        "(%s)(@L = (%s)f%d(%s))" % (T, T, w, y),
    ]


def name_assignments(e):
    """Gives each assignment inside e a name of its own."""
    for mark, names in (("@L", LOCAL_NAMES), ("@G", GLOBAL_NAMES)):
        parts = e.split(mark)
        e = parts[0] + "".join(n + p for n, p in zip(names, parts[1:]))
    return e


def statement(R, target, T, U, w, e):
    if target == "local":
        return "  r = %s; r2 = r; mix((unsigned long)r2);" % e
    if target == "global":
        return "  gr%d = %s; mix((unsigned long)gr%d);" % (w, e, w)
    if target == "arg":
        return "  mix((unsigned long)%s);" % e
    if target == "cond":
        return "  if (%s) mix(1); else mix(2);" % e
    if target == "ret":
        return "  return %s;" % e
    if target == "elem":
        return "  la[c8 & 1] = %s; mix((unsigned long)la[c8 & 1]);" % e
    if target == "compound":
        return "  r = x%d; r %s= %s; mix((unsigned long)r);" % (w, R.choice("+-|^&"), e)
    if target == "gcompound":
        return "  gr%d = y%d; gr%d %s= %s; mix((unsigned long)gr%d);" % (w, w, w, R.choice("+-|^&"), e, w)
    if target == "byte":
        return "  nc = (unsigned char)%s; gn = (unsigned char)%s; mix(nc); mix(gn);" % (e, e)
    if target == "shift":
        return "  ur = (%s)((%s)%s %s (c8 & 7)); mix((unsigned long)ur);" % (U, U, e, R.choice(["<<", ">>"]))
    return "  *p%d = %s; mix((unsigned long)*p%d);" % (w, e, w)


def program(seed, functions=60):
    R = random.Random(seed)
    out = ['#include "csmith.h"',
           "static unsigned long h;",
           "static unsigned char gn;",
           'static void mix(unsigned long v) { h = h * 31 + v; transparent_crc(v, "", 0); }',
           "static struct { unsigned char bf : 5; signed char bg : 4; } gs = { 19, -3 };",
           "static signed char fc8(signed char p) { return p * 3 + 1; }"]
    for w, (T, U) in TYPES.items():
        out.append("static %s g%d = %s, gr%d, %s;" % (T, w, constant(R, T, w), w,
                                                      ", ".join("%s%d" % (n, w) for n in GLOBAL_NAMES)))
        out.append("static %s ga%d[4] = { %s };" % (T, w, ", ".join(constant(R, T, w) for _ in range(4))))
        out.append("static const ROM %s tab%d[8] = { %s };" % (T, w, ", ".join(constant(R, T, w) for _ in range(8))))
        out.append("static %s f%d(%s p) { return (%s)(p * 5 + 77); }" % (T, w, T, T))
        out.append("static %s h%d(%s p) { return (%s)(p ^ 0x55); }" % (T, w, T, T))
        out.append("struct R%d { %s m; unsigned char k; %s n; };" % (w, T, T))
        out.append("static struct R%d fs%d(%s p) { struct R%d r; r.m = (%s)(p + 9); r.k = 1; r.n = (%s)(p ^ 0x33); return r; }"
                   % (w, w, T, w, T, T))
    calls = []
    for k in range(functions):
        w = R.choice((8, 16, 16, 24, 32))
        signed = R.random() < 0.5
        T, U = TYPES[w][0 if signed else 1], TYPES[w][1]
        forms = operand_forms(w, signed)
        a, b, op = R.choice(forms), R.choice(forms), R.choice(OPS)
        if op in ("/", "%"):
            b = "(%s)((%s & 0x3F) + 1)" % (T, b)
        e = "(%s)(%s %s %s)" % (T, a, op, b)
        if R.random() < 0.4:
            c, op2 = R.choice(forms), R.choice(SECOND_OPS)
            e = "(%s)(%s %s %s)" % (T, e, op2, c) if R.random() < 0.5 else "(%s)(%s %s %s)" % (T, c, op2, e)
        e = name_assignments(e)
        target = R.choice(TARGETS)
        name = "k%d" % k
        lines = ["static %s %s(%s x%d, %s y%d, signed char c8, %s *p%d)"
                 % (T if target == "ret" else "void", name, T, w, T, w, T, w),
                 "{",
                 "  %s lt, lu, lv, r, r2, la[2]; unsigned char nc; %s ur;" % (T, U),
                 "  lt = 1; lu = 2; lv = 3;",
                 statement(R, target, T, U, w, e)]
        if target != "ret":
            lines.append("  mix((unsigned long)(lt + lu + lv));")
        lines.append("}")
        out.append("\n".join(lines))
        mask = (1 << w) - 1
        for small in (True, False):
            xv = R.randint(-300, 300) & mask if small else R.getrandbits(w)
            yv = R.randint(-300, 300) & mask if small else R.getrandbits(w)
            cv = R.randint(-128, 127)
            call = "%s((%s)0x%XUL, (%s)0x%XUL, (signed char)%d, &g%d)" % (name, T, xv, T, yv, cv, w)
            calls.append("  mix((unsigned long)%s);" % call if target == "ret" else "  %s;" % call)
    out.append("int main (void)\n{\n%s\n  platform_main_end(h, 0);\n  return 0;\n}" % "\n".join(calls))
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: pair_gen.py SEED OURS.c ORACLE.c")
    text = program(int(sys.argv[1]))
    ours = "#define S24 short long\n#define U24 unsigned short long\n#define ROM rom\n#define ZV_NO_SAFE_MATH\n"
    oracle = "#define S24 __int24\n#define U24 __uint24\n#define ROM\n#define ZV_NO_SAFE_MATH\n"
    with open(sys.argv[2], "w") as f:
        f.write(ours + text)
    with open(sys.argv[3], "w") as f:
        f.write(oracle + text)


if __name__ == "__main__":
    main()
