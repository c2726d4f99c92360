#!/usr/bin/env python3
"""Random programs of statements over volatile objects, and the check of
the reads and writes a build of one makes against those its C source
requires (scripts/volatile-diff.sh).

    volatile_gen.py SEED OUT.c          writes the program of SEED
    volatile_gen.py --names SEED        prints the symbols zv_volatile_run -y needs
    volatile_gen.py --check SEED [--promote] [--whole-reads] TRACE
                                        checks the output of zv_volatile_run

With --shapes=CLASSES (separated by commas, or "all") each of these
takes the program of SEED with the functions of ShapesProgram (switch,
used, shift, addr, mul, typecmp, allbits, context, cross) after its
others.

With --bitfields each of these takes the program of SEED with more
bit-fields (BitfieldProgram: volatile bit-field members of a structure that
is not volatile, fields of volatile autos and static locals, and statements
that name bit-fields three times in four).

The objects: volatile globals of every width (8, 16, 24 `short long`, 32
bits, signed and unsigned), volatile members of a structure that is not
volatile, a wholly volatile structure with three bit-fields sharing a byte,
a structure laid over timer 1's registers whose counter moves on its own,
volatile autos and static locals, and all of them also through pointers to
volatile (`*p`, `p[0]`, `p->m`). The statements: every assignment operator,
++ and -- before and after with the value used or not, expressions mixing
several volatile reads, casts, dead stores (a value stored then stored
over), values copied on (`n = v; w = (unsigned int)n;`), if with and
without else and with empty or equal arms, && || ! and ?:, and loops of a
fixed count or ending on a volatile test. Each function's statements come
in groups of one to three, and before each group the program writes its
number to the volatile byte zv_mark.

The check reads the simulator's log of data accesses, cuts it at the
writes of zv_mark, and for each group runs its statements as C defines
them: each read of a volatile object reads each of its bytes once, each
write writes each byte once, in the order of the source, none added or
left out (a bit-field's byte may be read before the write that keeps its
other bits). A read may leave out bytes its result does not need, as the
compilers document (a narrowing conversion, a bit test, a comparison
decided by its high bytes); --whole-reads counts that as a difference
too (a partial read). Only the order of the accesses to each byte is compared: C
leaves open the order of reads of different objects within an
expression, and of the bytes of one object. The values that decide a
branch come from the log (so a timer's are known too); the values written
are checked where they can be computed, and at the end the non-volatile
globals. Without --promote (a build without -Oi+, which computes 8-bit
operands in 8 bits) only copies, casts and tests are computed.

Prints one line per difference ("DIFF <group> <object> ...") and a
summary line "checked GROUPS groups, STATEMENTS statements, DIFFS
differences"; ends with 1 when there is a difference.
"""

import math
import random
import re
import struct
import sys

# type key: (C name, bytes, signed)
TYPES = {
    "uc": ("unsigned char", 1, False), "sc": ("signed char", 1, True),
    "ui": ("unsigned int", 2, False), "si": ("int", 2, True),
    "us": ("unsigned short long", 3, False), "ss": ("short long", 3, True),
    "ul": ("unsigned long", 4, False), "sl": ("long", 4, True),
}
# Types only the context shapes name: a float, and structures of 1, 3 and
# 5 bytes (their values are their bytes).
EXTRA_TYPES = {"fl": ("float", 4, True), "s1": ("struct ZS1", 1, False), "s3": ("struct ZS3", 3, False),
               "s5": ("struct ZS5", 5, False),
               # Pointers, which the cross shapes name as objects: into data
               # memory (2 bytes) and into program memory (far, 3 bytes).
               "pn": ("unsigned char *", 2, False), "pf": ("const far rom unsigned char *", 3, False)}
UNSIGNED_OF = {"sc": "uc", "si": "ui", "ss": "us", "sl": "ul"}
for _k in ("uc", "ui", "us", "ul"):
    UNSIGNED_OF[_k] = _k


def _type(t):
    return TYPES.get(t) or EXTRA_TYPES[t]


def nbytes(t):
    return _type(t)[1]


def is_signed(t):
    return _type(t)[2]


def cname(t):
    return _type(t)[0]


def float_bits(x):
    """The bytes of a float constant, as the check keeps a float's value."""
    return conv(struct.unpack("<I", struct.pack("<f", x))[0], "fl")


def conv(v, t):
    """v converted to type t (two's complement wrap)."""
    if v is None:
        return None
    bits = 8 * nbytes(t)
    v &= (1 << bits) - 1
    if is_signed(t) and v >= 1 << (bits - 1):
        v -= 1 << bits
    return v


def promote(t):
    return "si" if nbytes(t) < 2 else t


def common(a, b):
    """The usual arithmetic conversions (int 16 bits, short long 24)."""
    a, b = promote(a), promote(b)
    if a == b:
        return a
    if is_signed(a) == is_signed(b):
        return a if nbytes(a) > nbytes(b) else b
    u, s = (a, b) if not is_signed(a) else (b, a)
    return u if nbytes(u) >= nbytes(s) else s


class Undecidable(Exception):
    pass


def exact(e):
    """Whether e's value is the same with and without integer promotion."""
    if isinstance(e, (Const, VRead, NRead, _ValueOf)):
        return True
    if isinstance(e, Cast):
        return exact(e.e)
    if isinstance(e, Un):
        return e.op == "!" and exact(e.a)
    if isinstance(e, Bin):
        return e.exact()
    return False


# ---------------------------------------------------------------------------
# Objects

class Obj:
    """A volatile object: where its bytes lie and how the source names it."""

    def __init__(self, key, t, base, offset=0, bits=None, func=None):
        self.key = key          # its name in reports
        self.t = t
        self.base = base        # ("sym", name) | ("where", index) | ("abs", address)
        self.offset = offset
        self.bits = bits        # (position, width) of a bit-field in its byte
        self.func = func        # the function whose auto or static local it is
        self.spellings = [key]  # lvalues that name it
        self.family = key       # objects sharing bytes (the bit-fields of a byte)

    def size(self):
        return 1 if self.bits else nbytes(self.t)

    def kind(self):
        if self.bits:
            return "bit-field"
        return self.kindname

    def value_type(self):
        return self.t


class NVar:
    """A non-volatile variable, whose value the check follows."""

    def __init__(self, name, t, glob):
        self.name = name
        self.t = t
        self.glob = glob


# ---------------------------------------------------------------------------
# Expressions: c() the text, ev(I) the value (None when not computed), t
# the type.

class Const:
    def __init__(self, v, t=None):
        self.v = v
        if t is None:
            t = "si" if -32768 <= v <= 32767 else "sl"
        # `-32768` is the negation of 32768, which an int of 16 bits cannot
        # hold: the constant is a long, written as it always was.
        self.spelled = None
        if t == "si" and v == -32768:
            t, self.spelled = "sl", "(-32768)"
        self.t = t

    def c(self):
        if self.spelled:
            return self.spelled
        if self.t == "sl":
            return "%dL" % self.v if self.v >= 0 else "(%dL)" % self.v
        if self.t == "ul":
            return "%dUL" % self.v
        if self.t == "ui":
            return "%du" % self.v
        return str(self.v) if self.v >= 0 else "(%d)" % self.v

    def ev(self, I):
        return self.v

    def leaf(self):
        return True


class VRead:
    def __init__(self, obj, spelling):
        self.obj = obj
        self.sp = spelling
        self.t = obj.value_type()

    def c(self):
        return self.sp

    def ev(self, I):
        return I.read(self.obj)

    def leaf(self):
        return True


class NRead:
    def __init__(self, var):
        self.var = var
        self.t = var.t

    def c(self):
        return self.var.name

    def ev(self, I):
        return I.nv.get(self.var.name)

    def leaf(self):
        return True


class Cast:
    def __init__(self, t, e):
        self.t = t
        self.e = e

    def c(self):
        return "(%s)%s" % (cname(self.t), self.e.c())

    def ev(self, I):
        return conv(self.e.ev(I), self.t)

    def leaf(self):
        return self.e.leaf()


ARITH = ("+", "-", "*", "&", "|", "^", "<<", ">>", "/", "%")
COMPARE = ("==", "!=", "<", ">", "<=", ">=")


class Bin:
    def __init__(self, op, a, b):
        self.op, self.a, self.b = op, a, b
        if op in COMPARE or op in ("&&", "||"):
            self.t = "si"
        elif op in ("<<", ">>"):
            self.t = promote(a.t)
        else:
            self.t = common(a.t, b.t)

    def c(self):
        return "(%s %s %s)" % (self.a.c(), self.op, self.b.c())

    def leaf(self):
        return False

    def exact(self):
        """The same value with and without integer promotion: & of such
        values, and comparisons of one with a constant in its type's range
        or of two of one type."""
        if not (exact(self.a) and exact(self.b)):
            return False
        if self.op == "&":
            return True
        if self.op in COMPARE:
            if self.a.t == self.b.t:
                return True
            b = self.b
            if isinstance(b, Const):
                t = self.a.t
                bits = 8 * nbytes(t)
                lo, hi = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if is_signed(t) else (0, (1 << bits) - 1)
                return lo <= b.v <= hi
        return False

    def ev(self, I):
        if self.op in ("&&", "||"):
            x = self.a.ev(I)
            if x is None:
                raise Undecidable(self.a.c())
            if (self.op == "&&") == (x == 0):
                return 0 if self.op == "&&" else 1
            y = self.b.ev(I)
            if y is None:
                return None
            return 1 if y != 0 else 0
        if id(self) in I.flipped:
            y = self.b.ev(I)
            x = self.a.ev(I)
        else:
            x = self.a.ev(I)
            y = self.b.ev(I)
        if x is None or y is None:
            return None
        # Without integer promotion 8-bit operands are computed in 8 bits:
        # only tests of one operand against a constant in its range (and &
        # of such) mean the same either way.
        if not I.promote and not self.exact() and \
                not (nbytes(self.a.t) >= 2 and nbytes(self.b.t) >= 2 and self.op not in COMPARE):
            return None
        if self.op in COMPARE:
            ct = common(self.a.t, self.b.t)
            x, y = conv(x, ct), conv(y, ct)
            return int({"==": x == y, "!=": x != y, "<": x < y, ">": x > y, "<=": x <= y, ">=": x >= y}[self.op])
        t = self.t
        if self.op in ("<<", ">>"):
            x = conv(x, t)
            return conv(x << y, t) if self.op == "<<" else conv(x >> y, t)
        x, y = conv(x, t), conv(y, t)
        if self.op == "/":
            q = abs(x) // abs(y)
            return conv(q if (x < 0) == (y < 0) else -q, t)
        if self.op == "%":
            q = abs(x) // abs(y)
            q = q if (x < 0) == (y < 0) else -q
            return conv(x - q * y, t)
        r = {"+": x + y, "-": x - y, "*": x * y, "&": x & y, "|": x | y, "^": x ^ y}[self.op]
        return conv(r, t)


class Un:
    def __init__(self, op, a):
        self.op, self.a = op, a
        self.t = "si" if op == "!" else promote(a.t)

    def c(self):
        # "-" before "-x" is written apart: "--x" would be a decrement.
        a = self.a.c()
        sep = " " if self.op in "+-" and a[:1] in "+-" else ""
        return "%s%s%s" % (self.op, sep, a)

    def leaf(self):
        return False

    def ev(self, I):
        x = self.a.ev(I)
        if x is None:
            return None
        if self.op == "!":
            return int(x == 0)
        if not I.promote and nbytes(self.a.t) < 2:
            return None
        return conv(~x if self.op == "~" else -x, self.t)


class CondE:
    def __init__(self, c, a, b):
        self.cnd, self.a, self.b = c, a, b
        self.t = common(a.t, b.t)

    def c(self):
        return "(%s ? %s : %s)" % (self.cnd.c(), self.a.c(), self.b.c())

    def leaf(self):
        return False

    def ev(self, I):
        x = self.cnd.ev(I)
        if x is None:
            raise Undecidable(self.cnd.c())
        v = (self.a if x else self.b).ev(I)
        if not I.promote and not (self.a.leaf() and self.b.leaf() and self.a.t == self.b.t):
            return None
        return conv(v, self.t)


class IncDecE:
    """++L, --L, L++, L-- (L volatile) used for its value."""

    def __init__(self, obj, sp, op, post):
        self.obj, self.sp, self.op, self.post = obj, sp, op, post
        self.t = obj.value_type()

    def c(self):
        sp = "(%s)" % self.sp if self.sp.startswith("*") else self.sp
        return "%s%s" % (sp, self.op) if self.post else "%s%s" % (self.op, sp)

    def leaf(self):
        return False

    def ev(self, I):
        old = I.read(self.obj)
        t = self.obj.value_type()
        new = None if old is None else conv(old + (1 if self.op == "++" else -1), t)
        if self.obj.bits and new is not None:
            new &= (1 << self.obj.bits[1]) - 1
        I.write(self.obj, new)
        return old if self.post else new


# ---------------------------------------------------------------------------
# Statements: c(indent) the text, run(I).

class SAssign:
    """LHS op= RHS; LHS a volatile object or a non-volatile variable."""

    # Whether op= reads every byte of a volatile LHS (a read in part is a
    # difference even without --whole-reads).
    whole = False

    def __init__(self, target, sp, op, rhs):
        self.target, self.sp, self.op, self.rhs = target, sp, op, rhs

    def c(self, ind):
        return "%s%s %s= %s;\n" % (ind, self.sp, self.op, self.rhs.c())

    def run(self, I):
        tgt = self.target
        vol = isinstance(tgt, Obj)
        t = tgt.value_type() if vol else tgt.t
        if self.op:
            if id(self) in I.flipped:
                y = self.rhs.ev(I)
                old = I.read(tgt, self.whole) if vol else I.nv.get(tgt.name)
            else:
                old = I.read(tgt, self.whole) if vol else I.nv.get(tgt.name)
                y = self.rhs.ev(I)
            rt = common(t, self.rhs.t) if self.op not in ("<<", ">>") else promote(t)
            if old is None or y is None:
                v = None
            else:
                b = Bin(self.op, Const(0, t), Const(0, self.rhs.t))
                b.a = _ValueOf(old, t)
                b.b = _ValueOf(y, self.rhs.t)
                v = b.ev(I)
            v = conv(v, t)
        else:
            v = conv(self.rhs.ev(I), t)
            if not I.promote and not self.rhs.leaf() and nbytes(t) > 1 and nbytes(self.rhs.t) > 1:
                pass
        if vol:
            if tgt.bits and v is not None:
                v &= (1 << tgt.bits[1]) - 1
            I.write(tgt, v)
        else:
            I.nv[tgt.name] = v


class _ValueOf:
    """A computed value standing as an operand."""

    def __init__(self, v, t):
        self.v, self.t = v, t

    def ev(self, I):
        return self.v

    def leaf(self):
        return True


class CompoundE:
    """(L op= R) or (L = R) used for its value (L volatile): the value L
    has after the write, which C does not make a further read of L."""

    whole = False

    def __init__(self, obj, sp, op, rhs):
        self.obj, self.sp, self.op, self.rhs = obj, sp, op, rhs
        self.t = obj.value_type()

    def c(self):
        return "(%s %s= %s)" % (self.sp, self.op, self.rhs.c())

    def leaf(self):
        return False

    def ev(self, I):
        if not self.op:
            v = conv(self.rhs.ev(I), self.t)
            got = I.write(self.obj, v)
            return v if v is not None else got
        if id(self) in I.flipped:
            y = self.rhs.ev(I)
            old = I.read(self.obj, self.whole)
        else:
            old = I.read(self.obj, self.whole)
            y = self.rhs.ev(I)
        v = None
        if old is not None and y is not None:
            b = Bin(self.op, _ValueOf(old, self.t), _ValueOf(y, self.rhs.t))
            v = conv(b.ev(I), self.t)
        got = I.write(self.obj, v)
        return v if v is not None else got


