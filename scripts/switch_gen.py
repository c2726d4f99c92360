#!/usr/bin/env python3
"""Random programs of switch statements and long control flow for
scripts/mixed-diff.sh (ZV_MIXED_GEN=switches).

    switch_gen.py [--static-locals] SEED OURS.c ORACLE.c

Writes one program twice, for this tool chain and for the oracle, in the
conventions of scripts/mixed_gen.py (csmith.h's checksum, S24/U24 and ROM
macros that differ between the two copies, before zv_csmith_adapt).

Switch functions: each runs a small loop over a table of inputs in program
memory and switches on one of them, controlled by an expression of any
width (8, 16, 24, 32 bits, signed and unsigned: the variable itself, or
the variable XORed with or added to a constant, the table written so that
the cases are hit). The case values come in dense runs (up to a whole
8-bit range), sparse, negative, near the type's limits and the byte
boundaries, a few of them out of an 8-bit type's range (never matched),
50 to 300 of them in about a third of the switches; the labels are
decimal and hexadecimal constants, casts, character constants, enumerators,
csmith.h's limits and small constant expressions. Several labels share a
body; default comes first, in the middle, last, or not at all; bodies
fall through, break, continue the loop, return, goto a label after the
loop, break out of a conditional, run a loop of their own or a nested
switch. The inputs are the case values, their neighbours, the limits
and random values.

Long functions: straight code of 8- to 32-bit arithmetic long enough
(hundreds of instructions a block) that the conditional branches around
it, the loops over it (while with continue and break, do-while, for with
comma operators), the && / || chains and ?: whose operands are long comma
expressions, and switch dispatch to long cases must take the long branch
forms; early returns among them.

The oracle switches on 24- and 32-bit values converted to unsigned long
(SWS, SWU): its own switch on a signed one takes a case whose low 16 bits
equal the value's (0x7FFFFF matches case -1).

Free of undefined behaviour with -fwrapv on the oracle: right shifts take
unsigned operands, shift counts are masked, divisors are (E & 0x7F) + 1,
loops have small fixed trip counts, no function calls itself or one
written after it. Every local of a function but main is assigned before it
is read and none has an initialiser, so the programs mean the same with
static and overlay locals (-scs, -sco); --static-locals is accepted for
mixed-diff.sh and changes nothing.
"""

import random
import sys

TYPES = {8: ("signed char", "unsigned char"), 16: ("int", "unsigned int"),
         24: ("S24", "U24"), 32: ("long", "unsigned long")}
LIMIT_NAMES = {(8, True, -128): "INT8_MIN", (8, True, 127): "INT8_MAX", (8, False, 255): "UINT8_MAX",
               (16, True, -32768): "INT16_MIN", (16, True, 32767): "INT16_MAX",
               (16, False, 0xFFFF): "UINT16_MAX", (32, True, -2**31): "INT32_MIN",
               (32, True, 2**31 - 1): "INT32_MAX", (32, False, 0xFFFFFFFF): "UINT32_MAX"}


def tname(w, signed):
    return TYPES[w][0 if signed else 1]


def lo_hi(w, signed):
    return (-(1 << (w - 1)), (1 << (w - 1)) - 1) if signed else (0, (1 << w) - 1)


def norm(v, w, signed):
    """v reduced to the type's range."""
    v &= (1 << w) - 1
    if signed and v >= 1 << (w - 1):
        v -= 1 << w
    return v


def hexconst(v, w, signed):
    return "((%s)0x%XUL)" % (tname(w, signed), v & ((1 << w) - 1))


def plain_const(v, w, signed):
    """A constant of value v converted to the type, in one of several spellings."""
    if -32767 <= v <= 32767:
        return str(v) if v >= 0 else "(%d)" % v
    if w == 32 and not signed:
        return "0x%XUL" % v
    if -2**31 < v < 2**31:
        return "%dL" % v if v >= 0 else "(%dL)" % v
    return hexconst(v, w, signed)


