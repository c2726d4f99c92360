#!/usr/bin/env python3
"""Self-checking programs of the dialect's arithmetic, with a model of its rules.

    arith_gen.py [--kind=assign|expr|both|field] [--promote] [--cases=N] [--table=PART/PARTS] SEED OUT.c
    arith_gen.py --kind=assign|field --table-size

Writes one program for scripts/arith-diff.sh. Every case computes a value
and hands it to zv_check(number, got, want), where `want` is what this
model of the dialect says the value is; the program counts the checks
(zv_count) and the differences (zv_bad), and keeps the numbers and values
of the first eight differences (zv_fails, zv_fgot). The model's value of
every check is also printed, one line "CHECK number want text" each, so
that a difference can be shown with the expression that made it.

--kind=assign: the value of an assignment, converted. Every form: `=`,
every `op=` (+ - * / % & | ^ << >>), `++` and `--` before and after, on
every kind of lvalue (a global scalar, an element by a constant, a
variable, a volatile, a computed, a stepped and a called index, a
volatile scalar, a member, an element of a member array, a member of an
element, an element of a 2-D array, an object through a pointer and
through a stepped pointer, a member through a pointer, an auto scalar and
an auto array's element, a static local, a parameter), of every type
(char, int, short long, long, signed and unsigned, float), with a right
operand of every type (a constant or a variable); its value is cast to
every type (or not at all) and then widened to unsigned long, stored into
a global of the cast's type, or cast to long, and the object's own value
is checked afterwards, and that a stepped index or pointer was stepped
and a called index called once.

--kind=field: every form on a bit-field (signed char, unsigned char, int
and unsigned int fields of widths 1 to 8, at every place in their byte
between neighbours whose values must stay), reached by name, through a
pointer, by every kind of index, nested, in a volatile, auto, static or
parameter structure, its value used (widened, cast, stored) or not. The
field's value has the 8-bit type of its signedness (a signed char for an
int field), promoted to int with --promote; the field keeps the low bits
of the result.

--table=PART/PARTS writes the PART-th of PARTS programs of the kind's
whole table (assign: every form x kind of lvalue x type; field: every
form x declared type x width x way of reaching the field) instead of
cases drawn; the rest of each case (start value, right operand, place in
the byte, use of the value) is drawn from the seed. --table-size prints
the number of forms in the table.

--kind=both alternates the two kinds case by case.

--kind=expr: one operator (every binary and unary one: + - * / % & | ^
<< >> == != < > <= >= && || and - ~ !) between operands of every pair of
types, each a constant (decimal, hexadecimal, with and without U and L
suffixes), a global, an auto, a static local, an array element or a
structure member; the result widened to unsigned long (a float by its
bits), or stored into a global of another type first.

The rules modelled (docs/writing-c.md, "The C these compilers take"):
int is 16 bits, short long 24, long 32, float IEEE single; constants take
the smallest type of the document's table; without --promote (the
compilers' default) no operand is promoted, and an operation is done in
the type of its wider operand, unsigned where both are as wide and either
is unsigned; with --promote (-Oi+) chars become ints first, as in standard
C. A right shift brings zeros in at the top of the promoted left operand
(of the target's own width in `>>=`). Signed arithmetic wraps. The model
stays away from what the document leaves undefined or lets differ from C:
no division by zero, no shift count past the width, no float value out of
its target's range, no negative value converted from float to an unsigned
type, no subnormal, infinite or NaN float.
"""

import argparse
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# Exact single precision and a float's bits, as the float programs have them;
# Bad marks a value the programs may not rely on (the case is drawn again).
from float_gen import Bad, r32, bits as fbits  # noqa: E402

INT_TYPES = [  # C text, bits, signed
    ("signed char", 8, True), ("unsigned char", 8, False),
    ("int", 16, True), ("unsigned int", 16, False),
    ("short long", 24, True), ("unsigned short long", 24, False),
    ("long", 32, True), ("unsigned long", 32, False)]
FLOAT = ("float", 32, None)
TYPES = INT_TYPES + [FLOAT]
INT = INT_TYPES[2]


def is_float(t):
    return t[2] is None


def wrap(v, t):
    """The integer v converted to the integer type t (modulo its width)."""
    bits, signed = t[1], t[2]
    v &= (1 << bits) - 1
    if signed and v >= 1 << (bits - 1):
        v -= 1 << bits
    return v


def convert(v, frm, to):
    """A value of type frm converted to type to, as C converts it."""
    if is_float(to):
        return r32(float(v))
    if is_float(frm):
        t = int(v)  # toward zero
        lo = -(1 << (to[1] - 1)) if to[2] else 0
        hi = (1 << (to[1] - 1)) - 1 if to[2] else (1 << to[1]) - 1
        if not lo <= t <= hi or (v < 0 and not to[2]):
            raise Bad()
        return t
    return wrap(v, to)


