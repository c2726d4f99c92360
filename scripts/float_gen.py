#!/usr/bin/env python3
"""Random float programs for scripts/mixed-diff.sh (ZV_MIXED_GEN=floats).

    float_gen.py SEED OURS.c ORACLE.c

Writes one program twice, for this tool chain and for the oracle, in the
conventions of scripts/pair_gen.py (csmith.h's checksum, S24/U24 and ROM
macros that differ between the two copies, before zv_csmith_adapt).

Many small functions, each a few statements over float and double (one
type here and on the oracle, 32 bits): + - * / of parameters, globals,
locals, call results (also a structure result's member), structure
members, array elements, rom table entries and values read through a
pointer; unary minus, compound assignments (+= -= *= /=, also an integer
object += a float), ++ and --, casts to and from every integer width
(8, 16, 24, 32 bits, signed and unsigned), the six comparisons as values
and as conditions, mixed with && || and ?:, floats passed to and returned
from functions, and several operations in one expression (nested up to
5 deep in one seed of four, 3 in the others). Every function is called
twice with different arguments, and every result goes into the checksum
(a float by its bits, with a zero of either sign counted as +0).

Each expression is evaluated by the generator as it is written, in exact
IEEE single precision (an operation on two floats computed in double and
rounded to float is correctly rounded, and so is a 32-bit integer
converted), so that every value stays inside what the programs may rely
on: normal and finite (magnitudes from 2^-100 to 2^100, or zero), no
division by zero, every float-to-integer conversion inside the target
type's range. The operands are chosen to make rounding work: random
24-bit mantissas over exponents -20..20, values next to powers of two,
pairs a few units in the last place apart (cancellation), halves of an
ulp (ties), integers above 2^24 converted, mixed signs.

Because it knows every value, the generator also knows the checksum: it
writes "expected=XXXXXXXX" on its standard output, and mixed-diff.sh skips
(and counts apart) a program on which the oracle gives another checksum,
as a deviation of the oracle's float library from IEEE rather than ours.
None has turned up: on about 200 seeds, some 50,000 values compared one
by one (the optional fourth argument writes them, to set against a run
of the program built with ZV_TRACE(v) defined to print each), and on
every seed of the rounds since, the oracle agreed with the exact
computation, so no shape is left out for its sake. What is left out is
where this system and standard C part ways by design (subnormals, NaN,
infinities, out-of-range conversions) or where the sign of a zero would
show.
"""

import math
import random
import struct
import sys

INT_TYPES = [  # text, bits, signed
    ("signed char", 8, True), ("unsigned char", 8, False),
    ("int", 16, True), ("unsigned int", 16, False),
    ("S24", 24, True), ("U24", 24, False),
    ("long", 32, True), ("unsigned long", 32, False)]
FLOAT_TYPES = ["float", "double"]
LOW, HIGH = 2.0 ** -100, 2.0 ** 100
# Values whose conversions land on or next to the ends of the integer types.
BOUNDS = [127.5, -128.75, 255.9921875, 32767.5, -32768.5, 65535.75, 8388607.5, -8388608.0,
          16777215.0, 16777216.0, 2147483520.0, -2147483648.0, 4294967040.0, 0.99999994, -0.99999994]


class Bad(Exception):
    """A value the programs may not rely on."""


def r32(x):
    """x rounded to single precision (to nearest, ties to even)."""
    if x != 0 and not (LOW <= abs(x) <= HIGH):
        raise Bad()
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits(v):
    return 0 if v == 0 else struct.unpack("<I", struct.pack("<f", v))[0]


def irange(t):
    _, w, s = t
    return (-(1 << (w - 1)), (1 << (w - 1)) - 1) if s else (0, (1 << w) - 1)


def wrap(v, t):
    """v converted to integer type t (two's complement)."""
    _, w, s = t
    v &= (1 << w) - 1
    return v - (1 << w) if s and v >> (w - 1) else v


def flit(v):
    """A literal with exactly the value v (float or, unsuffixed, double)."""
    text = repr(float(v))
    if "e" not in text and "." not in text:
        text += ".0"
    return "(%s%s)" % (text, "f" if random.random() < 0.7 else "")