class SIncDec:
    def __init__(self, obj, sp, op, post):
        self.e = IncDecE(obj, sp, op, post)

    def c(self, ind):
        return "%s%s;\n" % (ind, self.e.c())

    def run(self, I):
        self.e.ev(I)


class CommaE:
    """(A, B): A evaluated and its value discarded, then B."""

    def __init__(self, a, b):
        self.a, self.b = a, b
        self.t = b.t

    def c(self):
        return "(%s, %s)" % (self.a.c(), self.b.c())

    def leaf(self):
        return False

    def ev(self, I):
        self.a.ev(I)
        return self.b.ev(I)


class CallE:
    """A call of a function of the program that takes E's value as its
    argument or returns it: TEXT is the call as the source writes it,
    the value E's converted to the function's type t."""

    def __init__(self, text, e, t):
        self.text, self.e, self.t = text, e, t

    def c(self):
        return self.text

    def leaf(self):
        return False

    def ev(self, I):
        return conv(self.e.ev(I), self.t)


class SLoop:
    """A loop whose condition is TEST, ended after N rounds by a break:
    while (TEST), for (zi = 0; TEST; ) or do ... while (TEST)."""

    def __init__(self, kind, test, n):
        self.kind, self.test, self.n = kind, test, n

    def c(self, ind):
        body = "%s  if (++zi == %d)\n%s    break;\n" % (ind, self.n, ind)
        if self.kind == "while":
            return "%szi = 0;\n%swhile (%s)\n" % (ind, ind, self.test.c()) + body
        if self.kind == "for":
            return "%sfor (zi = 0; %s; )\n" % (ind, self.test.c()) + body
        return "%szi = 0;\n%sdo\n" % (ind, ind) + body + "%swhile (%s);\n" % (ind, self.test.c())

    def run(self, I):
        rounds = 0
        while True:
            if self.kind != "do":
                x = self.test.ev(I)
                if x is None:
                    raise Undecidable(self.test.c())
                if not x:
                    return
            rounds += 1
            if rounds == self.n:
                return
            if self.kind == "do":
                x = self.test.ev(I)
                if x is None:
                    raise Undecidable(self.test.c())
                if not x:
                    return


class SExpr:
    """An expression evaluated for its side effects or discarded: (void)v; v;"""

    def __init__(self, e, void):
        self.e, self.void = e, void

    def c(self, ind):
        return "%s%s%s;\n" % (ind, "(void)" if self.void else "", self.e.c())

    def run(self, I):
        self.e.ev(I)


class SIf:
    def __init__(self, test, then, els):
        self.test, self.then, self.els = test, then, els

    def c(self, ind):
        out = "%sif (%s)" % (ind, self.test.c())
        out += block(self.then, ind)
        if self.els is not None:
            out += "%selse" % ind + block(self.els, ind)
        return out

    def run(self, I):
        x = self.test.ev(I)
        if x is None:
            raise Undecidable(self.test.c())
        for s in (self.then if x else (self.els or [])):
            s.run(I)


class SFor:
    """for (zi = 0; zi < n [&& test]; zi++) body"""

    def __init__(self, n, test, body):
        self.n, self.test, self.body = n, test, body

    def c(self, ind):
        cond = "zi < %d" % self.n + (" && %s" % self.test.c() if self.test else "")
        return "%sfor (zi = 0; %s; zi++)" % (ind, cond) + block(self.body, ind)

    def run(self, I):
        for _ in range(self.n):
            if self.test is not None:
                x = self.test.ev(I)
                if x is None:
                    raise Undecidable(self.test.c())
                if not x:
                    break
            for s in self.body:
                s.run(I)


def block(stmts, ind):
    if not stmts:
        return "\n%s  ;\n" % ind
    if len(stmts) == 1:
        return "\n" + stmts[0].c(ind + "  ")
    return " {\n" + "".join(s.c(ind + "  ") for s in stmts) + "%s}\n" % ind


# ---------------------------------------------------------------------------
# The program

NV_MEMBERS = [("a", "uc", False), ("c", "uc", True), ("w", "si", True), ("t", "us", True), ("l", "sl", True)]
VS_MEMBERS = [("a", "uc"), ("b", "si"), ("d", "sc"), ("c", "ul")]
BITFIELDS = [("f1", 0, 1), ("f3", 1, 3), ("f4", 4, 4)]
TIMER_ADDRESS = 0xFCD