def u32(v, t):
    """What zv_check receives for a value of type t: an integer widened to
    unsigned long (by its own signedness), a float by its bits."""
    return fbits(v) if is_float(t) else v & 0xFFFFFFFF


def promoted(t, promote):
    return INT if promote and not is_float(t) and t[1] == 8 else t


def common(a, b, promote):
    """The type an operation on operands of types a and b is done in."""
    a, b = promoted(a, promote), promoted(b, promote)
    if is_float(a) or is_float(b):
        return FLOAT
    if a[1] != b[1]:
        return a if a[1] > b[1] else b
    return a if not a[2] else b


def constant_type(value, spelling):
    """The document's table: the type of a constant as written."""
    def first(cands):
        for t, limit in cands:
            if value <= limit:
                return t
        return INT_TYPES[7]
    if spelling == "dec":
        # Past 0x7FFFFFFF too a long (the table's "else long"), which wraps
        # round: 4261412864 is -33554432.
        return first([(INT_TYPES[0], 127), (INT_TYPES[2], 32767), (INT_TYPES[4], 8388607), (INT_TYPES[6], 0xFFFFFFFF)])
    if spelling == "hex":
        return first([(INT_TYPES[0], 0x7F), (INT_TYPES[1], 0xFF), (INT_TYPES[2], 0x7FFF), (INT_TYPES[3], 0xFFFF),
                      (INT_TYPES[4], 0x7FFFFF), (INT_TYPES[5], 0xFFFFFF), (INT_TYPES[6], 0x7FFFFFFF)])
    if spelling == "U":
        return first([(INT_TYPES[1], 255), (INT_TYPES[3], 65535), (INT_TYPES[5], 16777215)])
    if spelling == "L":
        return INT_TYPES[6]
    return INT_TYPES[7]  # UL


def constant_text(value, spelling):
    form = {"dec": "%d", "hex": "0x%X", "U": "%dU", "L": "%dL", "UL": "0x%XUL"}[spelling]
    return form % value


def float_text(v):
    return repr(float(v))


def binary(op, a, ta, b, tb, promote):
    """(value, type) of a op b in the dialect; Bad where it is left undefined."""
    if op in ("<<", ">>"):
        t = promoted(ta, promote)
        if is_float(t) or is_float(tb):
            raise Bad()
        if not 0 <= b < t[1]:
            raise Bad()
        x = wrap(a, t)
        if op == "<<":
            return wrap(x << b, t), t
        return wrap((x & ((1 << t[1]) - 1)) >> b, t), t
    if op in ("&&", "||"):
        r = (a != 0 and b != 0) if op == "&&" else (a != 0 or b != 0)
        return int(r), INT
    t = common(ta, tb, promote)
    x, y = convert(a, ta, t), convert(b, tb, t)
    if op in ("==", "!=", "<", ">", "<=", ">="):
        r = {"==": x == y, "!=": x != y, "<": x < y, ">": x > y, "<=": x <= y, ">=": x >= y}[op]
        return int(r), INT
    if is_float(t):
        if op == "+":
            return r32(x + y), t
        if op == "-":
            return r32(x - y), t
        if op == "*":
            return r32(x * y), t
        if op == "/":
            if y == 0:
                raise Bad()
            return r32(x / y), t
        raise Bad()
    if op == "+":
        return wrap(x + y, t), t
    if op == "-":
        return wrap(x - y, t), t
    if op == "*":
        return wrap(x * y, t), t
    if op in ("/", "%"):
        if y == 0:
            raise Bad()
        q = abs(x) // abs(y)
        if (x < 0) != (y < 0):
            q = -q
        return (wrap(q, t) if op == "/" else wrap(x - q * y, t)), t
    if op == "&":
        return wrap(x & y, t), t
    if op == "|":
        return wrap(x | y, t), t
    if op == "^":
        return wrap(x ^ y, t), t
    raise ValueError(op)


def unary(op, a, ta, promote):
    if op == "!":
        return int(a == 0), INT
    t = promoted(ta, promote)
    x = convert(a, ta, t)
    if op == "-":
        return (r32(-x) if is_float(t) else wrap(-x, t)), t
    if is_float(t):
        raise Bad()
    return wrap(~x, t), t  # ~


def compound(op, x, tl, y, tr, promote):
    """The new value of an object of type tl after `op=` with a right
    operand y of type tr."""
    if op == ">>":
        # In place, in the object's own width.
        if is_float(tl) or is_float(tr) or not 0 <= y < tl[1]:
            raise Bad()
        return wrap((x & ((1 << tl[1]) - 1)) >> y, tl)
    if op == "<<":
        if is_float(tl) or is_float(tr) or not 0 <= y < tl[1]:
            raise Bad()
        return wrap(x << y, tl)
    v, t = binary(op, x, tl, y, tr, promote)
    return convert(v, t, tl)