class Gen:
    def __init__(self, seed):
        self.R = random.Random(seed)
        self.out = []
        self.calls = []
        self.enum_count = 0

    # ---- case labels -------------------------------------------------
    def label(self, v, w, signed, enums):
        R = self.R
        forms = ["hex", "plain", "plain"]
        if (w, signed, v) in LIMIT_NAMES:
            forms += ["limit"] * 3
        if 32 <= v <= 126 and chr(v) not in "'\\":
            forms += ["char"] * 2
        if v in enums:
            forms += ["enum"] * 3
        if -16000 <= v <= 16000:
            forms += ["sum", "xor"]
        f = R.choice(forms)
        if f == "hex":
            return hexconst(v, w, signed)
        if f == "limit":
            return LIMIT_NAMES[(w, signed, v)]
        if f == "char":
            return "'%s'" % chr(v)
        if f == "enum":
            return enums[v]
        if f == "sum":
            a = R.randint(-300, 300)
            return "(%d + %s)" % (v - a, plain_const(a, 16, True))
        if f == "xor":
            m = R.randint(0, 0x3FFF)
            return "((%d ^ %d) - 0)" % (v ^ m, m) if v >= 0 else "(-(%d ^ %d))" % ((-v) ^ m, m)
        return plain_const(v, w, signed)

    def case_values(self, w, signed):
        R = self.R
        lo, hi = lo_hi(w, signed)
        r = R.random()
        n = R.randint(1, 10) if r < 0.4 else R.randint(10, 50) if r < 0.65 else R.randint(50, 300)
        vals = set()
        modes = R.sample(["dense", "sparse", "negative", "limits", "bytes", "dense", "small"], R.randint(1, 3))
        attempts = 0
        while len(vals) < n and attempts < 20:
            attempts += 1
            m = R.choice(modes)
            if m == "dense":
                k = R.randint(2, max(2, n - len(vals)))
                s = R.randint(lo, hi)
                if R.random() < 0.3:
                    s = R.choice([lo, hi - k + 1, -k // 2 if signed else 0])
                vals.update(v for v in range(s, s + k) if lo <= v <= hi)
            elif m == "sparse":
                for _ in range(R.randint(1, max(1, n - len(vals)))):
                    vals.add(R.randint(lo, hi))
            elif m == "negative" and signed:
                for _ in range(R.randint(1, max(1, min(40, n - len(vals))))):
                    vals.add(R.randint(max(lo, -300), -1))
            elif m == "limits":
                vals.update(v for v in (lo, lo + 1, hi, hi - 1, 0, -1, 1) if lo <= v <= hi)
            elif m == "bytes":
                for b in range(8, w + 1, 8):
                    for v in ((1 << b) - 1, 1 << b, (1 << (b - 1)) - 1, 1 << (b - 1), -(1 << (b - 1)),
                              -(1 << (b - 1)) - 1):
                        if lo <= v <= hi:
                            vals.add(v)
            else:
                vals.update(R.randint(max(lo, -20), min(hi, 40)) for _ in range(R.randint(1, 8)))
        vals = sorted(vals)
        R.shuffle(vals)
        return vals[:300] if len(vals) > 300 else vals

    # ---- small statements --------------------------------------------
    def acc_stmt(self, U, var):
        R = self.R
        op = R.choice(["+", "^", "-", "|"])
        k = R.randint(1, 250)
        e = R.choice(["(%s)%s" % (U, var), "(%s)i" % U, str(k), "(%s)(%s * %d)" % (U, var, R.randint(2, 9)),
                      "(%s)((%s)%s >> (i & 3))" % (U, U, var)])
        return "acc = (%s)(acc * %d %s %s);" % (U, R.choice([3, 5, 7, 1]), op, e)

    def nested_switch(self, depth):
        R = self.R
        ctl = R.choice(["(unsigned char)(i & 3)", "(signed char)(acc & 7) - 3", "(int)(acc % 5)"])
        lines = ["switch (%s) {" % ctl]
        vals = R.sample(range(-3, 5), R.randint(1, 4))
        for v in vals:
            lines.append("case %d: acc = (acc * 11) + %d;%s" % (v, R.randint(1, 99),
                                                                 "" if R.random() < 0.3 else " break;"))
        if R.random() < 0.6:
            lines.append("default: acc ^= %d;" % R.randint(1, 255))
        lines.append("}")
        return lines

    def case_body(self, U, in_loop, depth):
        R = self.R
        lines = [self.acc_stmt(U, "x") for _ in range(R.randint(0, 2))]
        r = R.random()
        if r < 0.08 and depth < 2:
            lines += self.nested_switch(depth)
        elif r < 0.14:
            lines.append("for (j = 0; j < %d; j++) { %s if (j == %d) break; }"
                         % (R.randint(1, 4), self.acc_stmt(U, "j"), R.randint(0, 3)))
        elif r < 0.2:
            lines.append("if (x & %d) { %s break; }" % (1 << R.randint(0, 3), self.acc_stmt(U, "x")))
            lines.append(self.acc_stmt(U, "x"))
        ending = R.random()
        if ending < 0.6:
            lines.append("break;")
        elif ending < 0.8:
            pass  # falls through
        elif ending < 0.88 and in_loop:
            lines.append("continue;")
        elif ending < 0.93:
            lines.append("goto out;")
        else:
            lines.append("return (%s)(acc + %d);" % (U, R.randint(0, 99)))
        return lines

    # ---- switch functions --------------------------------------------
    def switch_function(self, k):
        R = self.R
        w = R.choice((8, 8, 16, 16, 24, 32, 32))
        signed = R.random() < 0.5
        T, U = tname(w, signed), tname(w, False)
        lo, hi = lo_hi(w, signed)
        vals = self.case_values(w, signed)
        # Out-of-range labels on an 8-bit type never match once promoted;
        # none of them equals an in-range label after truncation either.
        extra = []
        if w == 8 and R.random() < 0.15:
            for _ in range(R.randint(1, 3)):
                v = R.choice([256, 300, -129, 511, 0x180]) + R.randint(0, 40)
                if norm(v, 8, signed) not in vals and v not in extra:
                    extra.append(v)
        enums = {}
        if R.random() < 0.4:
            names = []
            for v in R.sample(vals, min(len(vals), R.randint(1, 6))):
                if -32767 <= v <= 32767:
                    name = "E%d_%d" % (k, len(names))
                    names.append("%s = %d" % (name, v))
                    enums[v] = name
            if names:
                self.out.append("enum e%d { %s };" % (k, ", ".join(names)))
        # The controlling expression and the inputs that hit the cases through it.
        ctl_kind = R.choice(["x", "x", "xor", "add"])
        K = R.getrandbits(w)
        if ctl_kind == "x":
            ctl, pre = "x", lambda v: v
        elif ctl_kind == "xor":
            ctl, pre = "(%s)(x ^ %s)" % (T, hexconst(K, w, signed)), lambda v: v ^ K
        else:
            ctl, pre = "(%s)(x + %s)" % (T, hexconst(K, w, signed)), lambda v: v - K
        n_in = R.randint(6, 16)
        inputs = []
        for _ in range(n_in):
            r = R.random()
            if r < 0.55:
                v = R.choice(vals) + R.choice([0, 0, 0, 1, -1])
            elif r < 0.7:
                v = R.choice([lo, hi, 0, -1, 1])
            elif r < 0.8 and extra:
                v = norm(R.choice(extra), 8, signed)
            else:
                v = R.randint(lo, hi)
            inputs.append(pre(v))
        self.out.append("static const ROM %s in%d[%d] = { %s };" % (T, k, n_in, ", ".join(
            hexconst(v, w, signed) for v in inputs)))

        # Cases grouped: several labels to a body; default somewhere or absent.
        labels = [self.label(v, w, signed, enums) for v in vals] + [plain_const(v, 16, True) for v in extra]
        R.shuffle(labels)
        groups = []
        while labels:
            g = R.randint(1, 3) if R.random() < 0.3 else 1
            groups.append(labels[:g])
            labels = labels[g:]
        dpos = R.random()
        if dpos < 0.75:
            where = R.choice([0, len(groups), R.randint(0, len(groups))])
            groups.insert(where, ["default"])
        if w >= 24:
            # The oracle's switch on a signed 24- or 32-bit value takes a case
            # whose low 16 bits equal the value's (0xFFFF matches -1): there
            # it switches on the value converted to unsigned long (the same
            # cases match), here on the value itself.
            ctl = "%s(%s)" % ("SWS" if signed else "SWU", ctl)
        body = ["switch (%s) {" % ctl]
        for g in groups:
            heads = " ".join("default:" if l == "default" else "case %s:" % l for l in g)
            body.append(heads)
            body += ["  " + s for s in self.case_body(U, True, 0) or [";"]]
        body.append("}")
        loop_kind = R.choice(["for", "while", "do"])
        post = self.acc_stmt(U, "x")
        lines = ["static %s sw%d(unsigned char n)" % (U, k), "{",
                 "  %s x; %s acc; unsigned char i, j;" % (T, U),
                 "  acc = %d; i = 0; j = 0;" % R.randint(0, 9)]
        inner = ["x = in%d[i];" % k] + body + [post]
        if loop_kind == "for":
            lines.append("  for (i = 0; i < n; i++) {")
            lines += ["    " + s for s in inner]
            lines.append("  }")
        elif loop_kind == "while":
            # continue in a while loop skips the increment: count first.
            lines.append("  while (i < n) {")
            lines += ["    " + s for s in ["x = in%d[i];" % k, "i++;"] + body + [post]]
            lines.append("  }")
        else:
            lines.append("  do {")
            lines += ["    " + s for s in ["x = in%d[i];" % k, "i++;"] + body + [post]]
            lines.append("  } while (i < n);")
        lines += ["out:", "  return (%s)(acc + i);" % U, "}"]
        self.out.append("\n".join(lines))
        self.calls.append("  transparent_crc(sw%d(%d), \"\", 0);" % (k, n_in))
        if R.random() < 0.3:
            self.calls.append("  transparent_crc(sw%d(%d), \"\", 0);" % (k, R.randint(1, n_in)))

    # ---- long functions ----------------------------------------------
    # Locals: p long, q unsigned long, r int, s signed char, t U24, u S24.
    VARS = [("p", 32, True), ("q", 32, False), ("r", 16, True), ("s", 8, True), ("t", 24, False), ("u", 24, True)]

    def operand(self):
        R = self.R
        name, w, signed = R.choice(self.VARS)
        r = R.random()
        if r < 0.2:
            return "(%s)%d" % (tname(w, signed), R.randint(-200, 200))
        if r < 0.3:
            return "g%d" % R.choice([8, 16, 24, 32])
        return name

    def arith_expr(self, T, U):
        R = self.R
        a, b = self.operand(), self.operand()
        op = R.choice(["+", "-", "*", "^", "|", "&", "/", "%", ">>", "<<", "<", "==", "+"])
        if op in ("/", "%"):
            return "(%s)(%s %s (%s)((%s & 0x7F) + 1))" % (T, a, op, T, b)
        if op in (">>", "<<"):
            return "(%s)((%s)%s %s (%s & 7))" % (T, U, a, op, b)
        return "(%s)(%s %s %s)" % (T, a, op, b)

    def assign(self):
        R = self.R
        name, w, signed = R.choice(self.VARS)
        T, U = tname(w, signed), tname(w, False)
        e = self.arith_expr(T, U)
        if R.random() < 0.3:
            e = "(%s)(%s %s %s)" % (T, e, R.choice("+^-"), self.arith_expr(T, U))
        return "%s = %s;" % (name, e)

    def big(self, n):
        R = self.R
        lines = []
        for _ in range(n):
            if R.random() < 0.12:
                name, _, _ = R.choice(self.VARS)
                lines.append("mix((unsigned long)%s);" % name)
            else:
                lines.append(self.assign())
        return lines

    def big_expr(self, n):
        """A comma expression of n assignments: long code in an operand."""
        # A statement's temporaries are limited (error 1307): a few assignments.
        return "(%s)" % ", ".join(self.assign()[:-1] for _ in range(min(n, 4)))

    def cond(self):
        R = self.R
        a, b = self.operand(), self.operand()
        return "(%s %s %s)" % (a, R.choice(["<", ">", "==", "!=", "<=", ">="]), b)

    def long_function(self, k, size):
        R = self.R
        ind = "  "
        lines = ["static unsigned long lf%d(long a, unsigned int b, unsigned char c)" % k, "{",
                 "  long p; unsigned long q; int r; signed char s; U24 t; S24 u; unsigned char m, z; unsigned long v;",
                 "  p = a; q = (unsigned long)a * 3; r = (int)b; s = (signed char)c; t = (U24)a; u = (S24)(a ^ 0x5A5AL);",
                 "  m = 0; z = 0; v = 0;"]
        shapes = ["ifelse", "while", "do", "for", "andor", "cond", "early", "switch", "nestif"]
        for shape in R.sample(shapes, R.randint(3, 6)) + ["switch" if R.random() < 0.5 else "ifelse"]:
            n = size
            if shape == "ifelse":
                lines.append(ind + "if (%s) {" % self.cond())
                lines += [ind * 2 + s for s in self.big(n)]
                if R.random() < 0.7:
                    lines.append(ind + "} else {")
                    lines += [ind * 2 + s for s in self.big(n // 2)]
                lines.append(ind + "}")
            elif shape == "nestif":
                lines.append(ind + "if (%s) {" % self.cond())
                lines += [ind * 2 + s for s in self.big(n // 3)]
                lines.append(ind * 2 + "if (%s || %s) {" % (self.cond(), self.cond()))
                lines += [ind * 3 + s for s in self.big(n // 2)]
                lines.append(ind * 2 + "} else if (%s) {" % self.cond())
                lines += [ind * 3 + s for s in self.big(n // 3)]
                lines.append(ind * 2 + "}")
                lines += [ind * 2 + s for s in self.big(n // 3)]
                lines.append(ind + "}")
            elif shape == "while":
                lines.append(ind + "m = 0;")
                lines.append(ind + "while (m < %d) {" % R.randint(2, 4))
                lines.append(ind * 2 + "m++;")
                lines += [ind * 2 + s for s in self.big(n // 2)]
                lines.append(ind * 2 + "if (%s) continue;" % self.cond())
                lines += [ind * 2 + s for s in self.big(n // 2)]
                lines.append(ind * 2 + "if (%s) break;" % self.cond())
                lines.append(ind + "}")
            elif shape == "do":
                lines.append(ind + "m = 0;")
                lines.append(ind + "do {")
                lines += [ind * 2 + s for s in self.big(n)]
                lines.append(ind + "} while (++m < %d && %s);" % (R.randint(1, 3), self.cond()))
            elif shape == "for":
                lines.append(ind + "for (m = 0, z = %d; m < z; m++, z--) {" % R.randint(2, 6))
                lines += [ind * 2 + s for s in self.big(n)]
                if R.random() < 0.5:
                    lines.append(ind * 2 + "if (%s) break;" % self.cond())
                lines.append(ind + "}")
            elif shape == "andor":
                lines.append(ind + "if ((%s && (%s, %s)) || (%s, %s)) {" % (
                    self.cond(), self.big_expr(n // 4), self.cond(), self.big_expr(n // 4), self.cond()))
                lines += [ind * 2 + s for s in self.big(n // 2)]
                lines.append(ind + "}")
                lines.append(ind + "z = (unsigned char)(%s || (%s, %s));" % (self.cond(), self.big_expr(n // 3),
                                                                            self.cond()))
                lines.append(ind + "mix(z);")
            elif shape == "cond":
                lines.append(ind + "v = %s ? (unsigned long)(%s, p) : (unsigned long)(%s, r);" % (
                    self.cond(), self.big_expr(n // 2), self.big_expr(n // 2)))
                lines.append(ind + "mix(v);")
            elif shape == "early":
                lines.append(ind + "if (%s) {" % self.cond())
                lines += [ind * 2 + s for s in self.big(n // 4)]
                lines.append(ind * 2 + "return (unsigned long)(p ^ q ^ (unsigned long)r);")
                lines.append(ind + "}")
            elif shape == "switch":
                lines.append(ind + "switch (%s) {" % R.choice(["(unsigned char)(c & 7)", "r & 3", "(long)(s & 6)",
                                                            "(S24)(t & 5)"]))
                for v in R.sample(range(-4, 8), R.randint(2, 5)):
                    lines.append(ind + "case %d:" % v)
                    lines += [ind * 2 + s for s in self.big(n // 2)]
                    if R.random() < 0.7:
                        lines.append(ind * 2 + "break;")
                if R.random() < 0.7:
                    lines.append(ind + "default:")
                    lines += [ind * 2 + s for s in self.big(n // 3)]
                lines.append(ind + "}")
            lines.append(ind + "mix((unsigned long)p); mix(q); mix((unsigned long)(r + s)); mix((unsigned long)(t ^ u));")
        lines += ["  return (unsigned long)(p + q + r + s + t + u);", "}"]
        self.out.append("\n".join(lines))
        for _ in range(2):
            self.calls.append("  transparent_crc(lf%d((long)0x%XUL, 0x%XU, %d), \"\", 0);" % (
                k, R.getrandbits(32), R.getrandbits(16), R.randint(0, 255)))

    def program(self):
        R = self.R
        self.out += ['#include "csmith.h"',
                     "static unsigned long h;",
                     "static void mix(unsigned long v) { h = (h ^ v) * 33; }"]
        for w in (8, 16, 24, 32):
            self.out.append("static %s g%d = %s;" % (tname(w, True), w, hexconst(R.getrandbits(w), w, True)))
        for k in range(R.randint(3, 7)):
            self.switch_function(k)
        for k in range(R.randint(1, 2)):
            self.long_function(k, R.randint(25, 50))
        R.shuffle(self.calls)
        self.out.append("int main (void)\n{\n%s\n  transparent_crc(h, \"\", 0);\n  platform_main_end(crc32_context ^ 0xFFFFFFFFUL, 0);\n"
                        "  return 0;\n}" % "\n".join(self.calls))
        return "\n".join(self.out) + "\n"


# Longer texts pass 64K of program memory in builds without the optimizer,
# beyond the reach of the small memory model's pointers to rom tables.
MAX_TEXT = 32000


def main():
    args = [a for a in sys.argv[1:] if a != "--static-locals"]
    if len(args) != 3:
        sys.exit("usage: switch_gen.py [--static-locals] SEED OURS.c ORACLE.c")
    seed = int(args[0])
    text = Gen(seed).program()
    redraw = 0
    while len(text) > MAX_TEXT:
        redraw += 1
        text = Gen(seed * 1000003 + redraw).program()
    ours = ("#define S24 short long\n#define U24 unsigned short long\n#define ROM rom\n#define ZV_NO_SAFE_MATH\n"
            "#define SWS(x) (x)\n#define SWU(x) (x)\n")
    oracle = ("#define S24 __int24\n#define U24 __uint24\n#define ROM\n#define ZV_NO_SAFE_MATH\n"
              "#define SWS(x) ((unsigned long)(long)(x))\n#define SWU(x) ((unsigned long)(x))\n")
    with open(args[1], "w") as f:
        f.write(ours + text)
    with open(args[2], "w") as f:
        f.write(oracle + text)


if __name__ == "__main__":
    main()