class Program:
    # With --used-values, one more function at the end whose statements
    # take the values of volatile assignments (UsedValues below).
    USED_VALUES = False

    def __init__(self, seed):
        self.r = random.Random(seed)
        self.seed = seed
        self.where = 0          # zv_where slots used
        self.globals = []       # volatile objects visible everywhere
        self.nvars = []         # non-volatile globals
        self.decls = []
        self.funcs = []         # (name, text lines, groups)
        self.groups = []        # (marker, func, [statements], label)
        self.objects_all = []   # every volatile object, the autos too
        self.used_helpers = set()
        self.build()

    # -- objects

    def gobj(self, key, t, base, offset=0, bits=None, kindname="global"):
        o = Obj(key, t, base, offset, bits)
        o.kindname = kindname
        return o

    def build(self):
        r = self.r
        d = self.decls
        d.append("struct NV { unsigned char a; volatile unsigned char c; volatile int w; "
                 "volatile unsigned short long t; volatile long l; };")
        d.append("struct VS { unsigned char a; int b; signed char d; unsigned long c; "
                 "unsigned char f1 : 1; unsigned char f3 : 3; unsigned char f4 : 4; };")
        d.append("struct TM { unsigned char con; volatile unsigned char lo; volatile unsigned char hi; };")
        d.append("#pragma udata access zvt1 = 0x%X" % TIMER_ADDRESS)
        d.append("near struct TM tm;")
        d.append("#pragma udata")
        d.append("volatile unsigned char zv_mark;")
        # Volatile globals: each type once, some twice.
        names = []
        for t in TYPES:
            for i in range(1 if r.random() < 0.6 else 2):
                n = "g%s%d" % (t, i)
                d.append("volatile %s %s;" % (cname(t), n))
                o = self.gobj(n, t, ("sym", n))
                self.globals.append(o)
                names.append(n)
        d.append("struct NV s;")
        off = 0
        for m, t, vol in NV_MEMBERS:
            if vol:
                o = self.gobj("s." + m, t, ("sym", "s"), off, kindname="volatile member")
                self.globals.append(o)
            off += nbytes(t)
        self.s_a = NVar("s.a", "uc", True)
        d.append("volatile struct VS vs;")
        off = 0
        for m, t in VS_MEMBERS:
            self.globals.append(self.gobj("vs." + m, t, ("sym", "vs"), off, kindname="volatile structure"))
            off += nbytes(t)
        for m, pos, w in BITFIELDS:
            o = self.gobj("vs." + m, "uc", ("sym", "vs"), off, (pos, w), kindname="bit-field")
            o.family = "vs.bits"
            self.globals.append(o)
        self.vs_size = off + 1
        for m, off in (("lo", 1), ("hi", 2)):
            o = self.gobj("tm." + m, "uc", ("abs", TIMER_ADDRESS), off, kindname="timer")
            o.timer = True
            self.globals.append(o)
        for t in TYPES:
            n = "n" + t
            d.append("%s %s;" % (cname(t), n))
            self.nvars.append(NVar(n, t, True))
        self.nvars.append(self.s_a)
        # Global pointers to volatile, aimed at one object in each function.
        self.gptrs = []
        for t in ("uc", "si", "ul"):
            n = "gp" + t
            d.append("volatile %s *%s;" % (cname(t), n))
            self.gptrs.append((n, t))
        d.append("struct NV *gps;")
        d.append("volatile struct VS *gpvs;")
        self.more_globals(d)
        self.objects_all = list(self.globals)
        for o in self.globals:
            o.spellings = [o.key]
            if o.key.startswith("s."):
                o.spellings.append("gps->" + o.key[2:])
            elif o.key.startswith("vs."):
                o.spellings.append("gpvs->" + o.key[3:])
        nfunc = r.randint(2, 3)
        self.marker = 0
        main_body = ["  tm.con = 0x01;", "  gps = &s;", "  gpvs = &vs;"]
        # The first group gives every object a value.
        init = []
        for o in self.globals:
            if getattr(o, "timer", False):
                continue
            init.append(SAssign(o, o.key, "", self.const_of(o.value_type(), o)))
        for v in self.nvars:
            init.append(SAssign(v, v.name, "", self.const_of(v.t)))
        main_body += self.emit_group("main", init, "init", "  ")
        for f in range(nfunc):
            name = "f%d" % f
            self.function(name)
            main_body.append("  %s();" % name)
        # Compound assignments with the constants that decide or keep the
        # result, their value used or not: one more function at the end,
        # from a random stream of its own, so the groups before it stay
        # those each seed always had.
        self.compound_function("f%d" % nfunc)
        main_body.append("  f%d();" % nfunc)
        if self.USED_VALUES:
            self.used_function("f%d" % (nfunc + 1))
            main_body.append("  f%d();" % (nfunc + 1))
        main_body += self.emit_group("main", [], "end", "  ")
        self.funcs.append(("main", ["void main(void)", "{"] + main_body + ["}"]))

    def const_of(self, t, obj=None):
        r = self.r
        if obj is not None and obj.bits:
            return Const(r.randrange(1 << obj.bits[1]))
        bits = 8 * nbytes(t)
        lo, hi = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if is_signed(t) else (0, (1 << bits) - 1)
        choice = r.random()
        if choice < 0.2:
            v = r.choice([lo, hi, 0, 1, -1 if is_signed(t) else 1])
        elif choice < 0.6:
            v = r.randint(max(lo, -100), min(hi, 100))
        else:
            v = r.randint(lo, hi)
        if -32768 <= v <= 32767:
            return Const(v)
        return Const(v, "sl" if v <= 0x7FFFFFFF else "ul")

    def emit_group(self, func, stmts, label, ind):
        # 1 to 255: the start-up clears zv_mark (a write of 0) before main.
        self.marker = self.marker % 255 + 1
        self.groups.append((self.marker, func, stmts, label))
        return ["%szv_mark = %d;" % (ind, self.marker)] + [s.c(ind).rstrip("\n") for s in stmts]

    def function(self, name):
        r = self.r
        lines = ["void %s(void)" % name, "{"]
        objs = list(self.globals)
        setup = []
        init = []
        # Volatile autos and static locals, registered in zv_where so that
        # the check knows where they lie.
        for i in range(r.randint(1, 4)):
            t = r.choice(list(TYPES))
            static = r.random() < 0.3
            n = "%s%d" % ("st" if static else "la", i)
            lines.append("  %svolatile %s %s;" % ("static " if static else "", cname(t), n))
            o = Obj(n, t, ("where", self.where), 0, None, name)
            o.kindname = "static local" if static else "auto"
            setup.append("  zv_where[%d] = (unsigned int)&%s;" % (self.where, n))
            self.where += 1
            objs.append(o)
            self.objects_all.append(o)
            init.append(SAssign(o, n, "", self.const_of(t)))
        self.more_locals(name, lines, setup, init, objs)
        # Non-volatile autos for dead stores and copies.
        locals_nv = []
        for t in ("uc", "ui"):
            n = "x" + t
            lines.append("  %s %s;" % (cname(t), n))
            locals_nv.append(NVar(n, t, False))
            init.append(SAssign(locals_nv[-1], n, "", self.const_of(t)))
        if getattr(self, "used_mode", False):
            # The tests beside the used values read the non-volatile
            # globals, which the functions before may have left at values
            # the check does not compute: known values (0, 1 or 2, without
            # drawing from the stream), so that each test is decided.
            init += [SAssign(v, v.name, "", Const(i % 3)) for i, v in enumerate(self.nvars) if v.glob]
        lines.append("  unsigned char zi;")
        # Pointers to volatile: autos and the globals, each aimed at an
        # object of its type.
        for i in range(r.randint(1, 3)):
            cands = [o for o in objs if not o.bits]
            o = r.choice(cands)
            n = "lp%d" % i
            lines.append("  volatile %s *%s;" % (cname(o.t), n))
            setup.append("  %s = &%s;" % (n, o.key))
            o.spellings = o.spellings + ["*" + n, n + "[0]"]
        for n, t in self.gptrs:
            cands = [o for o in objs if not o.bits and o.t == t]
            if cands:
                o = r.choice(cands)
                setup.append("  %s = &%s;" % (n, o.key))
                o.spellings = o.spellings + ["*" + n]
        lines += setup
        lines += self.emit_group(name, init, "init", "  ")
        self.objs = objs
        self.nv = self.nvars + locals_nv
        for _ in range(r.randint(12, 24)):
            stmts, label = self.group()
            lines += self.emit_group(name, stmts, label, "  ")
        lines += self.emit_group(name, [], "end", "  ")
        lines.append("}")
        # The spellings through this function's pointers end with it.
        for o in objs:
            o.spellings = [s for s in o.spellings if not (s.startswith("*lp") or s.startswith("lp") or
                                                          s.startswith("*gp") and s[3:5] in ("uc", "si", "ul"))]
        self.funcs.append((name, lines))

    # Hooks of a program with more objects (BitfieldProgram); these add none.
    def more_globals(self, d):
        pass

    def more_locals(self, func, lines, setup, init, objs):
        pass

    # -- random pieces

    def pick(self, writable=False, t=None):
        cands = [o for o in self.objs if t is None or o.t == t]
        if writable:
            cands = [o for o in cands if not getattr(o, "timer", False) or o.key == "tm.hi"]
        o = self.r.choice(cands)
        return o, self.r.choice(o.spellings)

    def leaf(self, avoid):
        r = self.r
        x = r.random()
        if x < 0.65:
            for _ in range(10):
                o, sp = self.pick()
                if o.family not in avoid:
                    return VRead(o, sp)
        if x < 0.85:
            return NRead(r.choice(self.nv))
        return self.const_of(r.choice(list(TYPES)))

    def expr(self, depth, avoid):
        r = self.r
        if depth <= 0 or r.random() < 0.3:
            e = self.leaf(avoid)
            if r.random() < 0.15:
                e = Cast(r.choice(list(TYPES)), e)
            return e
        x = r.random()
        if x < 0.7:
            op = r.choice(ARITH + COMPARE)
            a = self.expr(depth - 1, avoid)
            if op in ("<<", ">>"):
                ut = UNSIGNED_OF[promote(a.t)]
                return Bin(op, Cast(ut, a), Const(r.randrange(8 * nbytes(ut))))
            if op in ("/", "%"):
                return Bin(op, a, Const(r.randint(1, 40)))
            return Bin(op, a, self.expr(depth - 1, avoid))
        if x < 0.8:
            return Un(r.choice("~-!"), self.expr(depth - 1, avoid))
        if x < 0.9:
            return CondE(self.test(avoid), self.expr(depth - 1, avoid), self.expr(depth - 1, avoid))
        return Bin(r.choice(("&&", "||")), self.test(avoid), self.expr(depth - 1, avoid))

    def test(self, avoid, simple=False):
        """A test whose value is the same with and without integer promotion."""
        r = self.r
        for _ in range(20):
            o, sp = self.pick()
            if o.family not in avoid:
                break
        v = VRead(o, sp)
        t = o.value_type()
        x = r.random()
        if x < 0.25:
            e = v
        elif x < 0.35:
            e = Un("!", v)
        elif x < 0.6:
            w = o.bits[1] if o.bits else 8 * nbytes(t) - (1 if is_signed(t) else 0)
            e = Bin("&", v, Const(1 << r.randrange(min(w, 15))))
            if r.random() < 0.3:
                e = Bin("==", e, Const(0))
        else:
            k = self.const_of(t, o)
            e = Bin(r.choice(COMPARE), v, k)
        if not simple and r.random() < 0.15:
            e = Bin(r.choice(("&&", "||")), e, self.test(avoid, True))
        return e

    def simple_stmt(self, avoid=()):
        """One statement that writes or reads volatile objects."""
        r = self.r
        x = r.random()
        if x < 0.3:
            o, sp = self.pick(writable=True)
            return SAssign(o, sp, "", self.expr(r.randint(0, 2), {o.family}) if r.random() < 0.7
                           else self.const_of(o.value_type(), o)), "assign " + o.kind()
        if x < 0.55:
            o, sp = self.pick(writable=True)
            op = r.choice(ARITH)
            if op in ("<<", ">>"):
                if is_signed(o.t) or o.bits:
                    op = r.choice("+-&|^")
                    rhs = self.expr(1, set())
                else:
                    rhs = Const(r.randrange(1, 3) if r.random() < 0.6 else r.randrange(8 * nbytes(o.t)))
            elif op in ("/", "%"):
                rhs = Const(r.randint(1, 12))
            else:
                rhs = self.expr(r.randint(0, 1), set())
            return SAssign(o, sp, op, rhs), "compound %s= %s" % (op, o.kind())
        if x < 0.75:
            o, sp = self.pick(writable=True)
            op, post = r.choice(("++", "--")), r.random() < 0.5
            if r.random() < 0.5:
                return SIncDec(o, sp, op, post), "%s%s unused %s" % ("x" if post else "", op, o.kind())
            v = r.choice(self.nv)
            return SAssign(v, v.name, "", IncDecE(o, sp, op, post)), \
                "%s%s used %s" % ("x" if post else "", op, o.kind())
        if x < 0.97:
            v = r.choice(self.nv)
            e = self.expr(r.randint(0, 3), set())
            return SAssign(v, v.name, "", e), "read into non-volatile"
        o, sp = self.pick()
        void = r.random() < 0.5
        return SExpr(VRead(o, sp), void), "(void) read" if void else "discarded read"

    # Operands of the compound assignments: constants that decide the
    # result or leave it as it is, and some that do not. A multiply or
    # divide by a power of two is a shift, which other groups make.
    COMPOUND_OPERANDS = {
        "&": (0, -1, 4, 1000), "|": (0, -1, 1000), "^": (0, -1), "+": (0, 1, 1000), "-": (0, -1, 3),
        "*": (0, 1, -1, 3, 1000), "/": (1, -1, 3, 1000), "%": (1, -1, 4, 1000),
    }

    def compound_function(self, name):
        saved = self.r
        self.r = random.Random(self.seed * 7919 + 53)
        self.compound_mode = True
        try:
            self.function(name)
        finally:
            self.compound_mode = False
            self.r = saved

    def compound_group(self):
        r = self.r
        cands = [o for o in self.objs if not o.bits and not getattr(o, "timer", False)]
        o = r.choice(cands)
        sp = r.choice(o.spellings)
        op = r.choice(sorted(self.COMPOUND_OPERANDS))
        if op not in "/%" and r.random() < 0.2:
            rhs = NRead(r.choice(self.nv))
        else:
            rhs = Const(r.choice(self.COMPOUND_OPERANDS[op]))
        if r.random() < 0.35:
            v = r.choice(self.nv)
            return [SAssign(v, v.name, "", CompoundE(o, sp, op, rhs))], "compound %s= used %s" % (op, o.kind())
        return [SAssign(o, sp, op, rhs)], "compound %s= %s" % (op, o.kind())

    # The values of volatile assignments taken by the operators and
    # statements that test or pass on a value: && and || (either side),
    # ?: (test and arm), !, a comma, a function's argument and its return
    # value, and the conditions of if, while, for and do. Every assignment
    # operator and ++/-- before and after, on every kind of object but
    # timers and bit-fields. A function of its own after the compound
    # one, from a random stream of its own.
    USED_OPERATORS = ("", "+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>", "++", "--", "x++", "x--")
    USED_CONTEXTS = ("assign", "&& left", "&& right", "|| left", "|| right", "?: test", "?: arm", "!", "comma",
                     "argument", "return", "if", "while", "for", "do")

    def used_function(self, name):
        saved = self.r
        self.r = random.Random(self.seed * 7919 + 58)
        self.used_mode = True
        self.used_calls = 0
        try:
            self.function(name)
        finally:
            self.used_mode = False
            self.r = saved

    def used_value(self, o, sp, global_only=False):
        """A volatile assignment of o (spelled sp) whose value is used, and
        its operator. global_only: its right side names no auto."""
        r = self.r
        op = r.choice(self.USED_OPERATORS)
        if op in ("<<", ">>") and is_signed(o.t):
            op = r.choice(("+", "-", "|"))
        if op in ("++", "--"):
            return IncDecE(o, sp, op, False), op
        if op in ("x++", "x--"):
            return IncDecE(o, sp, op[1:], True), op
        nvs = [v for v in self.nv if v.glob] if global_only else self.nv
        x = r.random()
        if op in ("/", "%"):
            rhs = Const(r.choice((1, -1, 3, 7, 10, 1000)))
        elif op in ("<<", ">>"):
            rhs = Const(r.randrange(8 * nbytes(o.t)))
        elif x < 0.5:
            rhs = self.const_of(o.t)
        elif x < 0.8 or op:
            rhs = NRead(r.choice(nvs))
        else:
            others = [p for p in self.objs if p.family != o.family and not p.bits and
                      (not global_only or p.func is None)]
            p = r.choice(others)
            rhs = VRead(p, p.key)
        return CompoundE(o, sp, op, rhs), op + "="

    def other_operand(self, o):
        """The other operand of && or || or the test of ?: beside a used
        value of o: a test of another object or a non-volatile value."""
        if self.r.random() < 0.5:
            return self.test({o.family}, True)
        return NRead(self.r.choice(self.nv))

    def used_group(self):
        r = self.r
        cands = [o for o in self.objs if not o.bits and not getattr(o, "timer", False)]
        o = r.choice(cands)
        sp = r.choice(o.spellings)
        ctx = r.choice(self.USED_CONTEXTS)
        n = r.choice(self.nv)
        if ctx == "return":
            # The called function assigns through a pointer to o and
            # returns the value: T zr_k(volatile T *p) { return (*p op= k); }
            e, op = self.used_value(o, "*p", True)
            t = o.t if r.random() < 0.7 else r.choice(list(TYPES))
            f = "zr_%d" % self.used_calls
            self.used_calls += 1
            self.funcs.append((f, ["%s %s(volatile %s *p)" % (cname(t), f, cname(o.t)), "{",
                                   "  return %s;" % e.c(), "}"]))
            stmt = SAssign(n, n.name, "", CallE("%s(&%s)" % (f, o.key), e, t))
            return [stmt], "used %s in return %s" % (op, o.kind())
        e, op = self.used_value(o, sp)
        label = "used %s in %s %s" % (op, ctx, o.kind())
        if ctx == "assign":
            value = e
        elif ctx.startswith("&&") or ctx.startswith("||"):
            other = self.other_operand(o)
            value = Bin(ctx[:2], e, other) if ctx.endswith("left") else Bin(ctx[:2], other, e)
        elif ctx == "?: test":
            value = CondE(e, self.const_of(n.t), self.const_of(n.t))
        elif ctx == "?: arm":
            k = self.const_of(o.t)
            test = self.other_operand(o)
            value = CondE(test, e, k) if r.random() < 0.5 else CondE(test, k, e)
        elif ctx == "!":
            value = Un("!", e)
        elif ctx == "comma":
            cands2 = [p for p in cands if p.family != o.family]
            p = r.choice(cands2)
            value = CommaE(self.used_value(p, r.choice(p.spellings))[0], e)
        elif ctx == "argument":
            f = "zv_arg_%s" % o.t
            if f not in self.used_helpers:
                self.used_helpers.add(f)
                self.funcs.append((f, ["%s %s(%s x)" % (cname(o.t), f, cname(o.t)), "{", "  return x;", "}"]))
            value = CallE("%s(%s)" % (f, e.c()), e, o.t)
        else:
            if ctx == "if":
                test = e if r.random() < 0.7 else Bin(r.choice(("&&", "||")), e, self.other_operand(o))
                k1 = self.const_of(n.t)
                return [SIf(test, [SAssign(n, n.name, "", k1)],
                            [SAssign(n, n.name, "", self.const_of(n.t))] if r.random() < 0.6 else None)], label
            return [SLoop(ctx, e, r.randint(2 if ctx == "do" else 1, 3))], label
        return [SAssign(n, n.name, "", value)], label

    def group(self):
        """A group of statements and its label."""
        if getattr(self, "used_mode", False):
            return self.used_group()
        if getattr(self, "compound_mode", False):
            return self.compound_group()
        r = self.r
        x = r.random()
        if x < 0.45:
            s, label = self.simple_stmt()
            return [s], label
        if x < 0.55:
            # Dead store: a value from volatile reads stored over.
            v = r.choice(self.nv)
            a = SAssign(v, v.name, "", self.expr(r.randint(0, 2), set()))
            b = SAssign(v, v.name, "", self.const_of(v.t))
            return [a, b], "dead store"
        if x < 0.63:
            # A value copied on.
            o, sp = self.pick()
            v = r.choice(self.nv)
            w = r.choice(self.nv)
            out = []
            if r.random() < 0.4 and o.key != "tm.lo":
                o2 = o if not getattr(o, "timer", False) else o
                out.append(SAssign(o2, sp, "", self.const_of(o.value_type(), o)))
            out.append(SAssign(v, v.name, "", VRead(o, sp)))
            if w is not v:
                out.append(SAssign(w, w.name, "", Cast(w.t, NRead(v))))
            return out, "copy on " + o.kind()
        if x < 0.85:
            test = self.test(set())
            y = r.random()
            if y < 0.2:
                return [SIf(test, [], None)], "if unused test"
            if y < 0.45:
                v = r.choice(self.nv)
                k1 = self.const_of(v.t)
                k2 = k1 if r.random() < 0.4 else self.const_of(v.t)
                out = [SIf(test, [SAssign(v, v.name, "", k1)],
                           [SAssign(v, v.name, "", k2)] if r.random() < 0.8 else None)]
                if r.random() < 0.5:
                    out.append(SAssign(v, v.name, "", self.const_of(v.t)))
                    return out, "if dead arms"
                return out, "if non-volatile arms"
            then = [self.simple_stmt()[0] for _ in range(r.randint(1, 2))]
            els = [self.simple_stmt()[0]] if r.random() < 0.5 else None
            return [SIf(test, then, els)], "if volatile arms"
        if x < 0.93:
            body = [self.simple_stmt()[0] for _ in range(r.randint(1, 2))]
            test = self.test(set()) if r.random() < 0.5 else None
            return [SFor(r.randint(1, 4), test, body)], "loop" + (" on a volatile test" if test else "")
        stmts = [self.simple_stmt()[0] for _ in range(r.randint(2, 3))]
        return stmts, "several statements"

    def text(self):
        out = ["/* volatile_gen.py %d */" % self.seed]
        out += self.decls
        out.append("volatile unsigned int zv_where[%d];" % max(self.where, 1))
        out.append("")
        for name, lines in self.funcs:
            # Each function's static data in a section of its own (with
            # -scs its autos, its parameters and the locals the compiler
            # makes for it too, which join the data section in effect where
            # the function is): the module's default section holds the
            # globals, and one section must fit in a bank.
            if not lines[0].startswith("#pragma udata"):
                lines = ["#pragma udata zvf_" + name] + lines + ["#pragma udata"]
            out += lines
            out.append("")
        return "\n".join(out)

    def names(self):
        syms = ["zv_mark", "zv_where", "s", "vs"] + [o.base[1] for o in self.globals if o.base[0] == "sym"]
        syms += [v.name for v in self.nvars if v.glob and "." not in v.name]
        seen = []
        for n in syms:
            if n not in seen:
                seen.append(n)
        return seen


# ---------------------------------------------------------------------------
# Programs of bit-fields (--bitfields)

NB_FIELDS = [("f1", 0, 1), ("f3", 1, 3), ("f4", 4, 4)]


class BitfieldProgram(Program):
    """The program of SEED with more bit-fields, and statements that name
    them more often: besides the wholly volatile structure's fields, the
    volatile bit-field members of a structure that is not volatile (also
    through a pointer to it), and the fields of a volatile auto structure
    and of a volatile static local one in each function. Three of four
    objects that a statement picks are bit-fields."""

    def more_globals(self, d):
        d.append("struct NB { unsigned char a; volatile unsigned char f1 : 1; volatile unsigned char f3 : 3; "
                 "volatile unsigned char f4 : 4; unsigned char z; };")
        d.append("struct NB nb;")
        d.append("struct NB *gpnb;")
        for m, pos, w in NB_FIELDS:
            o = self.gobj("nb." + m, "uc", ("sym", "nb"), 1, (pos, w), kindname="bit-field")
            o.family = "nb.bits"
            self.globals.append(o)

    def more_locals(self, func, lines, setup, init, objs):
        # The fields' byte follows a, b, d and c: offset 8.
        for static, n in ((False, "lb"), (True, "sb")):
            lines.append("  %svolatile struct VS %s;" % ("static " if static else "", n))
            setup.append("  zv_where[%d] = (unsigned int)&%s;" % (self.where, n))
            for m, pos, w in BITFIELDS:
                o = Obj(n + "." + m, "uc", ("where", self.where), 8, (pos, w), func)
                o.kindname = "bit-field"
                o.family = n + ".bits"
                objs.append(o)
                self.objects_all.append(o)
                init.append(SAssign(o, o.key, "", self.const_of("uc", o)))
            self.where += 1
        setup.append("  gpnb = &nb;")
        for o in objs:
            if o.key.startswith("nb.") and "gpnb->" + o.key[3:] not in o.spellings:
                o.spellings = o.spellings + ["gpnb->" + o.key[3:]]

    def pick(self, writable=False, t=None):
        if t is None and self.r.random() < 0.75:
            cands = [o for o in self.objs if o.bits]
            o = self.r.choice(cands)
            return o, self.r.choice(o.spellings)
        return Program.pick(self, writable, t)


# ---------------------------------------------------------------------------
# Programs of shapes (--shapes=CLASSES)

# A structure whose members lie at every offset a member of each width can
# take after one of each smaller width: 0, 1, 2, 4, 5, 9, 12, 14, 18.
VW_MEMBERS = [("a", "uc"), ("b", "sc"), ("c", "ui"), ("d", "uc"), ("e", "ul"), ("f", "us"), ("g", "si"),
              ("h", "sl"), ("i", "ss")]
VW_SIZE = sum(nbytes(t) for _, t in VW_MEMBERS)
SHAPE_CLASSES = ("switch", "used", "shift", "addr", "mul", "typecmp", "allbits", "context", "cross")


class LV:
    """How a statement names a volatile object: its text, the volatile
    objects read to find its address (a volatile index or pointer, a call
    that reads zv_tick), and the statements without volatile accesses that
    must come first in the group (an index or pointer that the lvalue
    steps)."""

    def __init__(self, obj, text, kind, pre=(), setup=()):
        self.obj, self.text, self.kind, self.pre, self.setup = obj, text, kind, list(pre), list(setup)

    def address(self, I):
        for p in self.pre:
            I.read(p)