class N:
    """An expression: its text, its value in each call, float or integer."""

    def __init__(self, text, vals, kind):
        self.text, self.vals, self.kind = text, list(vals), kind

    def fvals(self):
        return [r32(float(v)) for v in self.vals] if self.kind == "i" else self.vals

    def ftext(self):
        return "(float)%s" % self.text if self.kind == "i" else self.text


def rand_value(R):
    """A nonzero float that makes rounding work."""
    k = R.random()
    sign = -1.0 if R.random() < 0.4 else 1.0
    if k < 0.4:  # a random 24-bit mantissa
        return sign * r32(math.ldexp(1 + R.getrandbits(23) / 2.0 ** 23, R.randint(-20, 20)))
    if k < 0.45:  # next to the ends of the integer types, or far from 1
        if R.random() < 0.3:
            return sign * r32(math.ldexp(1 + R.getrandbits(23) / 2.0 ** 23, R.randint(-40, 40)))
        return r32(R.choice(BOUNDS))
    if k < 0.6:  # next to a power of two
        e = R.randint(-16, 16)
        return sign * r32(math.ldexp(1.0, e) * (1 + R.choice([1, -1]) * R.randint(1, 4) * 2.0 ** -23))
    if k < 0.75:  # a small integer, half or quarter
        return sign * r32(R.randint(1, 2000) / R.choice([1, 2, 4]))
    if k < 0.85:  # a decimal fraction
        return sign * r32(R.choice([0.1, 0.2, 0.3, 1 / 3.0, 2 / 3.0, 0.7, 1e-3, 1e3, 3.14159265, 2.7182818]))
    if k < 0.93:  # an integer around 2^24 and above
        return sign * r32(float(R.randint(1 << 23, 1 << 26)))
    return sign * r32(math.ldexp(1.0, R.randint(-24, 24)))  # a power of two


def partner(R, v):
    """A value close to v (cancellation) or half an ulp of v (a tie)."""
    m, e = math.frexp(v)
    if R.random() < 0.5:
        return r32(v + math.ldexp(R.choice([1, -1, 2, -3, 5]), e - 24))
    return r32(math.ldexp(R.choice([1, 3, -1, 5, 7]), e - 25))


def rand_int(R, t):
    lo, hi = irange(t)
    if t[1] == 32 and R.random() < 0.5:  # above 2^24: conversions round
        v = R.choice([(1 << 24) + R.randint(1, 9), (1 << 25) + R.randint(1, 20) * 2 + 1,
                      R.randint(1 << 24, 1 << 31), (1 << 31) - R.randint(1, 300)])
        return v if t[2] or R.random() < 0.5 else v + (1 << 31)
    if t[1] == 24 and R.random() < 0.4:
        return R.choice([hi, lo, hi - R.randint(1, 100)])
    return R.randint(lo, hi)