def rand_value(rng, t):
    """A value of type t, often one at an edge."""
    if is_float(t):
        kind = rng.random()
        if kind < 0.3:
            return float(rng.choice([0, 1, -1, 2, 0.5, -0.5, 100, -100, 127.5, 255.0, 32767.0, -32768.0, 1e6]))
        if kind < 0.6:
            return r32(rng.randint(-40000, 40000) / rng.choice([1, 2, 4, 8, 3]))
        return r32(rng.uniform(-1, 1) * 2.0 ** rng.randint(-10, 30))
    bits, signed = t[1], t[2]
    lo = -(1 << (bits - 1)) if signed else 0
    hi = (1 << (bits - 1)) - 1 if signed else (1 << bits) - 1
    kind = rng.random()
    if kind < 0.35:
        return wrap(rng.choice([0, 1, 2, 3, -1, -2, lo, hi, lo + 1, hi - 1, 1 << (bits - 1), (1 << (bits - 1)) - 1,
                                0x7E << (bits - 8), 0x80 << (bits - 8), 0xFE << (bits - 8)]), t)
    if kind < 0.55:
        return wrap(rng.randint(-20, 20), t)
    return rng.randint(lo, hi)


def value_text(v, t):
    """A constant expression of type t with value v (a cast of a literal)."""
    if is_float(t):
        return "((float)%s)" % float_text(v)
    if v < 0:
        return "((%s)-%dL)" % (t[0], -v) if v != -(1 << 31) else "((%s)0x80000000UL)" % t[0]
    return "((%s)0x%XUL)" % (t[0], v)


HEADER = """\
/* Generated by scripts/arith_gen.py: every check compares a value with the
 * model's. */
unsigned long zv_checksum;
unsigned char zv_done;
unsigned int zv_count, zv_bad;
unsigned int zv_fails[8];
unsigned long zv_fgot[8];
volatile unsigned char zv_one = 1, zv_two = 2, zv_zero;
unsigned char zv_i1 = 1, zv_i2 = 2, zv_i0;
unsigned char zv_j, zv_calls;

unsigned char zv_id(unsigned char i)
{
  zv_calls++;
  return i;
}

void zv_check(unsigned int n, unsigned long got, unsigned long want)
{
  zv_count++;
  if (got != want) {
    if (zv_bad < 8) {
      zv_fails[zv_bad] = n;
      zv_fgot[zv_bad] = got;
    }
    zv_bad++;
  }
}

union zv_fu { float f; unsigned long u; };
unsigned long zv_bits(float f)
{
  union zv_fu x;
  if (f == 0) return 0;
  x.f = f;
  return x.u;
}
"""


def tname(t):
    return {"signed char": "sc", "unsigned char": "uc", "int": "si", "unsigned int": "ui", "short long": "sl",
            "unsigned short long": "usl", "long": "sL", "unsigned long": "uL", "float": "f"}[t[0]]