def _addressed(base, method, whole):
    """base's class of the nodes that name their object by an LV: METHOD
    first reads what finds the address, once; WHOLE: op= reads every byte."""

    def init(self, lv, *rest):
        base.__init__(self, lv.obj, lv.text, *rest)
        self.lv = lv

    def step(self, I):
        self.lv.address(I)
        return getattr(base, method)(self, I)
    return type("Pre" + base.__name__, (base,), {"__init__": init, method: step, "whole": whole})


PreRead = _addressed(VRead, "ev", False)
PreCompoundE = _addressed(CompoundE, "ev", True)      # (L op= R) used for its value
PreIncDecE = _addressed(IncDecE, "ev", False)
PreSAssign = _addressed(SAssign, "run", True)


class Text:
    """An operand whose value the check does not follow (an address)."""

    def __init__(self, text, t="ui"):
        self.text, self.t = text, t

    def c(self):
        return self.text

    def ev(self, I):
        return None

    def leaf(self):
        return True


class SText:
    """A statement that makes no access of a volatile object (taking an
    address, a call that only stores one)."""

    def __init__(self, text):
        self.text = text

    def c(self, ind):
        return "%s%s\n" % (ind, self.text)

    def run(self, I):
        pass


class SSwitch:
    """switch (L) { case K: ...; break; ... default: ...; }: L read once."""

    def __init__(self, value, cases, default):
        self.value, self.cases, self.default = value, cases, default

    def c(self, ind):
        out = "%sswitch (%s) {\n" % (ind, self.value.c())
        for k, stmts in self.cases:
            out += "%scase %s:\n" % (ind, k.c()) + "".join(s.c(ind + "  ") for s in stmts) + "%s  break;\n" % ind
        out += "%sdefault:\n" % ind + "".join(s.c(ind + "  ") for s in self.default) + "%s  break;\n" % ind
        return out + "%s}\n" % ind

    def run(self, I):
        x = self.value.ev(I)
        if x is None:
            raise Undecidable(self.value.c())
        for k, stmts in self.cases:
            if k.v == x:
                break
        else:
            stmts = self.default
        for s in stmts:
            s.run(I)

    def parts(self):
        return [self.value] + [s for _, ss in self.cases for s in ss] + self.default


def typed_const(v, t):
    """v as a constant of t's range, spelled so that C gives it a type that
    holds it (unsigned constants with U, the least long with a subtraction)."""
    if is_signed(t) and v == -(1 << 31):
        c = Const(v, "sl")
        c.spelled = "(-2147483647L - 1)"
        return c
    if not is_signed(t) and v > 32767:
        return Const(v, "ul" if v > 0xFFFF else "ui")
    if -32768 < v <= 32767:
        return Const(v)
    return Const(v, "sl" if v <= 0x7FFFFFFF else "ul")