class Gen:
    def __init__(self, seed):
        self.R = random.Random(seed)
        # One seed in four nests deeper: more temporaries within a statement.
        self.depth = 5 if seed % 4 == 0 else 3
        random.seed(seed + 7777)  # the literal spelling only
        R = self.R
        vals = [rand_value(R) for _ in range(4)]
        vals += [partner(R, vals[0]), partner(R, vals[1])]
        self.gf = vals
        self.gd = rand_value(R)
        self.ga = [rand_value(R) for _ in range(4)]
        self.tab = [rand_value(R) for _ in range(8)]
        self.gs = (R.randint(0, 255), rand_value(R), R.randint(-30000, 30000), rand_value(R))
        self.gi = [rand_int(R, t) for t in INT_TYPES]
        self.h = 0
        self.trace = []

    # --- checksum, as the program computes it
    def mix(self, v, where):
        self.trace.append((v & 0xFFFFFFFF, where))
        self.h = (self.h * 31 + (v & 0xFFFFFFFF)) & 0xFFFFFFFF

    def globals_text(self):
        out = []
        for i, v in enumerate(self.gf):
            out.append("static float gf%d = %s;" % (i, flit(v)))
        out.append("static double gd = %s;" % flit(self.gd))
        out.append("static float ga[4] = { %s };" % ", ".join(flit(v) for v in self.ga))
        out.append("static const ROM float tab[8] = { %s };" % ", ".join(flit(v) for v in self.tab))
        out.append("struct S { unsigned char k; float m; int n; double q; };")
        out.append("static struct S gs = { %d, %s, %d, %s };" % (self.gs[0], flit(self.gs[1]), self.gs[2], flit(self.gs[3])))
        out.append("static struct S gw;")
        out.append("static float *pf = &gf2;")
        out.append("static float gr, gq;")
        for i, t in enumerate(INT_TYPES):
            out.append("static %s gi%d = (%s)0x%XUL;" % (t[0], i, t[0], self.gi[i] & 0xFFFFFFFF))
        return out

    # --- expressions; env maps the parameters to their values in each call
    def leaf(self, env):
        R = self.R
        k = R.randrange(14)
        if k == 0:
            return N("a", env["a"], "f")
        if k == 1:
            return N("b", env["b"], "f")
        if k == 2:
            return N("d", env["d"], "f")
        if k == 3:
            i = R.randrange(len(self.gf))
            return N("gf%d" % i, [self.gf[i]] * 2, "f")
        if k == 4:
            return N("gd", [self.gd] * 2, "f")
        if k == 5:
            return N("ga[c & 3]", [self.ga[c & 3] for c in env["c"]], "f")
        if k == 6:
            return N("tab[c & 7]", [self.tab[c & 7] for c in env["c"]], "f")
        if k == 7:
            return N("gs.m", [self.gs[1]] * 2, "f") if R.random() < 0.5 else N("gs.q", [self.gs[3]] * 2, "f")
        if k == 8:
            return N("(*pf)", [self.gf[2]] * 2, "f")
        if k == 9:
            v = rand_value(R)
            return N(flit(v), [v, v], "f")
        if k == 10:
            i = R.randrange(len(INT_TYPES))
            return N("gi%d" % i, [self.gi[i]] * 2, "i")
        if k == 11:
            return N("i", env["i"], "i")
        if k == 12:
            return N("c", env["c"], "i")
        return N("gs.n", [self.gs[2]] * 2, "i")

    def fexpr(self, env, depth):
        """A float expression (kind f, or i where an integer may stand)."""
        for _ in range(20):
            try:
                return self.try_fexpr(env, depth)
            except Bad:
                pass
        return self.leaf(env)

    def try_fexpr(self, env, depth):
        R = self.R
        if depth <= 0 or R.random() < 0.25:
            return self.leaf(env)
        k = R.random()
        if k < 0.55:
            op = R.choice("+-*/+-*/+")
            x, y = self.fexpr(env, depth - 1), self.fexpr(env, depth - 1)
            if R.random() < 0.25:
                y = self.close_to(x, env)
            if x.kind == "i" and y.kind == "i":
                x = N("(float)" + x.text, x.fvals(), "f") if R.random() < 0.5 else x
                if x.kind == "i":
                    y = N("(float)" + y.text, y.fvals(), "f")
            xv, yv = x.fvals(), y.fvals()
            if op == "/" and any(v == 0 for v in yv):
                raise Bad()
            f = {"+": lambda p, q: p + q, "-": lambda p, q: p - q,
                 "*": lambda p, q: p * q, "/": lambda p, q: p / q}[op]
            return N("(%s %s %s)" % (x.text, op, y.text), [r32(f(p, q)) for p, q in zip(xv, yv)], "f")
        if k < 0.62:
            x = self.fexpr(env, depth - 1)
            return N("(-%s)" % x.ftext(), [-v for v in x.fvals()], "f")
        if k < 0.75:  # through an integer type and back
            x = self.fexpr(env, depth - 1)
            t = self.fitting_type(x)
            if t is None:
                raise Bad()
            text = "(%s)%s" % (t[0], x.ftext())
            return N(text, [int(v) for v in x.fvals()], "i")
        if k < 0.83:
            c = self.cond(env, depth - 1)
            x, y = self.fexpr(env, depth - 1), self.fexpr(env, depth - 1)
            if x.kind == "i" and y.kind == "i":
                x = N("(float)" + x.text, x.fvals(), "f")
            xv, yv = x.fvals(), y.fvals()
            return N("(%s ? %s : %s)" % (c.text, x.text, y.text),
                     [p if cv else q for cv, p, q in zip(c.vals, xv, yv)], "f")
        if k < 0.88:
            x = self.fexpr(env, depth - 1)
            return N("ff(%s)" % x.text, [r32(r32(v * 0.5) + 1.25) for v in x.fvals()], "f")
        if k < 0.93:
            x, y = self.fexpr(env, depth - 1), self.fexpr(env, depth - 1)
            return N("fg(%s, %s)" % (x.text, y.text),
                     [r32(r32(p * q) - 1.5) for p, q in zip(x.fvals(), y.fvals())], "f")
        if k < 0.97:
            x = self.fexpr(env, depth - 1)
            if R.random() < 0.5:
                return N("fp(%s).x" % x.text, [r32(v + 2.0) for v in x.fvals()], "f")
            return N("fp(%s).y" % x.text, [r32(v * 3.0) for v in x.fvals()], "f")
        c = self.cond(env, depth - 1)
        return N("(%s)" % c.text, c.vals, "i")

    def close_to(self, x, env):
        """A literal close to x's value in the first call (cancellation, ties)."""
        v = partner(self.R, x.fvals()[0])
        if v == 0:
            raise Bad()
        return N(flit(v), [v, v], "f")

    def fitting_type(self, x):
        ok = []
        for t in INT_TYPES:
            lo, hi = irange(t)
            if all(lo <= int(v) <= hi for v in x.fvals()):
                ok.append(t)
        return self.R.choice(ok) if ok else None

    def cond(self, env, depth):
        """A condition: a comparison, or two joined by && or ||, or negated."""
        R = self.R
        if depth > 0 and R.random() < 0.3:
            x, y = self.cond(env, depth - 1), self.cond(env, depth - 1)
            op = R.choice(["&&", "||"])
            f = (lambda p, q: int(p and q)) if op == "&&" else (lambda p, q: int(p or q))
            return N("(%s %s %s)" % (x.text, op, y.text), [f(p, q) for p, q in zip(x.vals, y.vals)], "i")
        x = self.fexpr(env, depth - 1)
        y = self.close_to(x, env) if R.random() < 0.3 else (
            N(x.text, x.vals, x.kind) if R.random() < 0.1 else self.fexpr(env, depth - 1))
        if x.kind == "i" and y.kind == "i":
            x = N("(float)" + x.text, x.fvals(), "f")
        op = R.choice(["<", ">", "<=", ">=", "==", "!="])
        f = {"<": lambda p, q: p < q, ">": lambda p, q: p > q, "<=": lambda p, q: p <= q,
             ">=": lambda p, q: p >= q, "==": lambda p, q: p == q, "!=": lambda p, q: p != q}[op]
        vals = [int(f(p, q)) for p, q in zip(x.fvals(), y.fvals())]
        if R.random() < 0.15:
            return N("(!(%s %s %s))" % (x.text, op, y.text), [1 - v for v in vals], "i")
        return N("(%s %s %s)" % (x.text, op, y.text), vals, "i")

    # --- statements: (text, effect) where effect(call) mixes that call's values
    def statement(self, env, mixes):
        """One statement's text; appends to mixes, per call, the values it mixes."""
        R = self.R
        kind = R.randrange(12)
        depth = R.randint(1, self.depth)
        if kind in (0, 1):  # a local, a global, an array element, a target through a pointer
            e = self.fexpr(env, depth)
            place = R.choice(["r", "gr", "la[c & 1]", "*pw", "gw.m", "dl"])
            pre = "pw = &gq; " if place == "*pw" else ""
            for n, v in enumerate(e.fvals()):
                mixes[n].append(bits(v))
            return "  %s%s = %s; mixf(%s);" % (pre, place, e.text, place)
        if kind == 2:
            e = self.fexpr(env, depth)
            for n, v in enumerate(e.fvals()):
                mixes[n].append(bits(v))
            return "  mixf(%s);" % e.text
        if kind == 3:  # a condition
            c = self.cond(env, depth)
            for n, v in enumerate(c.vals):
                mixes[n].append(1 if v else 2)
            return "  if %s mix(1); else mix(2);" % (c.text if c.text.startswith("(") else "(%s)" % c.text)
        if kind == 4:  # a comparison's value
            c = self.cond(env, depth)
            for n, v in enumerate(c.vals):
                mixes[n].append(v)
            return "  mix((unsigned long)%s);" % c.text
        if kind in (5, 6):  # compound assignment
            e0, e = self.fexpr(env, depth - 1), self.fexpr(env, depth)
            op = R.choice("+-*/")
            ev, v0 = e.fvals(), e0.fvals()
            if op == "/" and any(v == 0 for v in ev):
                raise Bad()
            f = {"+": lambda p, q: p + q, "-": lambda p, q: p - q,
                 "*": lambda p, q: p * q, "/": lambda p, q: p / q}[op]
            place = R.choice(["r", "gr", "dl", "gw.q", "la[1]", "ps->m", "a", "b", "d"])
            if place in env:  # a parameter: its value so far, and from now on the result
                v0 = env[place]
            res = [r32(f(p, q)) for p, q in zip(v0, ev)]
            for n, v in enumerate(res):
                mixes[n].append(bits(v))
            if place in env:
                env[place] = res
                return "  %s %s= %s; mixf(%s);" % (place, op, e.text, place)
            pre = "ps = &gw; " if place == "ps->m" else ""
            return "  %s%s = %s; %s %s= %s; mixf(%s);" % (pre, place, e0.text, place, op, e.text, place)
        if kind == 7:  # increments and decrements
            e = self.fexpr(env, depth)
            ops = [R.choice(["++", "--"]) for _ in range(R.randint(1, 3))]
            place = R.choice(["r", "gr", "gw.m", "la[c & 1]", "a", "b", "d"])
            steps = []
            vals = env[place] if place in env else e.fvals()
            for o in ops:
                vals = [r32(v + (1 if o == "++" else -1)) for v in vals]
                steps.append(("%s%s;" % (place, o)) if R.random() < 0.5 else ("%s%s;" % (o, place)))
            for n, v in enumerate(vals):
                mixes[n].append(bits(v))
            if place in env:
                env[place] = vals
                return "  %s mixf(%s);" % (" ".join(steps), place)
            return "  %s = %s; %s mixf(%s);" % (place, e.text, " ".join(steps), place)
        if kind in (8, 9):  # to an integer
            e = self.fexpr(env, depth)
            if e.kind == "i":
                e = N("(%s * %s)" % (e.text, flit(1.5)), [r32(r32(float(v)) * 1.5) for v in e.vals], "f")
            t = self.fitting_type(e)
            if t is None:
                raise Bad()
            vals = [int(v) for v in e.fvals()]
            for n, v in enumerate(vals):
                mixes[n].append(v)
            if R.random() < 0.5:
                return "  mix((unsigned long)(%s)%s);" % (t[0], e.text)
            return "  { %s n; n = %s; mix((unsigned long)n); }" % (t[0], e.text)
        if kind == 10:  # an integer object += a float
            t = R.choice(INT_TYPES)
            lo, hi = irange(t)
            n0 = R.randint(max(lo, -1000), min(hi, 1000))
            e = self.fexpr(env, depth)
            if e.kind == "i":
                e = N("(float)" + e.text, e.fvals(), "f")
            op = R.choice("+-*")
            f = {"+": lambda p, q: p + q, "-": lambda p, q: p - q, "*": lambda p, q: p * q}[op]
            vals = [int(r32(f(r32(float(n0)), v))) for v in e.fvals()]
            if not all(lo <= v <= hi for v in vals):
                raise Bad()
            for n, v in enumerate(vals):
                mixes[n].append(v)
            return "  { %s n; n = (%s)%dL; n %s= %s; mix((unsigned long)n); }" % (t[0], t[0], n0, op, e.text)
        # a float through a double parameter and back
        e = self.fexpr(env, depth)
        vals = [r32(r32(v * 0.5) + 1.25) for v in e.fvals()]
        for n, v in enumerate(vals):
            mixes[n].append(bits(v))
        return "  dl = ff(%s); mixf(dl);" % e.text

    def function(self, k, calls):
        R = self.R
        env = {"a": [rand_value(R) for _ in range(2)], "b": [rand_value(R) for _ in range(2)],
               "d": [rand_value(R) for _ in range(2)], "i": [rand_int(R, INT_TYPES[6]) for _ in range(2)],
               "c": [R.randrange(256) for _ in range(2)]}
        if R.random() < 0.3:
            env["b"] = [partner(R, v) or 1.0 for v in env["a"]]
        start = dict(env)  # the statements may assign to the parameters
        mixes = [[], []]
        body = []
        for _ in range(R.randint(1, 3)):
            for _ in range(20):
                save = [list(m) for m in mixes]
                try:
                    body.append(self.statement(env, mixes))
                    for m in mixes:
                        m[:] = [v if isinstance(v, tuple) else (v, "k%d: %s" % (k, body[-1].strip())) for v in m]
                    break
                except Bad:
                    mixes = save
        ret = None
        if R.random() < 0.3:
            ret = self.fexpr(env, R.randint(1, self.depth))
        head = "static %s k%d(float a, float b, double d, long i, unsigned char c)" % ("float" if ret else "void", k)
        text = [head, "{", "  float r, la[2], *pw; double dl; struct S *ps;", "  r = 0; la[0] = 0; la[1] = 0; pw = &r; dl = 0;"]
        text += body
        text.append("  mix(c);")
        if ret:
            text.append("  return %s;" % ret.text)
        text.append("}")
        for n in range(2):
            for v, where in mixes[n]:
                self.mix(v, where)
            self.mix(env["c"][n], "k%d: c" % k)
            args = "%s, %s, %s, (long)0x%XUL, (unsigned char)%d" % (
                flit(start["a"][n]), flit(start["b"][n]), flit(start["d"][n]), start["i"][n] & 0xFFFFFFFF, start["c"][n])
            if ret:
                self.mix(bits(ret.fvals()[n]), "k%d: return %s" % (k, ret.text))
                calls.append("  mixf(k%d(%s));" % (k, args))
            else:
                calls.append("  k%d(%s);" % (k, args))
        return "\n".join(text)

    def program(self, functions=40):
        out = ['#include "csmith.h"',
               "static unsigned long h;",
               'static void mix(unsigned long v) { h = h * 31 + v; transparent_crc(v, "", 0); ZV_TRACE(v); }',
               "static void mixf(float v) { union { float f; unsigned long u; } x; if (v == 0) v = 0; x.f = v; mix(x.u); }",
               "static float ff(double p) { return p * 0.5f + 1.25f; }",
               "static float fg(float p, float q) { return p * q - 1.5f; }",
               "struct P { float x; float y; };",
               "static struct P fp(float p) { struct P r; r.x = p + 2.0f; r.y = p * 3.0f; return r; }"]
        out += self.globals_text()
        calls = []
        for k in range(functions):
            out.append(self.function(k, calls))
        out.append("int main (void)\n{\n%s\n  platform_main_end(h, 0);\n  return 0;\n}" % "\n".join(calls))
        return "\n".join(out) + "\n"


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit("usage: float_gen.py SEED OURS.c ORACLE.c [TRACE]")
    g = Gen(int(sys.argv[1]))
    text = g.program()
    trace = "#ifndef ZV_TRACE\n#define ZV_TRACE(v)\n#endif\n"
    ours = trace + "#define S24 short long\n#define U24 unsigned short long\n#define ROM rom\n#define ZV_NO_SAFE_MATH\n"
    oracle = trace + "#define S24 __int24\n#define U24 __uint24\n#define ROM\n#define ZV_NO_SAFE_MATH\n"
    with open(sys.argv[2], "w") as f:
        f.write(ours + text)
    with open(sys.argv[3], "w") as f:
        f.write(oracle + text)
    print("expected=%08X" % g.h)
    if len(sys.argv) > 4:  # a list of the values mixed, for a trace of the program (-DZV_TRACE=...)
        with open(sys.argv[4], "w") as f:
            f.write("".join("%08X %s\n" % t for t in g.trace))


if __name__ == "__main__":
    main()