class Program:
    def __init__(self, rng, promote):
        self.rng = rng
        self.promote = promote
        self.decls = []
        self.funcs = []
        self.checks = []  # (number, want, text)
        self.declared = set()
        self.param = None  # (type, argument) of the case being drawn

    def objects_of(self, t):
        """The globals of type t that the lvalue and operand kinds use."""
        n = tname(t)
        if n in self.declared:
            return
        self.declared.add(n)
        # A section a type: a bank holds 256 bytes, all of them together
        # more.
        self.decls.append("#pragma udata zv_%s" % n)
        self.decls.append("%s g_%s, o_%s, t_%s;" % (t[0], n, n, n))
        self.decls.append("volatile %s v_%s, w_%s;" % (t[0], n, n))
        self.decls.append("%s a_%s[3];" % (t[0], n))
        self.decls.append("%s b_%s[2][3];" % (t[0], n))
        self.decls.append("struct S_%s { unsigned char pad; %s m; %s arr[3]; } s_%s, sa_%s[2];" % (n, t[0], t[0], n, n))
        self.decls.append("#pragma udata")
        self.decls.append("struct S_%s *ps_%s = &s_%s;" % (n, n, n))
        self.decls.append("%s *p_%s = &a_%s[2];" % (t[0], n, n))
        self.decls.append("%s *q_%s;" % (t[0], n))

    def check(self, got, want, text):
        n = len(self.checks)
        self.checks.append((n, want, text))
        return "  zv_check(%d, %s, 0x%08XUL);\n" % (n, got, want)

    # -------- assignments --------
    LVALUES = ["global", "const-index", "var-index", "volatile-index", "computed-index", "stepped-index",
               "call-index", "volatile", "member", "member-array", "member-array-volatile", "element-member",
               "2d", "2d-volatile", "pointer", "pointer-step", "pointer-prestep", "pointer-member", "auto",
               "auto-array", "static", "parameter"]

    def lvalue(self, kind, t):
        """(declarations, set-up, the lvalue's text, the object's plain
        text for the check after, checks of the lvalue's side effects)."""
        n = tname(t)
        self.objects_of(t)
        decl, setup, after = "", "", None
        effects = []
        text = {
            "global": "g_%s" % n,
            "const-index": "a_%s[1]" % n,
            "var-index": "a_%s[zv_i1]" % n,
            "volatile-index": "a_%s[zv_one]" % n,
            "computed-index": "a_%s[zv_one + 0]" % n,
            "stepped-index": "a_%s[zv_j++]" % n,
            "call-index": "a_%s[zv_id(1)]" % n,
            "volatile": "v_%s" % n,
            "member": "s_%s.m" % n,
            "member-array": "s_%s.arr[zv_i2]" % n,
            "member-array-volatile": "s_%s.arr[zv_two]" % n,
            "element-member": "sa_%s[zv_one].m" % n,
            "2d": "b_%s[zv_i1][zv_i2]" % n,
            "2d-volatile": "b_%s[zv_one][zv_two]" % n,
            "pointer": "*p_%s" % n,
            "pointer-step": "*q_%s++" % n,
            "pointer-prestep": "*++q_%s" % n,
            "pointer-member": "ps_%s->arr[zv_one]" % n,
            "auto": "l",
            "auto-array": "la[zv_i1]",
            "static": "st",
            "parameter": "prm",
        }[kind]
        if kind in ("stepped-index", "call-index", "computed-index"):
            after = "a_%s[1]" % n
        if kind == "stepped-index":
            setup = "  zv_j = 1;\n"
            effects.append(("(unsigned long)zv_j", 2, "the index stepped once: %s" % text))
        elif kind == "call-index":
            setup = "  zv_calls = 0;\n"
            effects.append(("(unsigned long)zv_calls", 1, "the index's call made once: %s" % text))
        elif kind == "pointer-step":
            setup = "  q_%s = &a_%s[1];\n" % (n, n)
            after = "a_%s[1]" % n
            effects.append(("(unsigned long)(q_%s == &a_%s[2])" % (n, n), 1, "the pointer stepped once: %s" % text))
        elif kind == "pointer-prestep":
            setup = "  q_%s = &a_%s[0];\n" % (n, n)
            after = "a_%s[1]" % n
            effects.append(("(unsigned long)(q_%s == &a_%s[1])" % (n, n), 1, "the pointer stepped once: %s" % text))
        elif kind == "auto":
            decl = "  %s l;\n" % t[0]
        elif kind == "auto-array":
            decl = "  %s la[3];\n" % t[0]
        elif kind == "static":
            decl = "  static %s st;\n" % t[0]
        return decl, setup, text, after or text, effects

    def drawn(self, case):
        """A case drawn again until the model can vouch for its values."""
        while True:
            try:
                return case(self.rng)
            except Bad:
                self.param = None
                continue

    def _assign_case(self, rng, spec=None):
        if spec is None:
            spec = (rng.choice(TYPES), rng.choice(self.FORMS), rng.choice(self.LVALUES))
        tl, form, kind = spec
        if is_float(tl) and form in ("%=", "&=", "|=", "^=", "<<=", ">>="):
            raise Bad()
        x0 = rand_value(rng, tl)
        decl, setup, lv, after, effects = self.lvalue(kind, tl)
        body = decl
        if kind == "parameter":
            self.param = (tl[0], value_text(rand_value(rng, tl), tl))
        body += "  %s = %s;\n" % (after, value_text(x0, tl))
        body += setup
        if form in ("++x", "x++", "--x", "x--"):
            one = 1 if "+" in form else -1
            new = r32(x0 + one) if is_float(tl) else wrap(x0 + one, tl)
            value = new if form[0] in "+-" else x0
            expr = form.replace("x", "(%s)" % lv)
            desc = "%s (%s %s = %s)" % (expr, tl[0], kind, value_text(x0, tl))
        else:
            op = form[:-1]
            if op in ("<<", ">>"):
                tr = rng.choice(INT_TYPES)
                y = rng.randrange(0, tl[1])
            else:
                tr = rng.choice(TYPES)
                if op in ("%",) and is_float(tr):
                    raise Bad()
                if op in ("&", "|", "^") and is_float(tr):
                    raise Bad()
                y = rand_value(rng, tr)
                if op in ("/", "%") and rng.random() < 0.5 and not is_float(tr):
                    y = wrap(rng.choice([1, 2, 3, 7, -1, -3, 10, 100, 255, 256, 1000]), tr)
            if op == "":
                new = convert(y, tr, tl)
            else:
                new = compound(op, x0, tl, y, tr, self.promote)
            value = new
            if rng.random() < 0.5 or is_float(tr):
                self.objects_of(tr)
                body += "  o_%s = %s;\n" % (tname(tr), value_text(y, tr))
                rhs = "o_%s" % tname(tr)
            else:
                rhs = value_text(y, tr)
            expr = "%s %s %s" % (lv, form, rhs)
            desc = "%s (%s %s = %s, %s right %s)" % (expr, tl[0], kind, value_text(x0, tl), tr[0],
                                                        value_text(y, tr))
        # The value of the assignment, converted.
        # Every cast, and often the one that keeps the width and changes
        # the signedness, where a conversion is easiest to lose.
        if rng.random() < 0.3 and not is_float(tl):
            cast = next(t for t in INT_TYPES if t[1] == tl[1] and t[2] != tl[2])
        else:
            cast = rng.choice(TYPES + [None, None])
        consumer = rng.choice(["widen", "widen", "store", "long"])
        if cast is None:
            tv, v = tl, value
            ctext = "(%s)" % expr
        else:
            v = convert(value, tl, cast)
            tv = cast
            ctext = "(%s)(%s)" % (cast[0], expr)
        if is_float(tv):
            got = "zv_bits(%s)" % ctext
            if consumer == "store":
                self.objects_of(tv)
                body += "  t_f = %s;\n" % ctext
                got = "zv_bits(t_f)"
        elif consumer == "store":
            self.objects_of(tv)
            body += "  t_%s = %s;\n" % (tname(tv), ctext)
            got = "(unsigned long)t_%s" % tname(tv)
        elif consumer == "long":
            got = "(unsigned long)(long)%s" % ctext
        else:
            got = "(unsigned long)%s" % ctext
        if consumer != "store":
            body += self.check(got, u32(v, tv), "%s as %s: %s" % (ctext, consumer, desc))
        else:
            body += self.check(got, u32(v, tv), "%s stored: %s" % (ctext, desc))
        obj = "zv_bits(%s)" % after if is_float(tl) else "(unsigned long)%s" % after
        body += self.check(obj, u32(new, tl), "object after: %s" % desc)
        for got, want, text in effects:
            body += self.check(got, want, text)
        return body

    # -------- expressions --------
    OPERANDS = ["const", "global", "auto", "static", "element", "member", "volatile"]

    def operand(self, rng, t, v, name, decls):
        kind = rng.choice(self.OPERANDS)
        if kind == "const":
            if is_float(t):
                if v < 0:
                    raise Bad()
                return float_text(v), t, v, ""
            # A literal as written takes the type of the table.
            if v < 0:
                raise Bad()
            spelling = rng.choice(["dec", "hex", "U", "L", "UL"])
            if spelling == "L" and v > 0x7FFFFFFF:
                raise Bad()
            ct = constant_type(v, spelling)
            return constant_text(v, spelling), ct, wrap(v, ct), ""
        n = tname(t)
        self.objects_of(t)
        if kind in ("global", "volatile"):
            # The two operands are two objects, also of one type.
            g = ("g_%s" if name == "1" else "o_%s") if kind == "global" else ("v_%s" if name == "1" else "w_%s")
            g = g % n
            return g, t, v, "  %s = %s;\n" % (g, value_text(v, t))
        if kind == "element":
            return "a_%s[zv_i%s]" % (n, name), t, v, "  a_%s[zv_i%s] = %s;\n" % (n, name, value_text(v, t))
        if kind == "member":
            m = "s_%s.m" % n if name == "1" else "s_%s.arr[zv_i2]" % n
            return m, t, v, "  %s = %s;\n" % (m, value_text(v, t))
        local = ("l%s" if kind == "auto" else "st%s") % name
        decls.append("  %s%s %s;\n" % ("static " if kind == "static" else "", t[0], local))
        return local, t, v, "  %s = %s;\n" % (local, value_text(v, t))

    def _expr_case(self, rng):
        decls = []
        ops = ["+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>", "==", "!=", "<", ">", "<=", ">=", "&&", "||",
               "u-", "u~", "u!"]
        op = rng.choice(ops)
        ta = rng.choice(TYPES)
        a = rand_value(rng, ta)
        sa, ta, a, seta = self.operand(rng, ta, a, "1", decls)
        if op.startswith("u"):
            v, tv = unary(op[1], a, ta, self.promote)
            expr = "%s%s" % (op[1], sa)
            setb = ""
            desc = "%s (%s %s)" % (expr, ta[0], value_text(a, ta))
        else:
            tb = rng.choice(TYPES)
            if op in ("<<", ">>"):
                tb = rng.choice(INT_TYPES)
                b = rng.randrange(0, promoted(ta, self.promote)[1]) if not is_float(ta) else 0
                if tb[1] == 8 and tb[2] and b > 127:
                    raise Bad()
            else:
                b = rand_value(rng, tb)
                if op in ("/", "%") and rng.random() < 0.5 and not is_float(tb):
                    b = wrap(rng.choice([1, 2, 3, 7, -1, -3, 10, 100, 255, 256, 1000]), tb)
            sb, tb, b, setb = self.operand(rng, tb, b, "2", decls)
            v, tv = binary(op, a, ta, b, tb, self.promote)
            expr = "%s %s %s" % (sa, op, sb)
            desc = "%s (%s %s, %s %s)" % (expr, ta[0], value_text(a, ta), tb[0], value_text(b, tb))
        body = "".join(decls) + seta + setb
        consumer = rng.choice(["widen", "widen", "store"])
        if consumer == "store":
            to = rng.choice(TYPES)
            w = convert(v, tv, to)
            self.objects_of(to)
            body += "  t_%s = %s;\n" % (tname(to), expr)
            got = "zv_bits(t_f)" if is_float(to) else "(unsigned long)t_%s" % tname(to)
            body += self.check(got, u32(w, to), "t_%s = %s" % (tname(to), desc))
        else:
            got = "zv_bits(%s)" % expr if is_float(tv) else "(unsigned long)(%s)" % expr
            body += self.check(got, u32(v, tv), "%s widened from %s" % (desc, tv[0]))
        return body

    # -------- bit-fields --------
    # A field's declared type; its value has the 8-bit type of its
    # signedness (an int field a signed char's), promoted to int with -Oi+.
    FIELD_KINDS = [("signed char", True), ("unsigned char", False), ("int", True), ("unsigned int", False)]
    FIELD_LVALUES = ["member", "pointer", "const-index", "var-index", "volatile-index", "computed-index",
                     "stepped-index", "call-index", "pointer-step", "nested", "element-nested", "volatile",
                     "auto", "static", "parameter"]
    FORMS = ["=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>=", "++x", "x++", "--x", "x--"]

    def field_layout(self, fkind, width, below):
        """A structure of one byte: `below` bits of lo, the field, the rest
        of the byte in hi; its objects declared once a layout."""
        name = "F%d_%d_%d" % (self.FIELD_KINDS.index(fkind), width, below)
        if name not in self.declared:
            self.declared.add(name)
            above = 8 - below - width
            members = ("unsigned char lo : %d; " % below if below else "") + "%s f : %d; " % (fkind[0], width)
            members += "unsigned char hi : %d; " % above if above else ""
            self.decls.append("#pragma udata zv_%s" % name)
            self.decls.append("struct %s { %s};" % (name, members))
            self.decls.append("struct %s s%s, a%s[3], *q%s;" % (name, name, name, name))
            self.decls.append("struct N%s { unsigned char pad; struct %s in; } n%s, na%s[2];" % (name, name, name, name))
            self.decls.append("volatile struct %s v%s;" % (name, name))
            self.decls.append("#pragma udata")
            self.decls.append("struct %s *p%s = &a%s[1];" % (name, name, name))
        return name

    def field_value(self, v, fkind, width):
        """v stored into the field: its low bits, sign-extended when signed."""
        return wrap(v, ("", width, fkind[1]))

    def _field_case(self, rng, spec=None):
        if spec is None:
            spec = (rng.choice(self.FIELD_KINDS), rng.randint(1, 8), rng.choice(self.FORMS),
                    rng.choice(self.FIELD_LVALUES))
        fkind, width, form, kind = spec
        below = rng.randint(0, 8 - width)
        name = self.field_layout(fkind, width, below)
        vt = INT_TYPES[0] if fkind[1] else INT_TYPES[1]  # the field's value type
        fl = ("", width, fkind[1])
        lo = -(1 << (width - 1)) if fkind[1] else 0
        hi = (1 << (width - 1)) - 1 if fkind[1] else (1 << width) - 1
        x0 = rng.choice(sorted({lo, hi, lo + 1 if lo + 1 <= hi else lo, hi - 1 if hi - 1 >= lo else hi, 0,
                                min(1, hi), max(-1, lo), rng.randint(lo, hi)}))
        obj = {"member": "s%s", "pointer": "a%s[1]", "const-index": "a%s[1]", "var-index": "a%s[1]",
               "volatile-index": "a%s[1]", "computed-index": "a%s[1]", "stepped-index": "a%s[1]",
               "call-index": "a%s[1]", "pointer-step": "a%s[1]", "nested": "n%s.in",
               "element-nested": "na%s[1].in", "volatile": "v%s", "auto": "l", "static": "st",
               "parameter": "s%s"}[kind]
        obj = obj % name if "%s" in obj else obj
        lv = {"member": "s%s.f", "pointer": "p%s->f", "const-index": "a%s[1].f", "var-index": "a%s[zv_i1].f",
              "volatile-index": "a%s[zv_one].f", "computed-index": "a%s[zv_one + 0].f",
              "stepped-index": "a%s[zv_j++].f", "call-index": "a%s[zv_id(1)].f", "pointer-step": "(q%s++)->f",
              "nested": "n%s.in.f", "element-nested": "na%s[zv_one].in.f", "volatile": "v%s.f", "auto": "l.f",
              "static": "st.f", "parameter": "prm->f"}[kind]
        lv = lv % name if "%s" in lv else lv
        body = ""
        effects = []
        if kind == "auto":
            body += "  struct %s l;\n" % name
        elif kind == "static":
            body += "  static struct %s st;\n" % name
        elif kind == "parameter":
            self.param = ("struct %s *" % name, "&s%s" % name)
        # The neighbours hold values of their own, which the case must keep.
        nb_lo = rng.randrange(1 << below) if below else None
        nb_hi = rng.randrange(1 << (8 - below - width)) if 8 - below - width else None
        if nb_lo is not None:
            body += "  %s.lo = %d;\n" % (obj, nb_lo)
        body += "  %s.f = %d;\n" % (obj, x0)
        if nb_hi is not None:
            body += "  %s.hi = %d;\n" % (obj, nb_hi)
        if kind == "stepped-index":
            body += "  zv_j = 1;\n"
            effects.append(("(unsigned long)zv_j", 2, "the index stepped once"))
        elif kind == "call-index":
            body += "  zv_calls = 0;\n"
            effects.append(("(unsigned long)zv_calls", 1, "the index's call made once"))
        elif kind == "pointer-step":
            body += "  q%s = &a%s[1];\n" % (name, name)
            effects.append(("(unsigned long)(q%s == &a%s[2])" % (name, name), 1, "the pointer stepped once"))
        if form in ("++x", "x++", "--x", "x--"):
            new = self.field_value(x0 + (1 if "+" in form else -1), fkind, width)
            value = new if form[0] in "+-" else x0
            expr = form.replace("x", "(%s)" % lv) if kind != "pointer-step" else form.replace("x", lv)
            rdesc = ""
        else:
            op = form[:-1]
            if op in ("<<", ">>"):
                tr = rng.choice(INT_TYPES)
                y = rng.randrange(0, 8)
            else:
                tr = rng.choice(TYPES)
                if is_float(tr) and op in ("%", "&", "|", "^"):
                    tr = rng.choice(INT_TYPES)
                y = rand_value(rng, tr)
                if op in ("/", "%") and rng.random() < 0.6 and not is_float(tr):
                    y = wrap(rng.choice([1, 2, 3, 7, -1, -2, -3, 5, 255, 256, 258, 1000]), tr)
                if op == "" and is_float(tr) and not lo <= int(y) <= hi:
                    y = r32(rng.uniform(lo, hi + 0.99))
            if op == "":
                v = convert(y, tr, vt)
            else:
                v = compound(op, x0, vt, y, tr, self.promote)
            if is_float(tr) and not lo <= v <= hi:
                # A float converted to a field that cannot hold it.
                raise Bad()
            new = self.field_value(v, fkind, width)
            value = new
            if rng.random() < 0.5 or is_float(tr):
                self.objects_of(tr)
                body += "  o_%s = %s;\n" % (tname(tr), value_text(y, tr))
                rhs = rng.choice(["o_%s", "v_%s"]) % tname(tr)
                if rhs.startswith("v_"):
                    body += "  %s = %s;\n" % (rhs, value_text(y, tr))
            else:
                rhs = value_text(y, tr)
            expr = "%s %s %s" % (lv, form, rhs)
            rdesc = ", %s right %s" % (tr[0], value_text(y, tr))
        desc = "%s (%s f : %d at bit %d, %s = %d%s)" % (expr, fkind[0], width, below, kind, x0, rdesc)
        use = rng.choice(["stored", "stored", "widen", "long", "cast", "store"])
        if use == "stored":
            body += "  %s;\n" % expr
        else:
            if use == "cast":
                cast = rng.choice(TYPES)
                ctext = "(%s)(%s)" % (cast[0], expr)
                v = convert(value, vt, cast)
                got = "zv_bits(%s)" % ctext if is_float(cast) else "(unsigned long)%s" % ctext
                body += self.check(got, u32(v, cast), "%s: %s" % (ctext, desc))
            elif use == "store":
                to = rng.choice(INT_TYPES)
                self.objects_of(to)
                body += "  t_%s = %s;\n" % (tname(to), expr)
                body += self.check("(unsigned long)t_%s" % tname(to), u32(convert(value, vt, to), to),
                                   "t_%s = %s" % (tname(to), desc))
            else:
                got = "(unsigned long)(%s)" % expr if use == "widen" else "(unsigned long)(long)(%s)" % expr
                body += self.check(got, u32(value, vt), "value of %s" % desc)
        body += self.check("(unsigned long)%s.f" % obj, u32(new, vt), "field after: %s" % desc)
        if nb_lo is not None:
            body += self.check("(unsigned long)%s.lo" % obj, nb_lo, "bits below kept: %s" % desc)
        if nb_hi is not None:
            body += self.check("(unsigned long)%s.hi" % obj, nb_hi, "bits above kept: %s" % desc)
        for got, want, text in effects:
            body += self.check(got, want, "%s: %s" % (text, desc))
        return body

    def table(self, kind):
        """Every form of the kind's table, in a fixed order."""
        if kind == "field":
            return [(k, w, f, l) for k in self.FIELD_KINDS for w in range(1, 9) for f in self.FORMS
                    for l in self.FIELD_LVALUES]
        return [(t, f, l) for t in TYPES for f in self.FORMS for l in self.LVALUES
                if not (is_float(t) and f in ("%=", "&=", "|=", "^=", "<<=", ">>="))]

    def table_text(self, kind, part, parts):
        """The part-th of `parts` programs of the table (every parts-th form
        from the part-th on), the rest of each case drawn."""
        calls = []
        case = self._field_case if kind == "field" else self._assign_case
        for i, spec in enumerate(self.table(kind)[part::parts]):
            self.add_case(i, self.drawn(lambda rng: case(rng, spec)), calls)
        return self.program(calls)

    def text(self, kind, cases):
        calls = []
        for i in range(cases):
            if kind == "field":
                body = self.drawn(self._field_case)
            else:
                assign = kind == "assign" or (kind == "both" and i % 2 == 0)
                body = self.drawn(self._assign_case if assign else self._expr_case)
            self.add_case(i, body, calls)
        return self.program(calls)

    def add_case(self, i, body, calls):
        """The case's function; its call goes to calls. A case whose lvalue
        is a parameter takes the argument set up by the case (self.param)."""
        if self.param is None:
            self.funcs.append("void zv_case%d(void)\n{\n%s}\n" % (i, body))
            calls.append("  zv_case%d();\n" % i)
        else:
            self.funcs.append("void zv_case%d(%s prm)\n{\n%s}\n" % (i, self.param[0], body))
            calls.append("  zv_case%d(%s);\n" % (i, self.param[1]))
        self.param = None

    def program(self, calls):
        out = HEADER + "\n".join(self.decls) + "\n\n" + "\n".join(self.funcs)
        out += "\nvoid main(void)\n{\n"
        out += "".join(calls)
        out += "  zv_checksum = zv_count;\n  zv_done = 0x5A;\n}\n"
        return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kind", choices=["assign", "expr", "both", "field"], default="assign")
    ap.add_argument("--promote", action="store_true")
    ap.add_argument("--cases", type=int, default=60)
    ap.add_argument("--table", default="", help="PART/PARTS: a part of the kind's whole table")
    ap.add_argument("--table-size", action="store_true", help="print the size of the kind's table and stop")
    ap.add_argument("seed", type=int, nargs="?", default=0)
    ap.add_argument("out", nargs="?")
    args = ap.parse_args()
    if args.table_size:
        print(len(Program(None, False).table(args.kind)))
        return 0
    if args.out is None:
        ap.error("the output file is missing")
    rng = random.Random("%s-%d%s" % (args.kind, args.seed, "-" + args.table if args.table else ""))
    prog = Program(rng, args.promote)
    if args.table:
        part, _, parts = args.table.partition("/")
        if args.kind not in ("assign", "field") or not part.isdigit() or not parts.isdigit() or \
                int(part) >= int(parts):
            ap.error("--table=PART/PARTS, PART below PARTS, for the kinds assign and field")
        text = prog.table_text(args.kind, int(part), int(parts))
    else:
        text = prog.text(args.kind, args.cases)
    with open(args.out, "w") as f:
        f.write(text)
    for n, want, desc in prog.checks:
        print("CHECK %d %08X %s" % (n, want, desc))


if __name__ == "__main__":
    sys.exit(main())