def type_range(t):
    bits = 8 * nbytes(t)
    return (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if is_signed(t) else (0, (1 << bits) - 1)


# Nodes of the context shapes: an expression form on one volatile object
# (its lvalue an LV), whose value the check takes from the log where it
# does not compute it (a float's or structure's, an operator's result).

class XConst:
    def __init__(self, text, v, t):
        self.text, self.v, self.t = text, v, t

    def c(self):
        return self.text

    def ev(self, I):
        return self.v

    def leaf(self):
        return True


class XRead:
    """The object read: each byte once."""

    def __init__(self, lv):
        self.lv, self.t = lv, lv.obj.t

    def c(self):
        return self.lv.text

    def ev(self, I):
        self.lv.address(I)
        return I.read(self.lv.obj)

    def leaf(self):
        return True


class XAssign:
    """(L = R), R a constant or a read of an object of L's type: R read
    once, L written once, never read; the value is the value written."""

    def __init__(self, lv, rhs):
        self.lv, self.rhs, self.t = lv, rhs, lv.obj.t

    def c(self):
        return "(%s = %s)" % (self.lv.text, self.rhs.c())

    def ev(self, I):
        v = self.rhs.ev(I)
        self.lv.address(I)
        o = self.lv.obj
        if v is not None and o.bits:
            v &= (1 << o.bits[1]) - 1
        got = I.write(o, v)
        return v if v is not None else got


class XCompound:
    """(L op= K), ++L, --L, L++, L--: each byte read once, then written
    once; the value is the value written (the old value after)."""

    def __init__(self, lv, op, k=None, post=False):
        self.lv, self.op, self.k, self.post, self.t = lv, op, k, post, lv.obj.t

    def c(self):
        if self.k is None:
            return "(%s)%s" % (self.lv.text, self.op) if self.post else "%s(%s)" % (self.op, self.lv.text)
        return "(%s %s= %s)" % (self.lv.text, self.op, self.k.c())

    def ev(self, I):
        self.lv.address(I)
        old = I.read(self.lv.obj, not self.lv.obj.bits)
        got = I.write(self.lv.obj, None)
        return old if self.post else got


class XOp:
    """E op K, op E, E && K, K || E ...: E evaluated once; the result is not
    followed."""

    def __init__(self, text, e, t):
        self.text, self.e, self.t = text, e, t

    def c(self):
        return self.text.replace("E", self.e.c())

    def ev(self, I):
        self.e.ev(I)
        return None


class XComma:
    def __init__(self, a, b):
        self.a, self.b, self.t = a, b, b.t

    def c(self):
        return "(%s, %s)" % (self.a.c(), self.b.c())

    def ev(self, I):
        self.a.ev(I)
        return self.b.ev(I)


class XStmt:
    """A statement of TEXT, E its expression, which runs E once and, with
    SINK, writes its value into the volatile object SINK."""

    def __init__(self, text, e, sink=None):
        self.text, self.e, self.sink = text, e, sink

    def c(self, ind):
        return "%s%s\n" % (ind, self.text.replace("@", self.e.c()))

    def run(self, I):
        v = self.e.ev(I)
        if self.sink is not None:
            I.write(self.sink, v)


# The operators of the forms, by type: text with E the object's expression
# and K the right operand, one of the operator's X_OPERANDS.
X_INT_OPS = ["E + K", "E - K", "E * K", "E / K", "E % K", "E & K", "E | K", "E ^ K", "E << K", "E >> K",
             "E == 3", "E != 3", "E < 3", "E > 3", "E <= 3", "E >= 3", "E && zk1", "zk0 || E", "-E", "~E", "!E"]
X_FLOAT_OPS = ["E + K", "E - K", "E * K", "E / K", "E == 1.5f", "E != 1.5f", "E < 1.5f", "E > 1.5f",
               "E <= 1.5f", "E >= 1.5f", "E && zk1", "zk0 || E", "-E", "!E"]
X_INT_COMPOUND = ["+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>"]
X_FLOAT_COMPOUND = ["+", "-", "*", "/"]
# The right operands of each operator of the forms and of op=: an ordinary
# one first, then those that leave the left operand's value (+ 0, * 1,
# & all ones, << 0 ...), those that decide the result alone (* 0, & 0,
# | all ones, % 1) and minus one; ONES stands for every bit of the
# object's type (of a bit-field, of its width) set. The compilers fold
# such operations on ordinary objects; a volatile object is still read
# (and, by op=, written).
X_INT_OPERANDS = {"+": ("3", "0", "ONES"), "-": ("3", "0"), "*": ("3", "1", "0", "-1"), "/": ("3", "1", "-1"),
                  "%": ("3", "1", "-1"), "&": ("0x5A", "ONES", "0"), "|": ("0x21", "0", "ONES"),
                  "^": ("0x1C", "0", "ONES"), "<<": ("2", "0"), ">>": ("1", "0")}
X_FLOAT_OPERANDS = {"+": ("1.5f", "0.0f"), "-": ("1.5f", "0.0f"), "*": ("2.0f", "1.0f", "0.0f", "-1.0f"),
                    "/": ("2.0f", "1.0f", "-1.0f")}
# Special-function registers a program may read (the table pointer, the
# program counter's bytes, the return-stack pointer): the code generator
# uses them for its own work too, and a read the program makes is kept all
# the same. Read only: a write would jump or move the stack. The table
# pointer is named whole or by its bytes, one way a program; every byte of
# it is logged. Not the table latch: the code the compilers make keeps
# values there between its own instructions, which the check would take
# for the program's accesses (e2e_volatile_rmw_forms_tests reads it).
X_REGISTERS = [("PCL", "uc"), ("PCLATH", "uc"), ("PCLATU", "uc"), ("STKPTR", "uc")]
X_TABLE_POINTER = [("TBLPTR", "us")]
X_TABLE_POINTER_BYTES = [("TBLPTRL", "uc"), ("TBLPTRH", "uc"), ("TBLPTRU", "uc")]
# The contexts of an expression: text with @ the expression; "sink" when
# the statement stores its value into the type's volatile sink.
X_CONTEXTS = ["statement", "void", "comma left", "comma right", "comma both", "comma used", "if", "while",
              "argument", "return", "initialiser", "arm", "other arm", "operand", "assigned", "chained", "for step"]


X_TYPES = ("fl", "s1", "s3", "s5")
# The kinds of object a function other than the group's reaches.
X_GLOBAL_KINDS = ("global", "volatile member", "constant index", "variable index", "volatile index",
                  "global bit-field", "volatile bit-field", "volatile bit-field through a pointer",
                  "special register", "near", "union member", "enumeration")
# Bit-fields of every width at every offset in their byte.
X_FIELDS = [(w, o) for w in range(1, 9) for o in range(0, 9 - w)]
# The context functions' volatile parameters, and the values main passes.
X_PARAMETER_OBJECTS = [("zpf", "fl"), ("zpi", "si")]
X_PARAMETERS = "volatile float zpf, volatile int zpi"
X_ARGUMENTS = "1.25f, 77"


# The cross shapes cross every context (X_CROSS_CONTEXTS) with every form
# (X_CROSS_FORMS: a read, = of a constant, of another object and of the
# object itself, each op=, ++ and -- before and after), in turn
# over the seeds, on an object of every kind and width chosen at random:
# integers of each width (globals, static locals, autos, parameters,
# members, elements, through pointers, near objects, union members, an
# enumeration), bit-fields of every width, pointers (into data memory and
# far into program memory) and floats (the context shapes take the
# structures).
X_CROSS_FORMS = ["read", "=", "= from", "= self"] + [op + "=" for op in X_INT_COMPOUND] + ["++x", "--x", "x++", "x--"]
# The contexts only the cross shapes take: a switch's control, a do-while
# condition, chains of && and ||, an index and a pointer offset (into a
# table in data memory and one in program memory), sizeof (no access at
# all) and a comparison.
X_CROSS_ONLY_CONTEXTS = ["switch", "do while", "and chain", "or chain", "index", "rom index", "pointer offset",
                         "sizeof", "compare"]
X_CROSS_CONTEXTS = X_CONTEXTS + X_CROSS_ONLY_CONTEXTS
# The conditions among them, @ the expression: each evaluates it once.
X_CROSS_CONDITIONS = {"do while": "zc = 0; do zc++; while ((@) && zc == 0);", "and chain": "zc = zk1 && (@) && zk1;",
                      "or chain": "zc = zk0 || (@) || zk0;"}
# The contexts that take no structure.
X_SCALAR_CONTEXTS = ("if", "while", "operand", "switch", "do while", "and chain", "or chain", "index", "rom index",
                     "pointer offset", "compare")
X_POINTER_TYPES = ("pn", "pf")
# The tables the pointers point into, by the pointer's type: each pointer is
# set to the middle of its table before the form that names it, so that it
# stays in the table.
X_POINTER_TABLES = {"pn": "ztab", "pf": "zftab"}
# The cross functions' parameters: those of the context functions and
# volatile parameters of other widths and a volatile pointer.
X_CROSS_PARAMETER_OBJECTS = [("zpc", "uc"), ("zpl", "sl"), ("zpu", "us"), ("zpp", "pn")]
X_CROSS_PARAMETERS = X_PARAMETERS + (", volatile unsigned char zpc, volatile long zpl, "
                                     "volatile unsigned short long zpu, unsigned char * volatile zpp")
X_CROSS_ARGUMENTS = X_ARGUMENTS + ", 9, 100000L, 7, ztab + 4"
# Functions of few groups each: the locals the compilers make for the
# values handed on take room in the frame, which has a limit.
CROSS_PARTS, CROSS_GROUPS = 8, 6


class XUnevaluated(XStmt):
    """A statement whose expression is not evaluated (sizeof): no access."""

    def run(self, I):
        pass


class XSame:
    """An expression evaluated elsewhere (in a function that returns it)
    at this point of the group."""

    def __init__(self, e):
        self.e, self.t = e, e.t

    def c(self):
        return self.e.c()

    def ev(self, I):
        return self.e.ev(I)


class ShapesProgram:
    """A mixin adding, for each class of SHAPES, a function of its own
    (each from a random stream of its own, after the others, so the groups
    before stay those each seed always had):

    switch    switch on objects of every width and kind
    used      the value of every op= (and =, ++, --) taken, its lvalue
              found through a volatile index, a volatile pointer, an index
              or pointer stepped (i++, p++) or a call
    shift     shifts, multiplications, divisions and remainders by powers
              of two (8, 16 and 24 bits among them) of every width
    addr      & of every member of a volatile structure, reached directly,
              by a constant and a variable index, through a pointer, a
              pointer parameter, and in the frame: no access at all
    mul       multiplications by 8-bit constants through pointers and indexes
    typecmp   comparisons that the type decides (>= 0U, <= 0xFF of an
              unsigned char ...): the object is read all the same
    allbits   every op= with a constant of all bits set or clear, on autos
              at every offset of the frame
    context   every form of expression on an object of every type (floats,
              structures, bit-fields) and kind, in every context
    cross     every context (a switch's control, sizeof, && and || chains,
              indexes and pointer offsets among them) crossed with every
              form (a read, =, each op=, ++, --), in turn over the seeds, on
              objects of every kind and width, pointers among them

    The kinds of object: a global, a member of a volatile structure (and of
    an element of an array of them), a static local, an auto, a member of a
    volatile auto structure, through a pointer to volatile (and to a
    structure), array elements by a constant and a variable index, global
    and auto."""

    SHAPES = ()
    SHAPE_PARTS = 3

    def more_globals(self, d):
        super().more_globals(d)
        self.shape_objs = []
        if not self.SHAPES:
            return
        d.append("struct VW { %s };" % " ".join("%s %s;" % (cname(t), m) for m, t in VW_MEMBERS))
        # Sections of their own: one section of data fits in a bank.
        d.append("#pragma udata zvshape1")
        d.append("volatile struct VW vw, vwa[2];")
        d.append("volatile unsigned char zvix, zv_tick;")
        d.append("unsigned char zk1, zk2;")
        self.vw = self.struct_members("vw", ("sym", "vw"), None)
        self.vwa = [self.struct_members("vwa[%d]" % i, ("sym", "vwa"), None, i * VW_SIZE) for i in range(2)]
        self.zvix = self.shape_obj("zvix", "uc", ("sym", "zvix"))
        self.zv_tick = self.shape_obj("zv_tick", "uc", ("sym", "zv_tick"))
        self.zga, self.zvp = {}, {}
        d.append("#pragma udata zvshape2")
        for t in TYPES:
            d.append("volatile %s zga_%s[3];" % (cname(t), t))
            self.zga[t] = [self.shape_obj("zga_%s[%d]" % (t, i), t, ("sym", "zga_" + t), i * nbytes(t))
                           for i in range(3)]
            # A volatile pointer (two bytes) to volatile.
            d.append("volatile %s * volatile zvp_%s;" % (cname(t), t))
            self.zvp[t] = self.shape_obj("zvp_" + t, "ui", ("sym", "zvp_" + t))
            d.append("volatile %s *zgp_%s;" % (cname(t), t))
        d.append("#pragma udata")
        if "context" in self.SHAPES or "cross" in self.SHAPES:
            self.context_globals(d)
        if "cross" in self.SHAPES:
            self.cross_globals(d)
        d.append("unsigned char zv_at2(void);")
        for m, t in VW_MEMBERS:
            d.append("void zv_am_%s(volatile struct VW *q);" % m)

    def shape_obj(self, key, t, base, offset=0, func=None, kindname="global"):
        o = Obj(key, t, base, offset, None, func)
        o.kindname = kindname
        self.shape_objs.append(o)
        return o

    def struct_members(self, name, base, func, at=0):
        out = {}
        off = at
        for m, t in VW_MEMBERS:
            out[m] = self.shape_obj("%s.%s" % (name, m), t, base, off, func, "volatile member")
            off += nbytes(t)
        return out

    def names(self):
        out = super().names()
        if self.SHAPES:
            for o in self.shape_objs:
                if o.base[0] == "sym" and o.base[1] not in out:
                    out.append(o.base[1])
        if "context" in self.SHAPES:
            # The runner logs the registers it is given by name: each byte
            # of the table pointer.
            out += [n for n, _ in X_TABLE_POINTER_BYTES if n not in out]
        return out

    def build(self):
        Program.build(self)
        if not self.SHAPES:
            return
        main_name, main_lines = self.funcs.pop()
        # main's last group runs after the functions called before it.
        main_end = self.groups.pop()
        calls = []
        # Several short functions a class: the compilers keep a
        # temporary of each used value in the frame, which has a limit.
        # Their autos take the same slots of zv_where, each function's
        # setup writing them before its first group.
        base = top = self.where
        for i, cls in enumerate(SHAPE_CLASSES):
            if cls in self.SHAPES:
                # The context forms take locals of their own for the values
                # handed on: more functions of fewer groups each.
                for part in range({"context": 5, "cross": CROSS_PARTS}.get(cls, self.SHAPE_PARTS)):
                    name = "fs_%s%d" % (cls, part)
                    self.where = base
                    # (the cross functions' streams after those of the others)
                    self.shape_function(cls, name, 8 * part + i if cls != "cross" else 1000 + part)
                    top = max(top, self.where)
                    calls.append("  %s(%s);" % (name, X_CROSS_ARGUMENTS if cls == "cross" else
                                                X_ARGUMENTS if cls == "context" else ""))
        self.where = top
        self.groups.append(main_end)
        for fname, flines in getattr(self, "xfuncs", []):
            self.decls.append(flines[0] + ";")
            self.funcs.append((fname, flines))
        self.funcs.append(("zv_at2", ["unsigned char zv_at2(void)", "{", "  (void)zv_tick;", "  return 2;", "}"]))
        for m, t in VW_MEMBERS:
            self.funcs.append(("zv_am_" + m, ["void zv_am_%s(volatile struct VW *q)" % m, "{",
                                              "  zgp_%s = &q->%s;" % (t, m), "}"]))
        # Before the last group of main ("zv_mark = N;", no statements).
        self.funcs.append((main_name, main_lines[:-2] + calls + main_lines[-2:]))
        self.objects_all += self.shape_objs

    # -- the frame and the ways of naming objects of each shape function

    def shape_function(self, cls, name, index):
        saved = self.r
        self.r = random.Random(self.seed * 7919 + 61 + index)
        r = self.r
        try:
            self.cross_part = index - 1000
            lines = ["void %s(%s)" % (name, X_CROSS_PARAMETERS if cls == "cross" else
                                      X_PARAMETERS if cls == "context" else "void"), "{"]
            setup = ["  zk1 = 1;", "  zk2 = 2;"]
            # One type of each width, of either signedness.
            types = [r.choice(p) for p in (("uc", "sc"), ("ui", "si"), ("us", "ss"), ("ul", "sl"))]
            self.stypes = types
            statics = r.sample(types, 2)
            self.lvs = {t: [] for t in TYPES}
            self.frame_autos = []
            first = len(self.shape_objs)

            def local(decl, key, t, kindname, static=False, offset=0):
                o = self.shape_obj(key, t, ("where", self.where), offset, name, kindname)
                if decl:
                    lines.append("  %s%s;" % ("static " if static else "", decl))
                    setup.append("  zv_where[%d] = (unsigned int)&%s;" % (self.where, key.split("[")[0]
                                                                             .split(".")[0]))
                    self.where += 1
                return o
            if cls == "allbits":
                # Autos of every width in a row, so that they take the
                # frame's offsets 0 to k.
                for i in range(r.randint(5, 7)):
                    t = r.choice(list(TYPES))
                    o = local("volatile %s za%d" % (cname(t), i), "za%d" % i, t, "auto")
                    self.frame_autos.append(LV(o, o.key, "auto"))
                lines.append("  volatile unsigned char zlc[4];")
                setup.append("  zv_where[%d] = (unsigned int)&zlc;" % self.where)
                for i in range(4):
                    o = self.shape_obj("zlc[%d]" % i, "uc", ("where", self.where), i, name, "auto")
                    self.frame_autos.append(LV(o, o.key, "auto array"))
                self.where += 1
            # Each frame stays within the compiler's limit, its temporaries
            # too: the objects of every kind where a class names them.
            for t in types if cls not in ("addr", "allbits") else ():
                g = [o for o in self.globals if o.key == "g%s0" % t][0]
                # Static locals of two widths a function: they take room
                # in the data sections of every function.
                st = local("volatile %s zs_%s" % (cname(t), t), "zs_" + t, t, "static local", True) \
                    if t in statics else g
                au = local("volatile %s za_%s" % (cname(t), t), "za_" + t, t, "auto")
                lines.append("  volatile %s *zp_%s%s;" % (cname(t), t, ", *zq_" + t if cls in ("used", "mul") else ""))
                setup.append("  zp_%s = %s;" % (t, "&" + r.choice((g.key, au.key, st.key)) if cls != "mul"
                                                  else "zga_" + t))
                target = {"&" + g.key: g, "&" + au.key: au, "&" + st.key: st}
                ptr_target = target.get(setup[-1].split(" = ")[1].rstrip(";"), self.zga[t][0])
                zga = self.zga[t]
                self.lvs[t] += [LV(g, g.key, "global"), LV(st, st.key, st.kindname), LV(au, au.key, "auto"),
                                LV(ptr_target, "*zp_" + t, "pointer"), LV(ptr_target, "zp_%s[0]" % t, "pointer"),
                                LV(zga[2], "zga_%s[2]" % t, "constant index"),
                                LV(zga[2], "zga_%s[zk2]" % t, "variable index"),
                                LV(zga[2], "zga_%s[zvix]" % t, "volatile index", [self.zvix]),
                                LV(zga[1], "*zvp_" + t, "volatile pointer", [self.zvp[t]]),
                                LV(zga[2], "zga_%s[zv_at2()]" % t, "call index", [self.zv_tick]),
                                LV(zga[1], "zga_%s[zj++]" % t, "stepped index", (),
                                   [SAssign(NVar("zj", "uc", False), "zj", "", Const(1))]),
                                ]
                if cls in ("used", "mul"):
                    self.lvs[t].append(LV(zga[1], "*zq_%s++" % t, "stepped pointer", (),
                                          [SAssign(NVar("zq_" + t, "ui", False), "zq_" + t, "",
                                                   Text("&zga_%s[1]" % t))]))
                if cls == "mul":
                    self.lvs[t].append(LV(zga[2], "zp_%s[2]" % t, "pointer index"))
                if cls in ("switch", "mul", "typecmp"):
                    lines.append("  volatile %s zla_%s[2];" % (cname(t), t))
                    setup.append("  zv_where[%d] = (unsigned int)&zla_%s;" % (self.where, t))
                    la = [self.shape_obj("zla_%s[%d]" % (t, i), t, ("where", self.where), i * nbytes(t), name,
                                         "auto") for i in range(2)]
                    self.where += 1
                    self.lvs[t] += [LV(la[1], "zla_%s[1]" % t, "auto constant index"),
                                    LV(la[1], "zla_%s[zk1]" % t, "auto variable index")]
            lines.append("  unsigned char zj;")
            # A volatile auto structure, and a pointer to a structure.
            # The context forms' own autos and locals fill the frame: their
            # structure is a static local.
            lines.append("  %svolatile struct VW zw%s;" % ("static " if cls in ("context", "cross") else "",
                                                         ", zwa[2]" if cls == "addr" else ""))
            setup.append("  zv_where[%d] = (unsigned int)&zw;" % self.where)
            self.zw = self.struct_members("zw", ("where", self.where), name)
            for o in self.zw.values():
                o.kindname = "auto member"
            self.where += 1
            if cls == "addr":
                setup.append("  zv_where[%d] = (unsigned int)&zwa;" % self.where)
                self.zwa = [self.struct_members("zwa[%d]" % i, ("where", self.where), name, i * VW_SIZE)
                            for i in range(2)]
                self.where += 1
            lines.append("  volatile struct VW *zpw;")
            pw = r.choice(("vw", "zw", "vwa[1]"))
            setup.append("  zpw = &%s;" % pw)
            pwm = {"vw": self.vw, "zw": self.zw, "vwa[1]": self.vwa[1]}[pw]
            self.pw = pw
            for m, t in VW_MEMBERS:
                self.lvs[t] += [LV(self.vw[m], "vw." + m, "volatile member"),
                                LV(self.vwa[1][m], "vwa[zk1].%s" % m, "member by variable index"),
                                LV(self.zw[m], "zw." + m, "auto member"),
                                LV(pwm[m], "zpw->" + m, "member through a pointer")]
            if cls == "context":
                self.context_objects(name, lines, setup, local)
            if cls == "cross":
                # Floats only: the frame of a cross function has its own
                # pointers and parameters too.
                self.context_objects(name, lines, setup, local, ("fl",))
            if cls == "cross":
                self.cross_objects(name, lines, setup, local)
            for o in self.shape_objs[first:]:
                if o.func != name:
                    o.func = name if o.base[0] == "where" else None
            # Every object these groups may name gets a value.
            init = []
            self.sval = {}
            named = {lv.obj.key: lv.obj for t in TYPES for lv in self.lvs[t]}
            if cls in ("context", "cross"):
                named.update({lv.obj.key: lv.obj for lvs in self.xlvs.values() for lv in lvs})
            named.update({lv.obj.key: lv.obj for lv in self.frame_autos})
            if cls == "addr":
                for s in [self.vw, self.zw] + self.vwa + self.zwa:
                    named.update({o.key: o for o in s.values()})
            for key in sorted(named):
                o = named[key]
                k = self.context_const(o) if cls in ("context", "cross") else self.const_of(o.t)
                self.sval[key] = conv(k.v, o.t)
                init.append(SAssign(o, key, "", k))
            init.append(SAssign(self.zvix, "zvix", "", Const(2)))
            for t in TYPES:
                init.append(SAssign(self.zvp[t], "zvp_" + t, "", Text("&zga_%s[1]" % t)))
            lines += setup
            lines += self.emit_group(name, init, "init", "  ")
            self.nv = [v for v in self.nvars if v.glob]
            for stmts, label in getattr(self, "shape_" + cls)():
                lines += self.emit_group(name, stmts, cls + " " + label, "  ")
            lines += self.emit_group(name, [], "end", "  ")
            lines.append("}")
            # Its static data (its autos too, with -scs) in a section of
            # its own: one section of data fits in a bank.
            self.funcs.append((name, ["#pragma udata zvs_" + name] + lines + ["#pragma udata"]))
        finally:
            self.r = saved

    # -- the context shapes: every form of expression on a volatile object
    # (read, operators, op=, ++/--, =, with operands that fold among them)
    # of every type (integers of each width, float, structures of 1, 3 and
    # 5 bytes, bit-fields of widths 1 to 8 at every offset) and kind of
    # object (global, static local, auto, parameter, member, element by a
    # constant, variable and volatile index, through a pointer, a bit-field
    # volatile alone, a special register), in every context C gives an
    # expression.

    def context_globals(self, d):
        d.append("struct ZS1 { unsigned char a; };")
        d.append("struct ZS3 { unsigned char a, b, c; };")
        d.append("struct ZS5 { unsigned char a, b, c, d, e; };")
        d.append("struct ZCM { unsigned char x; float f; struct ZS3 s3; struct ZS5 s5; struct ZS1 s1; };")
        for w, o in X_FIELDS:
            parts = (["unsigned char p : %d;" % o] if o else []) + ["unsigned char f : %d;" % w] + \
                (["unsigned char q : %d;" % (8 - o - w)] if o + w < 8 else [])
            d.append("struct ZB%d_%d { %s };" % (w, o, " ".join(parts)))
            d.append("struct ZV%d_%d { %s };" % (w, o, " ".join(("volatile " + p) if " f :" in p else p
                                                                    for p in parts)))
        d.append("unsigned char zk0, zc;")
        d.append("struct ZS1 zk1s = { 0x5A };")
        d.append("struct ZS3 zk3s = { 0x11, 0x22, 0x33 };")
        d.append("struct ZS5 zk5s = { 1, 2, 3, 4, 5 };")
        d.append("#pragma udata zvctx1")
        for t in X_TYPES:
            d.append("volatile %s zc%s_g, zc%sa[3];" % (cname(t), t, t))
        d.append("volatile struct ZCM zcm;")
        d.append("#pragma udata zvctx2")
        for w, o in X_FIELDS:
            d.append("volatile struct ZB%d_%d zb%d_%d;" % (w, o, w, o))
            # The field alone volatile, in a structure that is not.
            d.append("struct ZV%d_%d zq%d_%d;" % (w, o, w, o))
        for t in list(TYPES) + list(X_TYPES):
            d.append("volatile %s zvs_%s;" % (cname(t), t))
        d.append("#pragma udata")
        for t in list(TYPES) + list(X_TYPES):
            d.append("%s zn_%s;" % (cname(t), t))
        # The parameters of these functions (statics with -scs) in a
        # section of their own.
        d.append("#pragma udata zvsinks")
        for t in list(TYPES) + list(X_TYPES):
            d.append("void zc_%s(%s x) { zn_%s = x; }" % (t, cname(t), t))
        d.append("#pragma udata")
        self.xsink = {t: self.shape_obj("zvs_" + t, t, ("sym", "zvs_" + t)) for t in list(TYPES) + list(X_TYPES)}
        self.xglob = {}
        for t in X_TYPES:
            self.xglob[t] = ([self.shape_obj("zc%s_g" % t, t, ("sym", "zc%s_g" % t))],
                             [self.shape_obj("zc%sa[%d]" % (t, i), t, ("sym", "zc%sa" % t), i * nbytes(t))
                              for i in range(3)])
        self.xmember = {"fl": self.shape_obj("zcm.f", "fl", ("sym", "zcm"), 1, None, "volatile member"),
                        "s3": self.shape_obj("zcm.s3", "s3", ("sym", "zcm"), 5, None, "volatile member"),
                        "s5": self.shape_obj("zcm.s5", "s5", ("sym", "zcm"), 8, None, "volatile member"),
                        "s1": self.shape_obj("zcm.s1", "s1", ("sym", "zcm"), 13, None, "volatile member")}
        self.xfields, self.xvfields = {}, {}
        for w, o in X_FIELDS:
            f = self.shape_obj("zb%d_%d.f" % (w, o), "uc", ("sym", "zb%d_%d" % (w, o)), 0, None, "bit-field")
            f.bits = (o, w)
            self.xfields[(w, o)] = f
            f = self.shape_obj("zq%d_%d.f" % (w, o), "uc", ("sym", "zq%d_%d" % (w, o)), 0, None,
                               "volatile bit-field")
            f.bits = (o, w)
            self.xvfields[(w, o)] = f
            # A pointer to it that every function reaches.
            d.append("struct ZV%d_%d *zqp%d_%d = &zq%d_%d;" % (w, o, w, o, w, o))
        self.xreturns = 0
        self.xfuncs = []
        # The special registers, the table pointer whole or by its bytes
        # (from a stream of its own: the other objects stay those each
        # seed always had).
        whole = random.Random(self.seed * 7919 + 97).random() < 0.5
        # Only the context forms name them (the cross forms read tables in
        # program memory, through the table pointer).
        self.xregs = [LV(self.shape_obj(n, t, ("sym", n), kindname="special register"), n, "special register")
                      for n, t in X_REGISTERS + (X_TABLE_POINTER if whole else X_TABLE_POINTER_BYTES)
                      if "context" in self.SHAPES]

    def context_objects(self, name, lines, setup, local, types=X_TYPES):
        """The objects of the extra types (of TYPES) and the bit-fields of
        one context function, by kind, in self.xlvs."""
        r = self.r
        self.xlvs = {}
        for t in types:
            g, arr = self.xglob[t]
            st = local("volatile %s zc%s_s" % (cname(t), t), "zc%s_s" % t, t, "static local", True)
            au = local("volatile %s zc%s_a" % (cname(t), t), "zc%s_a" % t, t, "auto")
            lines.append("  volatile %s *zcp_%s;" % (cname(t), t))
            target = r.choice((g[0], st, au))
            setup.append("  zcp_%s = &%s;" % (t, target.key))
            self.xlvs[t] = [LV(g[0], g[0].key, "global"), LV(st, st.key, "static local"), LV(au, au.key, "auto"),
                            LV(self.xmember[t], self.xmember[t].key, "volatile member"),
                            LV(arr[2], "zc%sa[2]" % t, "constant index"),
                            LV(arr[2], "zc%sa[zk2]" % t, "variable index"),
                            LV(arr[2], "zc%sa[zvix]" % t, "volatile index", [self.zvix]),
                            LV(target, "*zcp_" + t, "pointer"), LV(target, "zcp_%s[0]" % t, "pointer")]
        # The parameters.
        for key, t in X_PARAMETER_OBJECTS:
            o = self.shape_obj(key, t, ("where", self.where), 0, name, "parameter")
            setup.append("  zv_where[%d] = (unsigned int)&%s;" % (self.where, key))
            self.where += 1
            self.xlvs.setdefault(t, []).append(LV(o, key, "parameter"))
        # Bit-fields: a share of the widths and offsets a function, of a
        # global, an auto and through a pointer.
        self.xbits = []
        for w, o in r.sample(X_FIELDS, 3):
            g = self.xfields[(w, o)]
            au = local("volatile struct ZB%d_%d zba%d_%d" % (w, o, w, o), "zba%d_%d.f" % (w, o), "uc", "auto")
            au.bits = (o, w)
            lines.append("  volatile struct ZB%d_%d *zbp%d_%d;" % (w, o, w, o))
            target = r.choice((g, au))
            setup.append("  zbp%d_%d = &%s;" % (w, o, target.key.split(".")[0]))
            q = self.xvfields[(w, o)]
            self.xbits += [LV(g, g.key, "global bit-field"), LV(au, au.key, "auto bit-field"),
                           LV(target, "zbp%d_%d->f" % (w, o), "bit-field through a pointer"),
                           LV(q, q.key, "volatile bit-field"),
                           LV(q, "zqp%d_%d->f" % (w, o), "volatile bit-field through a pointer")]
        self.xlvs["bits"] = self.xbits

    def context_const(self, o):
        r = self.r
        if o.bits:
            return Const(r.randrange(1 << o.bits[1]))
        if o.t == "fl":
            x = r.choice((0.0, 1.5, -2.25, 100.0, 0.0625, -7.0))
            return XConst("%rf" % x, float_bits(x), "fl")
        if o.t in X_POINTER_TYPES:
            return XConst("%s + 4" % X_POINTER_TABLES[o.t], None, o.t)
        if o.t in X_TYPES:
            return XConst("zk%ss" % o.t[1:], None, o.t)
        return self.const_of(o.t)

    def context_form(self, lv, form=None):
        """An expression of one of the forms on lv (FORM, or one at random),
        and the type of its value (None where the check does not follow
        it)."""
        r = self.r
        o = lv.obj
        t = "uc" if o.bits else o.t
        kind = "float" if t == "fl" else "struct" if t in ("s1", "s3", "s5") else "integer"
        forms = ["read", "assign", "assign from"]
        if kind != "struct":
            forms += ["operator", "compound", "step"]
        if lv.kind == "special register":
            forms = ["read", "operator"]
        form = form or r.choice(forms)
        if form == "read":
            return XRead(lv), t, form
        if form == "assign":
            if kind == "float":
                x = r.choice((1.5, -3.0, 0.0, 250.5))
                return XAssign(lv, XConst("%rf" % x, float_bits(x), "fl")), t, form
            if kind == "struct":
                return XAssign(lv, XConst("zk%ss" % t[1:], None, t)), t, form
            k = self.const_of(t, o)
            return XAssign(lv, XConst(k.c(), conv(k.v, t), t)), t, form
        if form == "assign from":
            src_type = "uc" if o.bits else t
            cands = self.xlvs.get(src_type) or self.lvs.get(src_type) or []
            cands = [c for c in cands if not c.setup]
            if not cands:
                return XRead(lv), t, "read"
            return XAssign(lv, XRead(r.choice(cands))), t, form
        if form == "operator":
            op = r.choice(X_FLOAT_OPS if kind == "float" else X_INT_OPS)
            if "K" in op:
                op = op.replace("K", self.context_operand(op.split()[1], o, kind))
            return XOp(op, XRead(lv), None), "fl" if kind == "float" and op[-1] == "f" else "sl", op
        if form == "compound":
            if kind == "float":
                op = r.choice(X_FLOAT_COMPOUND)
                return XCompound(lv, op, XConst(self.context_operand(op, o, kind), None, "fl")), t, op + "="
            op = r.choice(X_INT_COMPOUND)
            if op in ("<<", ">>") and is_signed(t):
                op = "|"
            k = self.context_operand(op, o, kind)
            return XCompound(lv, op, XConst(k, None, "si")), t, op + "= " + k
        op = r.choice(("++", "--"))
        post = r.random() < 0.5
        return XCompound(lv, op, None, post), t, ("x" + op if post else op + "x")

    def context_operand(self, op, o, kind):
        """A right operand of op for object o (X_INT_OPERANDS,
        X_FLOAT_OPERANDS): the ordinary one half the time. A bit-field's
        ordinary operand is 1, its all ones those of its width."""
        r = self.r
        table = X_FLOAT_OPERANDS if kind == "float" else X_INT_OPERANDS
        k = table[op][0] if r.random() < 0.5 else r.choice(table[op][1:])
        if o.bits:
            if k == table[op][0]:
                return "1"
            return str((1 << o.bits[1]) - 1) if k == "ONES" else k
        if k == "ONES":
            return "(-1)" if is_signed(o.t) else typed_const(type_range(o.t)[1], o.t).c()
        return "(%s)" % k if k.startswith("-") else k

    def context_statement(self, e, t, ctx, lv):
        """The statement that puts e (of type t, None: not followed) in ctx;
        None where ctx does not take it."""
        struct_value = t in ("s1", "s3", "s5")
        vt = t or ("fl" if isinstance(e, XOp) and "f" in e.text else "sl")
        sink = self.xsink[t] if t else None
        target = "zvs_%s" % t if t else "zn_%s" % vt
        zero = {"fl": "0.0f", "s1": "zk1s", "s3": "zk3s", "s5": "zk5s"}.get(vt, "0")
        if ctx == "statement":
            return XStmt("@;", e)
        if ctx == "void":
            return XStmt("(void)(@);", e)
        if ctx == "comma left":
            return XStmt("@, zk1;", e)
        if ctx == "comma right":
            return XStmt("zk1, @;", e)
        if ctx == "comma both":
            other = self.r.choice([c for lvs in list(self.xlvs.values()) + [self.lvs[tt] for tt in self.stypes]
                                   for c in lvs if not c.setup and c.obj.family != lv.obj.family])
            return XStmt("@;", XComma(e, XRead(other)))
        if ctx == "comma used":
            return XStmt("%s = (zk1, @);" % target, e, sink)
        if ctx in X_SCALAR_CONTEXTS and struct_value:
            return None
        if ctx in X_CROSS_ONLY_CONTEXTS:
            return self.cross_statement(e, t, ctx)
        if ctx == "if":
            return XStmt("if (@) zc = 1; else zc = 1;", e)
        if ctx == "while":
            return XStmt("while (@) break;", e)
        if ctx == "argument":
            return XStmt("zc_%s(@);" % vt, e)
        if ctx == "return":
            # Another function returns it: every object it names is one
            # that function reaches.
            named, work = [], [e]
            while work:
                x = work.pop()
                named += [getattr(x, "lv", None)]
                work += [y for y in (getattr(x, "rhs", None), getattr(x, "e", None)) if y is not None]
            if any(n is not None and (n.kind not in X_GLOBAL_KINDS or n.obj.base[0] == "where") for n in named):
                return None
            name = "zxr_%d" % self.xreturns
            self.xreturns += 1
            self.xfuncs.append((name, ["%s %s(void)" % (cname(vt), name), "{", "  return %s;" % e.c(), "}"]))
            return XStmt("%s = %s();" % (target, name), XSame(e), sink)
        if ctx == "initialiser":
            return XStmt("{ auto %s zi = @; %s = zi; }" % (cname(vt), target), e, sink)
        if ctx == "arm":
            return XStmt("%s = zk1 ? @ : %s;" % (target, zero), e, sink)
        if ctx == "other arm":
            return XStmt("%s = zk0 ? %s : @;" % (target, zero), e, sink)
        if ctx == "operand":
            return XStmt("zn_%s = (@) %s;" % (vt, "* 2.0f" if vt == "fl" else "+ 1"), e)
        if ctx == "assigned":
            return XStmt("%s = @;" % target, e, sink)
        return XStmt("for (zc = 0; zc < 1; @) zc++;", e)

    def shape_context(self):
        r = self.r
        for _ in range(r.randint(6, 9)):
            pool = r.choice(("integer", "float", "struct", "bits", "register"))
            if pool == "integer":
                lvs = [lv for tt in self.stypes for lv in self.lvs[tt] if not lv.setup] + \
                    [lv for lv in self.xlvs.get("si", [])]
            elif pool == "float":
                lvs = self.xlvs["fl"]
            elif pool == "struct":
                lvs = self.xlvs[r.choice(("s1", "s3", "s5"))]
            elif pool == "bits":
                lvs = self.xbits
            else:
                lvs = self.xregs
            lv = r.choice(lvs)
            e, t, form = self.context_form(lv)
            for _ in range(4):
                ctx = r.choice(X_CONTEXTS)
                st = self.context_statement(e, t, ctx, lv)
                if st is not None:
                    break
            else:
                ctx, st = "statement", XStmt("@;", e)
            yield [st], "%s %s in %s, %s %s" % (form, pool, ctx, lv.kind, lv.obj.t if not lv.obj.bits else
                                                "%d:%d" % (lv.obj.bits[1], lv.obj.bits[0]))

    # -- the cross shapes (X_CROSS_FORMS x X_CROSS_CONTEXTS on every kind of
    # object of every width)

    def cross_globals(self, d):
        d.append("unsigned char ztab[12];")
        d.append("const far rom unsigned char zftab[12] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };")
        d.append("const rom unsigned char zrtab[4] = { 1, 2, 3, 4 };")
        d.append("enum ZE { ZE0, ZE1, ZE2 = 200 };")
        d.append("union ZU { unsigned long l; unsigned int i[2]; unsigned char c[4]; };")
        d.append("struct ZPM { unsigned char x; unsigned char *p; const far rom unsigned char *f; };")
        d.append("#pragma udata zvcross1")
        for t in X_POINTER_TYPES:
            d.append("%s volatile zpg_%s, * volatile zpa_%s[3];" % (cname(t), t, t))
            d.append("%s volatile zvs_%s;" % (cname(t), t))
        d.append("volatile struct ZPM zpm;")
        d.append("volatile union ZU zu;")
        d.append("volatile enum ZE ze;")
        d.append("#pragma udata")
        for t in X_POINTER_TYPES:
            d.append("%s zn_%s;" % (cname(t), t))
        d.append("#pragma udata zvsinks")
        for t in X_POINTER_TYPES:
            d.append("void zc_%s(%s x) { zn_%s = x; }" % (t, cname(t), t))
        d.append("#pragma udata")
        # Near objects: access RAM is small.
        d.append("#pragma udata access zvnear")
        d.append("near volatile unsigned char zna_uc;")
        d.append("near volatile int zna_si;")
        d.append("near volatile unsigned long zna_ul;")
        d.append("#pragma udata")
        for t in X_POINTER_TYPES:
            self.xsink[t] = self.shape_obj("zvs_" + t, t, ("sym", "zvs_" + t))
        self.xcross_global = {t: [] for t in list(TYPES) + list(X_POINTER_TYPES)}
        for t in X_POINTER_TYPES:
            g = self.shape_obj("zpg_" + t, t, ("sym", "zpg_" + t))
            arr = [self.shape_obj("zpa_%s[%d]" % (t, i), t, ("sym", "zpa_" + t), i * nbytes(t)) for i in range(3)]
            m = self.shape_obj("zpm." + {"pn": "p", "pf": "f"}[t], t, ("sym", "zpm"), {"pn": 1, "pf": 3}[t], None,
                               "volatile member")
            self.xcross_global[t] += [LV(g, g.key, "global"), LV(arr[2], "zpa_%s[2]" % t, "constant index"),
                                      LV(arr[2], "zpa_%s[zk2]" % t, "variable index"),
                                      LV(arr[2], "zpa_%s[zvix]" % t, "volatile index", [self.zvix]),
                                      LV(m, m.key, "volatile member")]
        for t in ("uc", "si", "ul"):
            o = self.shape_obj("zna_" + t, t, ("sym", "zna_" + t))
            self.xcross_global[t].append(LV(o, o.key, "near"))
        for key, t, off in (("zu.l", "ul", 0), ("zu.i[1]", "ui", 2), ("zu.c[1]", "uc", 1)):
            o = self.shape_obj(key, t, ("sym", "zu"), off, None, "union member")
            o.family = "zu"
            self.xcross_global[t].append(LV(o, key, "union member"))
        o = self.shape_obj("ze", "uc", ("sym", "ze"), 0, None, "enumeration")
        self.xcross_global["uc"].append(LV(o, "ze", "enumeration"))

    def cross_objects(self, name, lines, setup, local):
        """A cross function's own pointers (static local, auto, through a
        pointer) and parameters, by type in self.xcross."""
        r = self.r
        self.xcross = {t: list(lvs) for t, lvs in self.xcross_global.items()}
        for t in X_POINTER_TYPES:
            st = local("%s volatile zps_%s" % (cname(t), t), "zps_" + t, t, "static local", True)
            au = local("%s volatile zpt_%s" % (cname(t), t), "zpt_" + t, t, "auto")
            target = r.choice((st, au, self.xcross_global[t][0].obj))
            lines.append("  %s volatile *zpq_%s;" % (cname(t), t))
            setup.append("  zpq_%s = &%s;" % (t, target.key))
            self.xcross[t] += [LV(st, st.key, "static local"), LV(au, au.key, "auto"),
                               LV(target, "*zpq_" + t, "through a pointer")]
        for key, t in X_CROSS_PARAMETER_OBJECTS:
            o = self.shape_obj(key, t, ("where", self.where), 0, name, "parameter")
            setup.append("  zv_where[%d] = (unsigned int)&%s;" % (self.where, key))
            self.where += 1
            self.xcross[t].append(LV(o, key, "parameter"))
        for lvs in self.xcross.values():
            for lv in lvs:
                self.xlvs.setdefault("cross", []).append(lv)

    def cross_pools(self):
        """The objects the cross forms name, by pool: integers, bit-fields,
        pointers and floats."""
        ints = [lv for t in TYPES for lv in self.lvs[t] + self.xcross[t]] + self.xlvs.get("si", [])
        pools = {"integer": ints, "bits": self.xbits,
                 "pointer": [lv for t in X_POINTER_TYPES for lv in self.xcross[t]
                             if t != "pf" or "context" not in self.SHAPES],
                 "float": self.xlvs["fl"]}
        return pools

    def cross_form(self, lv, form, pools):
        """The expression of FORM on lv and the type of its value; None
        where the form does not apply to the object."""
        r = self.r
        o = lv.obj
        t = "uc" if o.bits else o.t
        kind = ("float" if t == "fl" else "struct" if t in ("s1", "s3", "s5") else
                "pointer" if t in X_POINTER_TYPES else "integer")
        if form == "read":
            return XRead(lv), t
        if form == "=":
            if kind == "pointer":
                return XAssign(lv, XConst("%s + %d" % (X_POINTER_TABLES[t], r.randint(2, 6)), None, t)), t
            e, t2, _ = self.context_form(lv, "assign")
            return e, t2
        if form == "= self":
            # Not a stepped lvalue: a[i++] = a[i++] steps i twice unsequenced.
            return None if lv.setup else (XAssign(lv, XRead(lv)), t)
        if form == "= from":
            cands = [c for p in pools.values() for c in p
                     if not c.setup and ("uc" if c.obj.bits else c.obj.t) == t and c.obj.family != o.family]
            if not cands:
                return None
            return XAssign(lv, XRead(r.choice(cands))), t
        if form.endswith("="):
            op = form[:-1]
            if kind == "struct":
                return None
            if kind == "pointer":
                if op not in ("+", "-"):
                    return None
                return XCompound(lv, op, XConst(r.choice(("1", "2", "0", "(-1)")), None, "si")), t
            if kind == "float":
                if op not in X_FLOAT_COMPOUND:
                    return None
                return XCompound(lv, op, XConst(self.context_operand(op, o, kind), None, "fl")), t
            return XCompound(lv, op, XConst(self.context_operand(op, o, kind), None, "si")), t
        if kind == "struct":
            return None
        post = form.startswith("x")
        return XCompound(lv, form.replace("x", ""), None, post), t

    def cross_statement(self, e, t, ctx):
        """The statement that puts e in one of X_CROSS_ONLY_CONTEXTS."""
        pointer = t in X_POINTER_TYPES
        rom = "context" not in self.SHAPES
        if ctx == "sizeof":
            return XUnevaluated("zc = sizeof(@);", e)
        if ctx in X_CROSS_CONDITIONS:
            return XStmt(X_CROSS_CONDITIONS[ctx], e)
        if ctx == "compare":
            other = X_POINTER_TABLES[t] if pointer else "1.5f" if t == "fl" else "3"
            return XStmt("if ((@) == %s) zc = 1; else zc = 2;" % other, e)
        if t == "fl":
            return None
        if ctx == "switch":
            return None if pointer else XStmt("switch (@) { case 1: zc = 1; break; default: zc = 2; }", e)
        if pointer:
            return XStmt({"index": "zc = (@)[1];", "rom index": "zc = *(@);",
                          "pointer offset": "zc = *((@) + 1);"}[ctx], e)
        if ctx == "index" or not rom:
            return XStmt("zc = ztab[(@) & 7];" if ctx != "pointer offset" else "zc = *(ztab + ((@) & 7));", e)
        # Any index into program memory reads no data memory.
        return XStmt("zc = zrtab[@];" if ctx == "rom index" else "zc = *(zrtab + (@));", e)

    def shape_cross(self):
        r = self.r
        pairs = [(c, f) for c in X_CROSS_CONTEXTS for f in X_CROSS_FORMS]
        assert math.gcd(19, len(pairs)) == 1
        pools = self.cross_pools()
        weights = {"integer": 4, "bits": 2, "pointer": 2, "float": 0.5}
        groups = CROSS_GROUPS
        for g in range(groups):
            # The pairs in turn over the seeds and functions, in steps of 19
            # (prime to their number: every pair comes once in each run of
            # that many groups).
            ctx, form = pairs[((self.seed * CROSS_PARTS + self.cross_part) * groups + g) * 19 % len(pairs)]
            st = None
            for _ in range(12):
                pool = r.choices(list(weights), [weights[k] for k in weights])[0]
                by_kind = {}
                for lv in pools[pool]:
                    by_kind.setdefault(lv.kind, []).append(lv)
                if not by_kind:
                    continue
                lv = r.choice(by_kind[r.choice(sorted(by_kind))])
                made = self.cross_form(lv, form, pools)
                if made is None:
                    continue
                e, t = made
                st = self.context_statement(e, t, ctx, lv)
                if st is not None:
                    break
            if st is None:
                continue
            o = lv.obj
            stmts = list(lv.setup)
            if o.t in X_POINTER_TYPES:
                stmts.insert(0, SAssign(o, o.key, "", XConst("%s + 4" % X_POINTER_TABLES[o.t], None, o.t)))
            yield stmts + [st], "%s %s in %s, %s %s" % (form, pool, ctx, lv.kind, o.t if not o.bits else
                                                      "%d:%d" % (o.bits[1], o.bits[0]))

    def nvar_of(self, t):
        return [v for v in self.nvars if v.name == "n" + t][0]

    def pick_lv(self, t=None, kinds=None):
        r = self.r
        t = t or r.choice(self.stypes + ([m_t for _, m_t in VW_MEMBERS] if kinds is None else []))
        cands = [lv for lv in self.lvs[t] if kinds is None or lv.kind in kinds]
        return r.choice(cands)

    def used(self, lv, e, ctx):
        """The statements that take e's value (an assignment of lv) in ctx."""
        n = self.nvar_of(lv.obj.t)
        if ctx == "if":
            return lv.setup + [SIf(e, [SAssign(n, n.name, "", Const(1))], [SAssign(n, n.name, "", Const(2))])]
        if ctx == "plus one":
            e = Bin("+", e, Const(1))
            n = self.nvar_of(e.t)
        return lv.setup + [SAssign(n, n.name, "", e)]

    # -- the classes

    def shape_switch(self):
        r = self.r
        for _ in range(r.randint(6, 8)):
            lv = self.pick_lv()
            o = lv.obj
            v = self.sval[o.key]
            lo, hi = type_range(o.t)
            ks = []
            for k in ([v] if r.random() < 0.6 else []) + [v + 1, v - 1, 0, 1, 2, 3, lo, hi]:
                if lo <= k <= hi and k not in ks:
                    ks.append(k)
            ks = ks[:1] + r.sample(ks[1:], min(len(ks) - 1, r.randint(2, 4)))
            r.shuffle(ks)
            n = self.nvar_of("ui")
            cases = [(typed_const(k, o.t), [SAssign(n, n.name, "", Const(i + 1))]) for i, k in enumerate(ks)]
            yield lv.setup + [SSwitch(PreRead(lv), cases, [SAssign(n, n.name, "", Const(99))])], \
                "%s %d bytes" % (lv.kind, nbytes(o.t))

    ASSIGN_OPS = ("+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>")

    def compound_rhs(self, op, t):
        r = self.r
        if op in ("<<", ">>"):
            return Const(r.randrange(8 * nbytes(t)))
        if op in ("/", "%"):
            return Const(r.choice((1, -1, 3, 7, 10, 1000)))
        return self.const_of(t)

    def shape_used(self):
        r = self.r
        with_address = ("volatile index", "volatile pointer", "call index", "stepped index", "stepped pointer")
        for _ in range(r.randint(8, 12)):
            lv = self.pick_lv(kinds=with_address if r.random() < 0.85 else None)
            t = lv.obj.t
            op = r.choice(self.ASSIGN_OPS + ("", "++", "x--"))
            if op in ("<<", ">>") and is_signed(t):
                op = "|"
            ctx = r.choice(("assign", "if", "plus one", "unused"))
            if op in ("++", "x--"):
                e = PreIncDecE(lv, op[-2:], op.startswith("x"))
            else:
                rhs = self.compound_rhs(op, t)
                if ctx == "unused":
                    yield lv.setup + [PreSAssign(lv, op, rhs)], "%s= unused %s" % (op, lv.kind)
                    continue
                e = PreCompoundE(lv, op, rhs)
            if ctx == "unused":
                ctx = "assign"
            yield self.used(lv, e, ctx), "%s%s in %s %s" % (op, "" if op in ("++", "x--") else "=", ctx, lv.kind)

    def shape_shift(self):
        r = self.r
        for _ in range(r.randint(8, 12)):
            lv = self.pick_lv()
            t = lv.obj.t
            bits = 8 * nbytes(t)
            s = r.choice([k for k in (8, 16, 24) if k < bits] or [1]) if r.random() < 0.5 else r.randrange(1, bits)
            ops = ("/", "*", "%") + (() if is_signed(t) else (">>", "<<"))
            op = r.choice(ops)
            rhs = Const(s) if op in ("<<", ">>") else typed_const(1 << s, "ul" if s >= 15 else "ui")
            if r.random() < 0.75:
                yield lv.setup + [PreSAssign(lv, op, rhs)], "%s= %d bits %d bytes" % (op, s, nbytes(t))
            else:
                yield self.used(lv, PreCompoundE(lv, op, rhs), "assign"), \
                    "%s= %d bits used %d bytes" % (op, s, nbytes(t))

    def shape_addr(self):
        r = self.r
        bases = [("vw", self.vw, "direct"), ("vwa[1]", self.vwa[1], "constant index"),
                 ("vwa[zk1]", self.vwa[1], "variable index"), ("zpw->", None, "pointer"),
                 ("zw", self.zw, "auto"), ("zwa[1]", self.zwa[1], "auto constant index"),
                 ("zwa[zk1]", self.zwa[1], "auto variable index"), ("param", None, "pointer parameter")]
        pwm = {"vw": self.vw, "zw": self.zw, "vwa[1]": self.vwa[1]}[self.pw]
        for _ in range(r.randint(8, 12)):
            text, members, kind = r.choice(bases)
            m, t = r.choice(VW_MEMBERS)
            if kind == "pointer":
                taking, o = "zgp_%s = &zpw->%s;" % (t, m), pwm[m]
            elif kind == "pointer parameter":
                arg = r.choice(("vw", "zw", "zwa[1]"))
                taking = "zv_am_%s(&%s);" % (m, arg)
                o = {"vw": self.vw, "zw": self.zw, "zwa[1]": self.zwa[1]}[arg][m]
            else:
                taking, o = "zgp_%s = &%s.%s;" % (t, text, m), members[m]
            n = self.nvar_of(t)
            yield [SText(taking), SAssign(n, n.name, "", VRead(o, "*zgp_" + t))], \
                "& %s member at %d" % (kind, o.offset % VW_SIZE)

    MUL_SEEN = (254, 252, 248, 240, 224, 192, 128, 255, 2, 3)

    def shape_mul(self):
        r = self.r
        through = ("pointer", "pointer index", "constant index", "variable index", "volatile index",
                   "volatile pointer", "auto constant index", "auto variable index", "stepped pointer")
        for _ in range(r.randint(8, 12)):
            t = self.stypes[0] if r.random() < 0.8 else r.choice(self.stypes[1:])
            lv = self.pick_lv(t, through if r.random() < 0.85 else None)
            k = r.choice(self.MUL_SEEN) if r.random() < 0.3 else r.randrange(256)
            if r.random() < 0.75:
                yield lv.setup + [PreSAssign(lv, "*", Const(k))], "*= K %s %d bytes" % (lv.kind, nbytes(t))
            else:
                yield self.used(lv, PreCompoundE(lv, "*", Const(k)), "assign"), \
                    "*= K used %s %d bytes" % (lv.kind, nbytes(t))

    def shape_typecmp(self):
        r = self.r
        for _ in range(r.randint(7, 10)):
            lv = self.pick_lv()
            t = lv.obj.t
            lo, hi = type_range(t)
            forms = [(">=", typed_const(lo, t)), ("<", typed_const(lo, t)), ("<=", typed_const(hi, t)),
                     (">", typed_const(hi, t))]
            if not is_signed(t):
                zero_u = Const(0, "ui" if nbytes(t) <= 2 else "ul")
                forms += [(">=", zero_u), ("<", zero_u)]
            op, k = r.choice(forms)
            test = Bin(op, PreRead(lv), k)
            ctx = r.choice(("assign", "if", "!"))
            n = self.nvar_of("si")
            if ctx == "if":
                stmts = [SIf(test, [SAssign(n, n.name, "", Const(1))], [SAssign(n, n.name, "", Const(2))])]
            else:
                stmts = [SAssign(n, n.name, "", Un("!", test) if ctx == "!" else test)]
            yield lv.setup + stmts, "%s %s in %s %s" % (op, k.c(), ctx, lv.kind)

    def shape_allbits(self):
        r = self.r
        autos = self.frame_autos + [LV(o, o.key, "auto member") for o in self.zw.values()]

        def ones(t):
            return Const(-1) if is_signed(t) else typed_const(type_range(t)[1], t)
        todo = [(lv, "|", "set") for lv in self.frame_autos] + [(lv, "&", "clear") for lv in self.frame_autos]
        for _ in range(r.randint(4, 8)):
            op = r.choice(self.ASSIGN_OPS)
            todo.append((r.choice(autos), op, "set" if op in "/%" or r.random() < 0.5 else "clear"))
        for lv, op, which in todo:
            t = lv.obj.t
            k = ones(t) if which == "set" else Const(0, "ui" if r.random() < 0.5 else "si")
            if op in ("<<", ">>"):
                k = Const(0)
            if r.random() < 0.9:
                yield [PreSAssign(lv, op, k)], "%s= all %s %s %d bytes" % (op, which, lv.kind, nbytes(t))
            else:
                yield self.used(lv, PreCompoundE(lv, op, k), "assign"), \
                    "%s= all %s used %s %d bytes" % (op, which, lv.kind, nbytes(t))


# ---------------------------------------------------------------------------
# The check

class Interp:
    """Runs one group's statements against the accesses of the log."""

    def __init__(self, promote, nv, addr_of, memory):
        self.memory = memory        # address -> the byte's value when the group starts
        self.promote = promote
        self.nv = nv
        self.addr_of = addr_of      # obj -> first byte address
        self.events = {}            # address -> [(kind, value)]
        self.cursor = {}
        self.expected = {}          # address -> [token]
        self.used = []              # positions in the group's log of the accesses matched
        self.value_diffs = []
        self.order_diffs = []
        self.flipped = frozenset()  # ids of nodes whose right operand goes first

    def bytes_of(self, obj):
        a = self.addr_of(obj)
        return [a + i for i in range(obj.size())]

    def _next(self, a, kind):
        ev = self.events.get(a, [])
        i = self.cursor.get(a, 0)
        while i < len(ev) and ev[i][0] != kind:
            i += 1
        if i >= len(ev):
            self.cursor[a] = i
            return None
        self.cursor[a] = i + 1
        self.used.append(ev[i][2])
        return ev[i][1]

    def read(self, obj, whole=False):
        value = 0
        known = True
        for i, a in enumerate(self.bytes_of(obj)):
            self.expected.setdefault(a, []).append("F" if whole else "R")
            b = self._next(a, "r")
            if b is None:
                # A byte the build did not read: its value in memory, so
                # that a partial read still decides what follows.
                b = self.memory.get(a)
            if b is None:
                known = False
            else:
                value |= b << (8 * i)
        if not known:
            return None
        if obj.bits:
            pos, w = obj.bits
            return (value >> pos) & ((1 << w) - 1)
        return conv(value, obj.t)

    def write(self, obj, v):
        if obj.bits:
            a = self.bytes_of(obj)[0]
            self.expected.setdefault(a, []).append("M")
            ev = self.events.get(a, [])
            i = self.cursor.get(a, 0)
            if i < len(ev) and ev[i][0] == "r" and i + 1 < len(ev) and ev[i + 1][0] == "w":
                self.cursor[a] = i + 1
            b = self._next(a, "w")
            pos, w = obj.bits
            if v is not None and b is not None and (b >> pos) & ((1 << w) - 1) != v & ((1 << w) - 1):
                self.value_diffs.append((obj.key, v & ((1 << w) - 1), (b >> pos) & ((1 << w) - 1)))
            return None if b is None else (b >> pos) & ((1 << w) - 1)
        got = 0
        known = True
        for i, a in enumerate(self.bytes_of(obj)):
            self.expected.setdefault(a, []).append("W")
            b = self._next(a, "w")
            if b is None:
                known = False
            else:
                got |= b << (8 * i)
        if v is not None and known and conv(got, obj.t) != conv(v, obj.t):
            self.value_diffs.append((obj.key, conv(v, obj.t), conv(got, obj.t)))
        # The value the build wrote: where the check does not compute a
        # value (8-bit operands without integer promotion), it stands for
        # the assignment's value that a test takes.
        return conv(got, obj.t) if known else None


# R a read, F a read of every byte (that of op=, which the compilers
# document), W a write, M the read that may come before a bit-field's write.
TOKEN_RE = {"R": "r", "F": "r", "W": "w", "M": "r?w"}


def reads_of(exp):
    return exp.count("R") + exp.count("F")


def reads_in_part(rows):
    """True when an object's accesses are those the source makes but for
    bytes a read left out, which the compilers allow: a read needs only the
    bytes its result depends on (a narrowing conversion the low ones, a bit
    test the byte of the bit, a comparison the bytes up to the one that
    decides it). Each byte keeps the order of the source, no byte is read
    more often than the source reads the object, every write writes every
    byte, and each read reads one byte at least: the object's bytes
    together are read at least as often as the source reads it."""
    relaxed = {"R": "r?", "F": "r", "W": "w", "M": "r?w"}
    reads_needed = max(reads_of(exp) for _, exp, _, _ in rows)
    reads_made = sum(got.count("r") for _, _, got, _ in rows)
    if reads_made < reads_needed:
        return False
    return all(re.fullmatch("".join(relaxed[t] for t in exp), got) for _, exp, got, _ in rows)


def forget_assigned(node, I, seen=None):
    """Makes unknown every non-volatile variable that a statement (or the
    statements and expressions inside it) assigns."""
    seen = set() if seen is None else seen
    if id(node) in seen:
        return
    seen.add(id(node))
    if isinstance(node, (list, tuple)):
        for n in node:
            forget_assigned(n, I, seen)
        return
    if isinstance(node, SAssign) and not isinstance(node.target, Obj):
        I.nv[node.target.name] = None
    for v in getattr(node, "__dict__", {}).values():
        if isinstance(v, (list, tuple)) or hasattr(v, "__dict__"):
            forget_assigned(v, I, seen)


def judge(I, stmts, owner, addr_of, whole_reads):
    """Runs a group's statements on I and compares the accesses they make
    in C with the log's: the differences per byte ("bad"), their kinds,
    the values written that C does not give, a note when a test could not
    be decided, the objects read in part, and the non-volatile values
    after the group."""
    note = ""
    stmt_used = []
    done = 0
    try:
        for s in stmts:
            start = len(I.used)
            s.run(I)
            stmt_used.append((s, I.used[start:]))
            done += 1
    except Undecidable as e:
        note = " (a test's value was not read: %s)" % e
        # The statements not run to their end leave the variables they
        # assign unknown, not at their values from before.
        for s in stmts[done:]:
            forget_assigned(s, I)
    addresses = sorted(set(I.events) | set(I.expected))
    # Each statement's accesses come before the next one's (a sequence
    # point ends each), whatever objects they touch. A byte read fewer
    # times than the source reads its object (a read in part) leaves open
    # which statement each of its reads belongs to: the matching hands a
    # later statement's read to the earlier one. Such bytes keep the order
    # of their own accesses (below) but take no part here.
    unsure = {a for a in addresses
              if "".join(k for k, *_ in I.events.get(a, [])).count("r") < reads_of(I.expected.get(a, []))}
    spans = []
    for s, used in stmt_used:
        sure = [k for k in used if I.events_in_order[k] not in unsure]
        if sure:
            spans.append((min(sure), max(sure), s))
    for (_, last, s1), (first, _, s2) in zip(spans, spans[1:]):
        if last > first:
            I.order_diffs.append("an access of '%s' comes after one of '%s'" % (
                s1.c("").strip(), s2.c("").strip()))
    bad = []
    kinds = set()
    per_obj = {}
    partial = 0
    for a in addresses:
        o = owner[a]
        exp = I.expected.get(a, [])
        got = "".join(k for k, *_ in I.events.get(a, []))
        pat = "".join(TOKEN_RE[t] for t in exp)
        ok = not note and re.fullmatch(pat, got)
        per_obj.setdefault(o.key, []).append((a - addr_of(o), exp, got, ok))
    for key, rows in per_obj.items():
        if all(r[3] for r in rows):
            continue
        if not whole_reads and not note and reads_in_part(rows):
            partial += 1
            continue
        short = complete = unwritten = written = 0
        for off, exp, got, ok in rows:
            need_r = reads_of(exp)
            may_r = need_r + exp.count("M")
            need_w = exp.count("W") + exp.count("M")
            got_r, got_w = got.count("r"), got.count("w")
            if got_r > may_r:
                kinds.add("extra-read")
            if got_w > need_w:
                kinds.add("extra-write")
            if got_w < need_w:
                unwritten += 1
            elif need_w:
                written += 1
            if got_r < need_r:
                short += 1
            else:
                complete += 1
            if not ok and need_r <= got_r <= may_r and got_w == need_w:
                kinds.add("order")
            bad.append("%s[%d] expected %s got %s" % (key, off, "".join(exp) or "-", got.upper() or "-"))
        if short:
            kinds.add("partial-read" if complete else "missing-read")
        if unwritten:
            kinds.add("partial-write" if written else "missing-write")
    if note:
        kinds.add("undecided")
    if I.order_diffs and not bad:
        kinds.add("order")
        bad = I.order_diffs
    return {"bad": bad, "kinds": kinds, "note": note, "value_diffs": I.value_diffs, "partial": partial, "nv": I.nv}


def children(e):
    """The operands of an expression node (or of a statement)."""
    if isinstance(e, (Cast, Un)):
        return [e.e if isinstance(e, Cast) else e.a]
    if isinstance(e, Bin):
        return [e.a, e.b]
    if isinstance(e, CondE):
        return [e.cnd, e.a, e.b]
    if isinstance(e, (CompoundE, SAssign)):
        return [e.rhs]
    if isinstance(e, (SIncDec, SExpr)):
        return [e.e]
    if isinstance(e, SIf):
        return [e.test] + e.then + (e.els or [])
    if isinstance(e, SFor):
        return ([e.test] if e.test else []) + e.body
    if isinstance(e, CommaE):
        return [e.a, e.b]
    if isinstance(e, CallE):
        return [e.e]
    if isinstance(e, SLoop):
        return [e.test]
    return list(getattr(e, "parts", lambda: [])())


def families_read(e):
    """The volatile objects (by the bytes they share) that e reads."""
    out = set()
    work = [e]
    while work:
        x = work.pop()
        if isinstance(x, (VRead, IncDecE, CompoundE)):
            out.add(x.obj.family)
        if isinstance(x, SAssign) and isinstance(x.target, Obj) and x.op:
            out.add(x.target.family)
        work += children(x)
    return out


def unordered_nodes(stmts):
    """The nodes whose two operands C may evaluate in either order and
    which both read one volatile object: operators other than && and ||
    (and ?:), and compound assignments whose right side reads the
    object assigned."""
    out = []
    work = list(stmts)
    while work:
        x = work.pop(0)
        if isinstance(x, Bin) and x.op not in ("&&", "||"):
            if families_read(x.a) & families_read(x.b):
                out.append(x)
        elif isinstance(x, (SAssign, CompoundE)) and getattr(x, "op", ""):
            tgt = x.target if isinstance(x, SAssign) else x.obj
            if isinstance(tgt, Obj) and tgt.family in families_read(x.rhs):
                out.append(x)
        work += children(x)
    return out


def check(seed, promote, trace_lines, whole_reads=False, program=None):
    prog = (program or Program)(seed)
    syms = {}
    finals = {}
    log = []
    ended = False
    for line in trace_lines:
        p = line.split()
        if not p:
            continue
        if p[0] == "sym":
            syms[p[1]] = int(p[2], 16)
        elif p[0] in ("r", "w"):
            log.append((p[0], int(p[1], 16), int(p[2], 16)))
        elif p[0] == "end":
            ended = True
        elif p[0] == "val":
            finals[p[1]] = [int(x, 16) for x in p[2:]]
    diffs = []
    partial_ok = [0]
    if not ended:
        print("DIFF - - the run did not end")
        return 1
    for n in prog.names():
        if syms.get(n, -1) < 0 and not n.startswith("zv_where"):
            print("DIFF - - no symbol %s" % n)
            return 1
    mark = syms["zv_mark"]
    where = syms.get("zv_where", -1)
    # Cut the log at the writes of zv_mark; note the addresses written to
    # zv_where as they come.
    segments = []           # (marker value, [(kind, address, value)], where table)
    where_vals = {}
    cur = None
    for kind, a, v in log:
        if where >= 0 and where <= a < where + 2 * max(prog.where, 1):
            if kind == "w":
                i = (a - where) // 2
                old = where_vals.get(i, 0)
                where_vals[i] = (old & 0xFF00) | v if (a - where) % 2 == 0 else (old & 0xFF) | (v << 8)
            continue
        if a == mark:
            if kind == "w" and v != 0:
                cur = (v, [], dict(where_vals))
                segments.append(cur)
            continue
        if cur is not None:
            cur[1].append((kind, a, v))
    markers = [s[0] for s in segments]
    expected_markers = [g[0] for g in prog.groups]
    if markers != expected_markers:
        print("DIFF - - the groups ran as %s, not %s" % (markers[:20], expected_markers[:20]))
        return 1
    nv = {}
    ngroups = nstmts = 0
    memory = {}
    for (m, func, stmts, label), (_, events, wv) in zip(prog.groups, segments):
        # After a function's last group its frame is given back, and the
        # next function's frame may lie there.
        objs = [o for o in prog.objects_all if o.func is None or (o.func == func and label != "end")]

        def addr_of(o, wv=wv):
            if o.base[0] == "sym":
                return syms[o.base[1]] + o.offset
            if o.base[0] == "abs":
                return o.base[1] + o.offset
            return wv.get(o.base[1], -1000) + o.offset
        owner = {}
        for o in objs:
            a = addr_of(o)
            for i in range(o.size()):
                owner.setdefault(a + i, o)
        start_memory = dict(memory)
        for kind, a, v in events:
            memory[a] = v

        def attempt(flipped, addr_of=addr_of, owner=owner, start_memory=start_memory, events=events, stmts=stmts):
            """The group run with the operands of the nodes in flipped
            evaluated right to left: its differences, and the values of
            the non-volatile variables after it."""
            I = Interp(promote, dict(nv), addr_of, dict(start_memory))
            I.flipped = flipped
            I.events_in_order = []
            for kind, a, v in events:
                if a in owner:
                    I.events.setdefault(a, []).append((kind, v, len(I.events_in_order)))
                    I.events_in_order.append(a)
            return judge(I, stmts, owner, addr_of, whole_reads)

        # C leaves open which operand of most operators is evaluated first:
        # where both read one object (a timer's byte changes between two
        # reads, and a read's value may decide a later access), each order
        # of those operands is tried, and the group differs only if none
        # gives the accesses and values of the log.
        choices = unordered_nodes(stmts)[:6]
        outcome = attempt(frozenset())
        if (outcome["bad"] or outcome["value_diffs"] or outcome["note"]) and choices:
            for n in range(1, 1 << len(choices)):
                other = attempt(frozenset(id(c) for i, c in enumerate(choices) if n >> i & 1))
                if not (other["bad"] or other["value_diffs"] or other["note"]):
                    outcome = other
                    break
        ngroups += 1
        nstmts += len(stmts)
        partial_ok[0] += outcome["partial"]
        nv.clear()
        nv.update(outcome["nv"])
        text = " ".join(s.c("").strip() for s in stmts)
        text = re.sub(r"\s+", " ", text)
        bad, kinds, note = outcome["bad"], outcome["kinds"], outcome["note"]
        if bad:
            # What the build did differs: the values it stored in
            # non-volatile variables are no longer known.
            for k in list(nv):
                nv[k] = None
            diffs.append(1)
            print("DIFF %d %s | %s | %s | %s%s" % (m, label, ",".join(sorted(kinds)), text, "; ".join(bad), note))
        elif outcome["value_diffs"]:
            diffs.append(1)
            print("DIFF %d %s | value | %s | %s" % (m, label, text, "; ".join(
                "%s expected %s wrote %s" % d for d in outcome["value_diffs"])))
    # The non-volatile globals at the end.
    for v in prog.nvars:
        if not v.glob or "." in v.name:
            continue
        want = nv.get(v.name)
        if want is None or v.name not in finals:
            continue
        b = finals[v.name]
        got = conv(sum(b[i] << (8 * i) for i in range(nbytes(v.t))), v.t)
        if got != conv(want, v.t):
            diffs.append(1)
            print("DIFF end final value | value | %s | expected %d got %d" % (v.name, conv(want, v.t), got))
    print("read in part: %d objects" % partial_ok[0])
    print("checked %d groups, %d statements, %d differences" % (ngroups, nstmts, len(diffs)))
    return 1 if diffs else 0


def main(argv):
    # --bitfields (anywhere): the programs of BitfieldProgram.
    program = BitfieldProgram if "--bitfields" in argv else Program
    if "--used-values" in argv:
        program = type("UsedValues" + program.__name__, (program,), {"USED_VALUES": True})
    # --shapes=CLASSES (comma-separated, or "all"): ShapesProgram's functions.
    shapes = [a[len("--shapes="):] for a in argv if a.startswith("--shapes=")]
    if shapes:
        classes = SHAPE_CLASSES if shapes[-1] == "all" else tuple(shapes[-1].split(","))
        unknown = [c for c in classes if c not in SHAPE_CLASSES]
        if unknown:
            sys.stderr.write("volatile_gen.py: unknown shape class %s (%s or all)\n" % (
                unknown[0], ", ".join(SHAPE_CLASSES)))
            return 2
        program = type("Shapes" + program.__name__, (ShapesProgram, program), {"SHAPES": classes})
    argv = [a for a in argv if a not in ("--bitfields", "--used-values") and not a.startswith("--shapes=")]
    if len(argv) >= 2 and argv[0] == "--names":
        print(",".join(program(int(argv[1])).names()))
        return 0
    if len(argv) >= 3 and argv[0] == "--check":
        promote = "--promote" in argv
        whole_reads = "--whole-reads" in argv
        rest = [a for a in argv[1:] if a not in ("--promote", "--whole-reads")]
        with open(rest[1]) as f:
            return check(int(rest[0]), promote, f.read().splitlines(), whole_reads, program)
    if len(argv) == 2:
        with open(argv[1], "w") as f:
            f.write(program(int(argv[0])).text() + "\n")
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
