#!/usr/bin/env python3
"""Random mixed-type integer programs for scripts/mixed-diff.sh.

    mixed_gen.py [--static-locals] [--big-data] SEED OURS.c ORACLE.c

Writes one program twice, for this tool chain and for the oracle (avr-gcc),
in tests/fuzz/csmith/csmith.h's conventions (transparent_crc over every
variable, platform_main_end with the checksum), before zv_csmith_adapt.
The two files differ only in their first macros: S24/U24 are `short long`
here and __int24/__uint24 there, ROM, NEAR_ROM and FAR_ROM are `rom`, `near
rom` and `far rom` here (tables in program memory and pointers to them)
and nothing there.

What the programs use, and what csmith does not write: 8-, 16-, 24- and
32-bit integers, signed and unsigned, mixed in every operator and
comparison; casts; compound assignments by constants, by variables and by
expressions; increments and decrements of every kind of object; scalar
locals and parameters of every type, several to a frame, with local
arrays, structures and pointers beside them; global and local arrays
indexed by masked expressions; structures with byte, wider and array
members and bit-fields of 1 to 8 bits, signed and unsigned, assigned
whole and member by member and passed by pointer; pointers to locals,
globals, members and elements, read and written through; constant tables
in program memory read by index; for and while loops with small fixed
trip counts; switch statements on small values; ?:, && and ||.

Each program also takes, each with a chance of about two in three:
- unions of integer members of different widths, a small structure, a
  small array and an unsigned char array b covering every byte: globals
  (some in an array of two), a local, and a pointer to one; written
  through one member and then read through that member only, or through
  the bytes of b that the member covers (both targets are little-endian
  and pad nothing); copied whole; written by procedures and read by
  functions that take a pointer to one. Main alone uses them, and only
  its top-level statements make another member active (the generator
  follows which member each union holds); and passed to and returned
  from functions by value;
- pointers into rom tables: pointers of main read by a masked index and
  pointed at other tables of the type (no shorter than the mask), pointers
  walked over a table by increments and decrements within it at main's
  top level, functions taking a pointer to a table (`rom`, `near rom` or
  `far rom` here) that read it by index and by increments, and functions
  that return a pointer to one of two tables; pointers compared with
  tables for equality;
- function pointers: groups of functions of one type, each with a table
  of four pointers to them (written by main) and a rom table of four,
  called by a masked index, a function called with one of them as an
  argument, one returning one, and main's own pointer variables; calls
  through `(*p)(...)` too, and pointers compared for equality.

And, with a chance of about two in three too (a little less in all: they
make a text longer, and one over the limit below is drawn again),
aggregates: structure types of 1 to about 20 bytes, a few up to 40
(scalars, bit-fields of 1 to 8 bits, arrays, unsigned char arrays
initialised from strings, and structures and arrays of two structures of
the types before them), a global of each type, arrays of two, constant
ones and arrays of four in rom, pointers to them (global and main's) and
main's pointers to those pointers; functions that make one and return it
by value, that read one passed by value after writing their copy (and a
local copy of it), that return the one they are given changed or a global
one (main calls them through pointers too), that take two after a byte,
that write one through a pointer, that write through a pointer to a
pointer and point that pointer elsewhere, and that return one read through
a pointer into rom. Main copies whole structures (between globals, its
local, array elements, members and the targets of pointers; from rom, from
results of calls and of ?:; chained assignments), reads scalars of results
of calls and of ?: (bit-fields too; no array element there), reaches scalars through chains of ., -> and [], and points
the pointers elsewhere. Pointers to pointers to scalars (main's, a global
one and a global array of two) are written and read through, also by
functions taking a T **. String literals, char arrays and rom strings
initialised from strings (letters and escapes, no character above 127, so
the signedness of char does not matter) are read by a masked index,
through a pointer into rom too.

Every program is free of undefined behaviour on both sides, given
-fwrapv on the oracle (signed + - * wrap as they do here): right shifts
and left shifts take unsigned operands only, shift counts are masked below
the promoted width, divisors are (E & 0x7F) + 1, indexes are masked to
the array's length (a power of two), a signed bit-field is assigned only
values within its range and never counted up or down, pointers point at
whole objects of their type, and the functions called inside expressions
write nothing but their own locals (those that write through pointers or
to globals are void and called as statements), so that the order of
evaluation does not matter; so do the functions called through pointers,
which call none through pointers themselves. A union is read only
through the member last written or the bytes that member covers, and no
pointer is taken to a part of one. Two structures of a type are one
object or do not overlap (no structure holds one of its own type), so a
whole copy never overlaps its source in part. A pointer walked over a table is
compared with and subtracted from the same table's start only.
Conversions to a narrower signed type keep the low bits on both sides.

A program's text stays within 20000 characters (a longer one is drawn
again from a seed derived from SEED): longer ones pass 64K of program
memory in builds without the optimizer, beyond the reach of the small
memory model's 2-byte pointers to rom tables and to functions.

The calls form no cycle: a function calls only functions written before
it, directly by name, and main calls the rest; so no function is called
while it is active, and the functions that may be active together are
those on one chain of calls.

--big-data adds objects of 16 to 512 bytes, so that data crosses bank
boundaries and indexes and offsets pass 255: global arrays of 16 to 128
elements of every integer type, a 2-D array, an array of a structure whose
size is no power of two, and a structure (one or two of them) whose array
member puts its later members past offset 255. Each has a section of its
own ("#pragma udata", which the oracle ignores): one larger than a bank goes
to a section zvbig0 .. zvbig3, which zv_csmith_run -J sends to a region
joining two banks (sometimes behind a pad of 1 or 2 bytes, so that the
boundary falls inside an element); a smaller one to a section zvmidN that
the linker puts within one bank. They are uninitialised and filled by
main's first statements, join the globals that every expression and
procedure uses (masked indexes, structures by pointer), and are checked
byte by byte at the end. At main's top level they are walked by counters
of every width (up, down, by steps), by pointers (++, --, += k, -= k, *p++,
*--p, *p--, *++p) that stay within the array or one past its end, read and
written; two pointers into one array are subtracted and compared (one past
the end among them); structures are copied whole, directly and through
pointers, and reached through pointers at members past offset 255; and
functions take a pointer and a count of some width and sum as many
elements (by increments, decrements or index), procedures write as many,
and functions walk an array of the structures.

--static-locals writes programs that mean the same when the locals and
parameters of the non-extended program are static (-scs, initialised once
at start-up) or overlay (-sco, sharing bytes between functions never
active together, initialised in every call): a local of a function other
than main has no initialiser and is assigned in the function's first
statements, before anything reads it; some of those are declared static,
or OVL (overlay here, auto for the oracle), which then keep an
initialiser, read from parameters, globals and other initialised locals
only; each procedure has one or two static locals with constant
initialisers that keep their values from call to call (procedures are
called as statements, so in a fixed order). main's locals keep their
initialisers (main runs once). The program defines ZV_NO_SAFE_MATH, which
leaves csmith.h's unused safe functions out: their static parameters
alone would take most of a bank. Each function's static data goes into a
section of its own ("#pragma udata", which the oracle ignores): one
section is placed within one bank, and the whole program's may not fit.
It leaves out unions, aggregates, pointers into rom tables and function pointers:
their functions are not written for static locals, and a call through a
pointer does not link with overlay locals.
"""
import random
import sys

T_SC, T_UC, T_SI, T_UI, T_S24, T_U24, T_SL, T_UL = range(8)
TYPES = [("signed char", 8, True), ("unsigned char", 8, False), ("int", 16, True), ("unsigned int", 16, False),
         ("S24", 24, True), ("U24", 24, False), ("long", 32, True), ("unsigned long", 32, False)]
UNSIGNED = [t for t in TYPES if not t[2]]


def tsize(t):
    return t[1] // 8


class Obj:
    """An lvalue: its text, its type, and what may be done to it."""

    def __init__(self, text, t, bf=None, in_union=False):
        self.text = text
        self.t = t          # an entry of TYPES (for a bit-field: its declared type)
        self.bf = bf        # (width, signed) for a bit-field
        self.in_union = in_union  # a part of a union's member: no pointer takes its address


class Gen:
    def __init__(self, seed, static_locals=False, big_data=False):
        self.R = random.Random(seed)
        self.static_locals = static_locals
        self.big_data = big_data
        self.big_names = set()  # the big objects (see big_globals), checked byte by byte
        self.sections = 0
        self.out = []
        self.structs = []   # (name, [(member, type, bf or None, array length or 0)])
        self.gscalars = []  # Obj
        self.garrays = []   # (name, type, length)
        self.gstructs = []  # (name, struct index, array length or 0)
        self.tables = []    # (name, type, length): rom tables
        self.funcs = []     # (name, ret type, [param types]): callable inside expressions
        self.procs = []     # (name, [param kinds]): void, called as statements
        R = self.R
        # The features of this program beside the integers: each in about
        # two programs of three.
        self.use_unions = R.random() < 0.65 and not static_locals
        self.use_romptr = R.random() < 0.65 and not static_locals
        self.use_fptr = R.random() < 0.65 and not static_locals
        self.unions = []    # (name, [(member, kind, info)], size): see union_types
        self.uobjs = []     # union objects of main: dicts, see union_objects
        self.romfuncs = []  # (name, ret type, table type, mask): T f(const ROM T *t, unsigned char k)
        self.romsels = []   # (name, table type, mask): const ROM T *f(unsigned char k)
        self.fgroups = []   # dicts: typedef, functions, table, apply, choose; see fptr_groups
        self.romwalk = []   # (name, table type): pointers of main walked over a table
        self.table_types = {}  # table type -> [(name, length)]
        self.uprocs = []
        self.ureaders = []
        self.umakers = []   # (name, union index, member index, [param types]): a union returned
        self.uusers = []    # (name, union index, member index): a union passed by value

    # ---------------------------------------------------------------- values
    def const(self, t):
        R = self.R
        v = R.choice([0, 1, 2, 3, 5, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFF, 0x800000,
                      0xFFFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, R.getrandbits(t[1]), R.getrandbits(8),
                      R.getrandbits(16), -1 & 0xFFFFFFFF, -2 & 0xFFFFFFFF])
        v &= (1 << t[1]) - 1
        return "((%s)0x%XUL)" % (t[0], v)

    def bf_const(self, w, signed):
        if signed:
            return str(self.R.randint(-(1 << (w - 1)), (1 << (w - 1)) - 1))
        return str(self.R.randint(0, (1 << w) - 1))

    # ---------------------------------------------------------- the objects
    def struct_members(self, si, prefix):
        """Every member of struct si as Objs (array members by a fixed index)."""
        res = []
        for m, t, bf, n in self.structs[si][1]:
            if n:
                for k in range(n):
                    res.append(Obj("%s%s[%d]" % (prefix, m, k), t))
            else:
                res.append(Obj(prefix + m, t, bf))
        return res

    def pick_obj(self, sc, depth, writable=True):
        """An lvalue of the scope sc, built on the spot (array elements by a
        masked index, members, targets of pointers)."""
        R = self.R
        kinds = []
        if sc["scalars"]:
            kinds += ["scalar"] * 6
        if sc["arrays"]:
            kinds += ["array"] * 2
        if sc.get("uarrays"):
            kinds += ["uarray"] * 2
        if sc["structs"]:
            kinds += ["struct"] * 3
        if sc["ptrs"]:
            kinds += ["ptr"] * 2
        if sc["sptrs"]:
            kinds += ["sptr"] * 2
        if sc.get("b2d"):
            kinds += ["b2d"] * 2
        k = R.choice(kinds)
        if k == "scalar":
            return R.choice(sc["scalars"])
        if k == "array":
            name, t, n = R.choice(sc["arrays"])
            return Obj("%s[%s]" % (name, self.index(sc, depth, n)), t)
        if k == "uarray":
            name, t, n = R.choice(sc["uarrays"])
            return Obj("%s[%s]" % (name, self.index(sc, depth, n)), t, in_union=True)
        if k == "struct":
            name, si, n = R.choice(sc["structs"])
            if n:
                name = "%s[%s]" % (name, self.index(sc, depth, n))
            m, t, bf, an = R.choice(self.structs[si][1])
            if an:
                return Obj("%s.%s[%s]" % (name, m, self.index(sc, depth, an)), t)
            return Obj("%s.%s" % (name, m), t, bf)
        if k == "ptr":
            name, t = R.choice(sc["ptrs"])
            return Obj("(*%s)" % name, t)
        if k == "b2d":
            name, t, rows, cols = R.choice(sc["b2d"])
            return Obj("%s[%s][%s]" % (name, self.index(sc, depth, rows), self.index(sc, depth, cols)), t)
        name, si = R.choice(sc["sptrs"])
        m, t, bf, an = R.choice(self.structs[si][1])
        if an:
            return Obj("%s->%s[%s]" % (name, m, self.index(sc, depth, an)), t)
        return Obj("%s->%s" % (name, m), t, bf)

    def index(self, sc, depth, n):
        R = self.R
        if sc.get("loopvars") and R.random() < 0.3:
            return "%s & %d" % (R.choice(sc["loopvars"]), n - 1)
        if R.random() < 0.2:
            return str(R.randrange(n))
        return "(%s) & %d" % (self.expr(sc, min(depth, 1)), n - 1)

    # ---------------------------------------------------------- expressions
    def leaf(self, sc):
        R = self.R
        k = R.random()
        if k < 0.2:
            return self.const(R.choice(TYPES))
        if k < 0.3 and self.tables:
            name, t, n = R.choice(self.tables)
            return "%s[%s]" % (name, self.index(sc, 0, n))
        if k < 0.38 and sc.get("romptrs"):
            name, t, m = R.choice(sc["romptrs"])
            if R.random() < 0.5:
                return "%s[%s]" % (name, self.index(sc, 0, m + 1))
            return "*(%s + (%s))" % (name, self.index(sc, 0, m + 1))
        if k < 0.44 and self.romfuncs and sc.get("calls", True):
            return self.rom_call(sc)
        if k < 0.5 and sc.get("ro"):
            name, n = R.choice(sc["ro"])
            return "%s[%s]" % (name, self.index(sc, 0, n))
        if k < 0.56 and self.fgroups and sc.get("calls", True):
            if R.random() < 0.2:
                grp = R.choice(self.fgroups)
                return "(%s %s %s)" % (self.fptr_value(sc, grp), R.choice(["==", "!="]), self.fptr_value(sc, grp))
            return self.fptr_call(sc, 1)
        if k < 0.58 and sc.get("romptrs"):
            name, t, m = R.choice(sc["romptrs"])
            return "(%s %s %s)" % (name, R.choice(["==", "!="]), self.rom_table_expr(sc, t)[0])
        return self.pick_obj(sc, 0).text

    def expr(self, sc, depth):
        R = self.R
        if depth <= 0 or R.random() < 0.2:
            return self.leaf(sc)
        k = R.random()
        a = self.expr(sc, depth - 1)
        if k < 0.30:
            op = R.choice(["+", "-", "*", "&", "|", "^", "+", "-"])
            return "(%s %s %s)" % (a, op, self.expr(sc, depth - 1))
        if k < 0.42:
            # A comparison of two chosen types.
            op = R.choice(["==", "!=", "<", ">", "<=", ">="])
            t1, t2 = R.choice(TYPES), R.choice(TYPES)
            return "((%s)%s %s (%s)%s)" % (t1[0], a, op, t2[0], self.expr(sc, depth - 1))
        if k < 0.48:
            op = R.choice(["&&", "||"])
            return "(%s %s %s)" % (a, op, self.expr(sc, depth - 1))
        if k < 0.54:
            op = R.choice(["/", "%"])
            return "(%s %s ((%s & 0x7F) + 1))" % (a, op, self.expr(sc, depth - 1))
        if k < 0.61:
            t = R.choice(UNSIGNED[1:])
            return "((%s)%s << (%s & %d))" % (t[0], a, self.expr(sc, depth - 1), R.choice([7, t[1] - 1]))
        if k < 0.67:
            t = R.choice(UNSIGNED)
            return "((%s)%s >> (%s & %d))" % (t[0], a, self.expr(sc, depth - 1), R.choice([7, t[1] - 1]))
        if k < 0.77:
            return "((%s)%s)" % (R.choice(TYPES)[0], a)
        if k < 0.82:
            return "(%s%s)" % (R.choice(["-", "~", "!"]), a)
        if k < 0.88:
            return "(%s ? %s : %s)" % (a, self.expr(sc, depth - 1), self.expr(sc, depth - 1))
        if self.funcs and sc.get("calls", True):
            f = R.choice(self.funcs)
            args = [self.expr(sc, depth - 1) for _ in f[2]]
            return "%s(%s)" % (f[0], ", ".join(args))
        return a

    # ----------------------------------------------------------- statements
    def assign(self, sc, depth):
        R = self.R
        o = self.pick_obj(sc, 1)
        if o.bf:
            w, signed = o.bf
            if signed or R.random() < 0.4:
                # Within the field's range: no implementation-defined conversion.
                m = (1 << w) - 1
                if signed:
                    return "%s = (signed char)((signed char)((unsigned char)%s & %d) - %d);" % (
                        o.text, self.expr(sc, depth), m, 1 << (w - 1))
                return "%s = (unsigned char)%s & %d;" % (o.text, self.expr(sc, depth), m)
            k = R.random()
            if k < 0.3:
                return "%s%s;" % (o.text, R.choice(["++", "--"])) if R.random() < 0.5 else "%s%s;" % (
                    R.choice(["++", "--"]), o.text)
            if k < 0.6:
                return "%s %s %s;" % (o.text, R.choice(["+=", "-=", "*=", "&=", "|=", "^="]),
                                      self.const(R.choice(TYPES)))
            if k < 0.8:
                return "%s >>= (%s & 7);" % (o.text, self.expr(sc, 1))
            return "%s %s %s;" % (o.text, R.choice(["+=", "-=", "^=", "|=", "&="]), self.expr(sc, depth))
        t = o.t
        k = R.random()
        if k < 0.18:
            op = R.choice(["+=", "-=", "*=", "&=", "|=", "^=", "=", "&=", "|="])
            v = R.choice([0, 1, 2, 0x7F, 0x80, 0xFE, 0xFF, 0x100, 0xFF00, 0xFFFF, 0x10000, 0xFFFFFF, 0xFFFFFFFF,
                          R.getrandbits(8)])
            if R.random() < 0.5:
                return "%s %s 0x%XUL;" % (o.text, op, v)
            return "%s %s ((%s)0x%XUL);" % (o.text, op, t[0], v & ((1 << t[1]) - 1))
        if k < 0.5:
            op = R.choice(["=", "=", "=", "+=", "-=", "*=", "&=", "|=", "^="])
            return "%s %s %s;" % (o.text, op, self.expr(sc, depth))
        if k < 0.6:
            # By another variable.
            op = R.choice(["=", "+=", "-=", "*=", "&=", "|=", "^="])
            return "%s %s %s;" % (o.text, op, self.pick_obj(sc, 0).text)
        if k < 0.66:
            return "%s %s ((%s & 0x7F) + 1);" % (o.text, R.choice(["/=", "%="]), self.expr(sc, 1))
        if k < 0.74:
            if t[2]:
                return "%s = %s;" % (o.text, self.expr(sc, depth))
            return "%s %s (%s & %d);" % (o.text, R.choice([">>=", "<<="]), self.expr(sc, 1),
                                         R.choice([7, t[1] - 1]))
        return "%s%s;" % (o.text, R.choice(["++", "--"])) if R.random() < 0.5 else "%s%s;" % (
            R.choice(["++", "--"]), o.text)

    def block(self, sc, n, depth, level):
        return "{ " + " ".join(self.stmt(sc, depth, level) for _ in range(n)) + " }"

    def stmt(self, sc, depth=3, level=0):
        R = self.R
        k = R.random()
        if level < 2 and k < 0.08:
            v = "ij"[level]
            inner = dict(sc, loopvars=sc.get("loopvars", []) + [v])
            n = R.randint(1, 4)
            if R.random() < 0.6:
                return "for (%s = 0; %s < %d; %s++) %s" % (v, v, n, v, self.block(inner, R.randint(1, 2), 2, level + 1))
            return "%s = %d; while (%s != 0) { %s--; %s }" % (v, n, v, v, self.block(inner, R.randint(1, 2), 2, level + 1))
        if level < 2 and k < 0.13:
            cases = []
            for c in range(R.randint(2, 4)):
                body = self.stmt(sc, 2, level + 1)
                cases.append("case %d: %s%s" % (c, body, " break;" if R.random() < 0.75 else ""))
            if R.random() < 0.5:
                cases.append("default: %s" % self.stmt(sc, 2, level + 1))
            return "switch ((unsigned char)%s & 3) { %s }" % (self.expr(sc, 2), " ".join(cases))
        if level < 2 and k < 0.2:
            s = "if (%s) %s" % (self.expr(sc, 3), self.block(sc, R.randint(1, 2), 2, level + 1))
            if R.random() < 0.6:
                s += " else " + self.block(sc, R.randint(1, 2), 2, level + 1)
            return s
        if sc.get("procs") and k < 0.3:
            p = R.choice(sc["procs"])
            return "%s(%s);" % (p[0], ", ".join(self.arg(sc, a) for a in p[1]))
        if sc["ptrs"] and k < 0.34:
            name, t = R.choice(sc["ptrs"])
            a = self.address_of(sc, t)
            if a:
                return "%s = %s;" % (name, a)
        if sc.get("romptrs") and k < 0.355:
            name, t, m = R.choice(sc["romptrs"])
            return "%s = %s;" % (name, self.rom_table_expr(dict(sc, romptrs=[]), t)[0])
        if sc.get("struct_copy") and k < 0.37:
            a, b = R.choice(sc["struct_copy"])
            return "%s = %s;" % (a, b) if R.random() < 0.5 else "%s = %s;" % (b, a)
        return self.assign(sc, depth)

    def address_of(self, sc, t, funcs_local_only=False):
        """&object of type t (never a bit-field)."""
        R = self.R
        cands = [o.text for o in sc["scalars"] if o.t == t and not o.bf and not o.in_union]
        for name, at, n in sc["arrays"]:
            if at == t:
                cands.append("%s[%s]" % (name, self.index(sc, 0, n)))
        for name, si, n in sc["structs"]:
            for m, mt, bf, an in self.structs[si][1]:
                if mt == t and not bf:
                    base = "%s[%s]" % (name, self.index(sc, 0, n)) if n else name
                    cands.append("%s.%s%s" % (base, m, "[%s]" % self.index(sc, 0, an) if an else ""))
        return "&" + R.choice(cands) if cands else None

    def arg(self, sc, kind):
        if kind[0] == "ptr":
            return self.address_of(sc, kind[1])
        if kind[0] == "sptr":
            R = self.R
            cands = []
            for name, si, n in sc["structs"]:
                if si == kind[1]:
                    cands.append("&" + ("%s[%s]" % (name, self.index(sc, 0, n)) if n else name))
            return R.choice(cands)
        return self.expr(sc, 2)


    # -------------------------------------------------------------- unions
    def union_types(self):
        """Union types: integer members of different widths, a small
        structure, a small array and an unsigned char array b covering
        every byte (sizes: no padding on either side)."""
        R = self.R
        out = self.out
        for ui in range(R.randint(1, 2)):
            members = []
            for j, t in enumerate(R.sample(TYPES, R.randint(2, 3))):
                members.append(("m%d" % j, "scalar", t))
            if R.random() < 0.6:
                members.append(("s", "struct", [("x", R.choice(TYPES)), ("y", R.choice(TYPES[:4]))]))
            if R.random() < 0.6:
                t = R.choice(TYPES[:4])
                members.append(("a", "array", (t, R.choice([2, 4]) if tsize(t) == 1 else 2)))
            R.shuffle(members)
            size = max(self.member_size(m) for m in members)
            members.insert(R.randrange(len(members) + 1), ("b", "bytes", size))
            decl = []
            for m, kind, info in members:
                if kind == "scalar":
                    decl.append("%s %s;" % (info[0], m))
                elif kind == "struct":
                    decl.append("struct { %s } %s;" % (" ".join("%s %s;" % (t[0], f) for f, t in info), m))
                elif kind == "array":
                    decl.append("%s %s[%d];" % (info[0][0], m, info[1]))
                else:
                    decl.append("unsigned char %s[%d];" % (m, info))
            out.append("union U%d { %s };" % (ui, " ".join(decl)))
            self.unions.append(("U%d" % ui, members, size))

    @staticmethod
    def member_size(member):
        m, kind, info = member
        if kind == "scalar":
            return tsize(info)
        if kind == "struct":
            return sum(tsize(t) for f, t in info)
        if kind == "array":
            return tsize(info[0]) * info[1]
        return info

    def member_init(self, member):
        m, kind, info = member
        if kind == "scalar":
            return self.const(info)
        if kind == "struct":
            return "{ %s }" % ", ".join(self.const(t) for f, t in info)
        if kind == "array":
            return "{ %s }" % ", ".join(self.const(info[0]) for _ in range(info[1]))
        return "{ %s }" % ", ".join(self.const(TYPES[T_UC]) for _ in range(info))

    def union_parts(self, uo):
        """What may be done to union object uo now: its active member's parts
        (read and written), and the bytes that member covers (read through
        b, unless b is the active member)."""
        members = self.unions[uo["ui"]][1]
        m, kind, info = members[uo["active"]]
        scalars, arrays, ro = [], [], []
        covered = self.member_size(members[uo["active"]])
        p2 = 1
        while p2 * 2 <= covered:
            p2 *= 2
        for prefix in uo["prefixes"]:
            if kind == "scalar":
                scalars.append(Obj(prefix + m, info, in_union=True))
            elif kind == "struct":
                for f, t in info:
                    scalars.append(Obj("%s%s.%s" % (prefix, m, f), t, in_union=True))
            elif kind == "array":
                arrays.append((prefix + m, info[0], info[1]))
            else:
                arrays.append((prefix + m, TYPES[T_UC], p2))
                scalars.append(Obj("%s%s[%d]" % (prefix, m, covered - 1), TYPES[T_UC], in_union=True))
            for bm, bkind, bn in members:
                if bkind == "bytes" and bm != m:
                    ro.append((prefix + bm, p2))
        return scalars, arrays, ro

    def union_refresh(self, sc, leave_out=None):
        sc["scalars"][:] = [o for o in sc["scalars"] if not o.in_union]
        sc["uarrays"][:] = []
        sc["ro"][:] = []
        for uo in self.uobjs:
            if uo is leave_out:
                continue
            a, b, c = self.union_parts(uo)
            sc["scalars"].extend(a)
            sc["uarrays"].extend(b)
            sc["ro"].extend(c)

    def union_write_member(self, sc, prefix, member):
        """Statements that write every part of member through prefix."""
        m, kind, info = member
        if kind == "scalar":
            return ["%s%s = %s;" % (prefix, m, self.expr(sc, 2))]
        if kind == "struct":
            return ["%s%s.%s = %s;" % (prefix, m, f, self.expr(sc, 2)) for f, t in info]
        n = info[1] if kind == "array" else info
        if self.R.random() < 0.3:
            return ["for (i = 0; i < %d; i++) %s%s[i] = %s;" % (n, prefix, m, self.expr(dict(sc, loopvars=["i"]), 1))]
        return ["%s%s[%d] = %s;" % (prefix, m, k, self.expr(sc, 1)) for k in range(n)]

    def union_stmt(self, sc):
        """At the top level of main: make another member active, copy a
        whole union, or write and read one through a function."""
        R = self.R
        uo = R.choice(self.uobjs)
        ui = uo["ui"]
        members = self.unions[ui][1]
        k = R.random()
        same = [o for o in self.uobjs if o["ui"] == ui and o is not uo]
        if k < 0.2 and same:
            src = R.choice(same)
            uo["active"] = src["active"]
            self.union_refresh(sc)
            return "%s = %s;" % (self.union_whole(uo), self.union_whole(src))
        writers = [w for w in self.uprocs if w[1] == ui]
        if k < 0.35 and writers:
            name, _, mi, params = R.choice(writers)
            args = "".join(", " + self.expr(sc, 2) for _ in params)
            uo["active"] = mi
            self.union_refresh(sc)
            return "%s(%s%s);" % (name, self.union_address(uo), args)
        makers = [w for w in self.umakers if w[1] == ui]
        if k < 0.5 and makers:
            name, _, mi, params = R.choice(makers)
            args = ", ".join(self.expr(sc, 2) for _ in params)
            uo["active"] = mi
            self.union_refresh(sc)
            return "%s = %s(%s);" % (self.union_whole(uo), name, args)
        users = [r for r in self.uusers if r[1] == ui and r[2] == uo["active"]]
        if k < 0.6 and users:
            o = R.choice([o for o in sc["scalars"] if not o.bf])
            return "%s %s %s(%s);" % (o.text, R.choice(["=", "+=", "^="]), R.choice(users)[0], self.union_whole(uo))
        readers = [r for r in self.ureaders if r[1] == ui and r[2] == uo["active"]]
        if k < 0.7 and readers:
            o = R.choice([o for o in sc["scalars"] if not o.bf])
            return "%s %s %s(%s);" % (o.text, R.choice(["=", "+=", "^="]), R.choice(readers)[0],
                                      self.union_address(uo))
        # Written whole through another (or the same) member, from values
        # that do not read the union itself.
        mi = R.randrange(len(members))
        self.union_refresh(sc, leave_out=uo)
        stmts = self.union_write_member(sc, R.choice(uo["prefixes"]), members[mi])
        uo["active"] = mi
        self.union_refresh(sc)
        return " ".join(stmts)

    @staticmethod
    def union_whole(uo):
        p = uo["prefixes"][0]
        return p[:-1] if p.endswith(".") else "(*%s)" % p[:-2]

    def union_address(self, uo):
        p = self.R.choice(uo["prefixes"])
        return "&" + p[:-1] if p.endswith(".") else p[:-2]

    def union_functions(self):
        """Procedures that make one member active through a pointer, and
        functions that read one member (and the bytes it covers)."""
        R = self.R
        out = self.out
        self.uprocs = []    # (name, union index, member index, [param types])
        self.ureaders = []  # (name, union index, member index)
        for ui, (uname, members, size) in enumerate(self.unions):
            for j in range(R.randint(0, 2)):
                mi = R.randrange(len(members))
                params = [R.choice(TYPES) for _ in range(R.randint(1, 2))]
                name = "uw%d_%d" % (ui, j)
                out.append("static void %s(union %s *up%s)" % (name, uname, "".join(
                    ", %s v%d" % (t[0], k) for k, t in enumerate(params))))
                out.append("{")
                out.append("  unsigned char i, j;")
                sc = {"scalars": [Obj("v%d" % k, t) for k, t in enumerate(params)], "arrays": [], "structs": [],
                      "ptrs": [], "sptrs": [], "init": [], "struct_copy": [], "calls": False}
                for st in self.union_write_member(sc, "up->", members[mi]):
                    out.append("  " + st)
                out.append("}")
                self.uprocs.append((name, ui, mi, params))
            for j in range(R.randint(0, 2)):
                mi = R.randrange(len(members))
                ret = R.choice(TYPES)
                name = "ur%d_%d" % (ui, j)
                self.union_reader(out, name, ret, "union %s *up" % uname, ui, mi, "up->")
                self.ureaders.append((name, ui, mi))
            # By value: one that returns a union holding one member, one that
            # reads one member of the union it is given.
            if R.random() < 0.7:
                mi = R.randrange(len(members))
                params = [R.choice(TYPES) for _ in range(R.randint(1, 2))]
                name = "um%d" % ui
                out.append("static union %s %s(%s)" % (uname, name, ", ".join(
                    "%s v%d" % (t[0], k) for k, t in enumerate(params))))
                out.append("{")
                out.append("  unsigned char i, j;")
                out.append("  union %s u;" % uname)
                sc = {"scalars": [Obj("v%d" % k, t) for k, t in enumerate(params)], "arrays": [], "structs": [],
                      "ptrs": [], "sptrs": [], "init": [], "struct_copy": [], "calls": False}
                for st in self.union_write_member(sc, "u.", members[mi]):
                    out.append("  " + st)
                out.append("  return u;")
                out.append("}")
                self.umakers.append((name, ui, mi, params))
            if R.random() < 0.7:
                mi = R.randrange(len(members))
                ret = R.choice(TYPES)
                name = "uu%d" % ui
                self.union_reader(out, name, ret, "union %s u" % uname, ui, mi, "u.")
                self.uusers.append((name, ui, mi))

    def union_reader(self, out, name, ret, param, ui, mi, prefix):
        """A function returning an expression that reads member mi of the
        union it is given (param, reached as prefix) and nothing else."""
        out.append("static %s %s(%s)" % (ret[0], name, param))
        out.append("{")
        out.append("  unsigned char i, j;")
        sc = {"scalars": [], "arrays": [], "structs": [], "ptrs": [], "sptrs": [], "init": [],
              "struct_copy": [], "uarrays": [], "ro": [], "calls": False}
        saved = self.uobjs
        self.uobjs = [{"ui": ui, "active": mi, "prefixes": [prefix]}]
        self.union_refresh(sc)
        self.uobjs = saved
        out.append("  return %s;" % self.expr(sc, 3))
        out.append("}")

    def union_objects(self, out, sc):
        """Global unions (an array of two among them), a local one and a
        pointer to a global one, for main."""
        R = self.R
        for ui, (uname, members, size) in enumerate(self.unions):
            for j in range(R.randint(1, 2)):
                name = "gu%d_%d" % (ui, j)
                if R.random() < 0.3:
                    self.out.append("static union %s %s[2] = { { %s }, { %s } };" % (
                        uname, name, self.member_init(members[0]), self.member_init(members[0])))
                    for e in range(2):
                        self.uobjs.append({"ui": ui, "active": 0, "prefixes": ["%s[%d]." % (name, e)]})
                else:
                    self.out.append("static union %s %s = { %s };" % (uname, name, self.member_init(members[0])))
                    self.uobjs.append({"ui": ui, "active": 0, "prefixes": [name + "."]})
        for ui, (uname, members, size) in enumerate(self.unions):
            if R.random() < 0.7:
                name = "lu%d" % ui
                out.append("  union %s %s;" % (uname, name))
                mi = R.randrange(len(members))
                sc["init"].extend(self.union_write_member(dict(sc, calls=False), name + ".", members[mi]))
                self.uobjs.append({"ui": ui, "active": mi, "prefixes": [name + "."]})
            targets = [o for o in self.uobjs if o["ui"] == ui]
            if R.random() < 0.6:
                uo = R.choice(targets)
                name = "lup%d" % ui
                out.append("  union %s *%s;" % (uname, name))
                sc["init"].append("%s = &%s;" % (name, uo["prefixes"][0][:-1]))
                uo["prefixes"].append(name + "->")

    # ---------------------------------------------------------- aggregates
    def aggregates(self):
        """Structure types for values (struct X0, X1, ...): scalar members,
        bit-fields, arrays, unsigned char arrays initialised from strings,
        and members that are structures or arrays of two structures of the
        types before them; a global of each type, arrays of them, constant
        ones in rom, global pointers to them and to scalars, strings; and
        the functions that take and return them by value or through
        pointers to pointers. Main's own objects and statements follow in
        aggr_locals and aggr_stmt."""
        R = self.R
        self.use_aggr = R.random() < 0.65 and not self.static_locals
        if not self.use_aggr:
            return
        out = self.out
        self.xtypes = []    # per type: [(member, kind, info)], kinds in aggr_type
        self.xroots = []    # (name, type, array length or 0, writable, kind): see aggr_object
        self.xmk = {}       # type -> (name, [param types]): struct Xi xmk(...)
        self.xuse = {}      # type -> (name, ret type, param type): T xuse(struct Xi s, T v)
        self.xtr = {}       # type -> (name, param type): struct Xi xtr(struct Xi s, T v)
        self.xpw = {}       # type -> (name, param type): void xpw(struct Xi *p, struct Xi v, T w)
        self.xpps = {}      # type -> name: void xpps(struct Xi **pp, struct Xi *q)
        self.xcp = {}       # type -> name: struct Xi xcp(const ROM struct Xi *p)
        self.xqs = []       # (type, global pointer, global array of two pointers, reader, writer)
        self.xstrs = []     # (text, length): char arrays and string literals, read by index
        self.xfps = []      # types whose xtr main also calls through a pointer xf
        for k in range(R.randint(2, 3)):
            self.xtypes.append(self.aggr_type(k))
            decl = []
            for m, kind, info in self.xtypes[k]:
                if kind == "s":
                    decl.append("%s %s;" % (info[0], m))
                elif kind == "bf":
                    decl.append("%s %s : %d;" % (info[0][0], m, info[1][0]))
                elif kind == "arr":
                    decl.append("%s %s[%d];" % (info[0][0], m, info[1]))
                elif kind == "str":
                    decl.append("unsigned char %s[%d];" % (m, info))
                elif kind == "sub":
                    decl.append("struct X%d %s;" % (info, m))
                else:
                    decl.append("struct X%d %s[%d];" % (info[0], m, info[1]))
            out.append("struct X%d { %s };" % (k, " ".join(decl)))
        for xi in range(len(self.xtypes)):
            out.append("static struct X%d xg%d = %s;" % (xi, xi, self.aggr_init(xi)))
            self.xroots.append(("xg%d" % xi, xi, 0, True, "obj"))
            if R.random() < 0.5:
                out.append("static struct X%d xga%d[2] = { %s, %s };" % (xi, xi, self.aggr_init(xi), self.aggr_init(xi)))
                self.xroots.append(("xga%d" % xi, xi, 2, True, "obj"))
            if R.random() < 0.5:
                out.append("static const ROM struct X%d xr%d = %s;" % (xi, xi, self.aggr_init(xi)))
                self.xroots.append(("xr%d" % xi, xi, 0, False, "obj"))
            if R.random() < 0.4:
                out.append("static const ROM struct X%d xra%d[4] = { %s };" % (
                    xi, xi, ", ".join(self.aggr_init(xi) for _ in range(4))))
                self.xroots.append(("xra%d" % xi, xi, 4, False, "obj"))
            if R.random() < 0.5:
                out.append("static struct X%d *xgp%d = &xg%d;" % (xi, xi, xi))
                self.xroots.append(("xgp%d" % xi, xi, 0, True, "ptr"))
        # Strings: unsigned char arrays written like any array, char
        # arrays and rom strings of letters, read only.
        n = R.choice([4, 8, 16])
        out.append("static unsigned char xs0[%d] = %s;" % (n, self.aggr_string(n)))
        self.xstrs.append(("xs0", n))
        self.garrays.append(("xs0", TYPES[T_UC], n))
        n = R.choice([4, 8, 16])
        out.append("static char xc0[%s] = %s;" % (R.choice([str(n), ""]), self.aggr_string(n, full=True)))
        self.xstrs.append(("xc0", n))
        n = R.choice([4, 8, 16])
        out.append("static const ROM char xrs0[] = %s;" % self.aggr_string(n, full=True))
        self.xstrs.append(("xrs0", n))
        # Pointers to pointers to scalars: a global pointer and an array of
        # two, pointing at globals of the type.
        for q in range(R.randint(1, 2)):
            t = R.choice(self.gscalars).t
            gl = [o.text for o in self.gscalars if o.t == t]
            out.append("static %s *xgq%d = &%s;" % (t[0], q, R.choice(gl)))
            out.append("static %s *xgqa%d[2] = { &%s, &%s };" % (t[0], q, R.choice(gl), R.choice(gl)))
            rd, wr = "xppr%d" % q, "xppw%d" % q
            v = R.choice(TYPES)
            sc = self.aggr_scope([Obj("(**pp)", t), Obj("v", v), Obj("(*pp)[0]", t)])
            out.append("static %s %s(%s **pp, %s v)" % (R.choice(TYPES)[0], rd, t[0], v[0]))
            out.append("{")
            out.append("  return %s;" % self.expr(sc, 2))
            out.append("}")
            out.append("static void %s(%s **pp, %s *q, %s v)" % (wr, t[0], t[0], v[0]))
            out.append("{")
            out.append("  %s" % self.assign_to(Obj("(**pp)", t), sc, 2))
            out.append("  *pp = q;")
            out.append("  %s" % self.assign_to(Obj("(**pp)", t), sc, 2))
            out.append("}")
            self.xqs.append((t, "xgq%d" % q, "xgqa%d" % q, rd, wr))
        for xi in range(len(self.xtypes)):
            self.aggr_functions(xi)
        # Two structures by value after a byte.
        self.xtwo = []      # (name, type, type): T xtwo(unsigned char k, struct Xa p, struct Xb q)
        for j in range(R.randint(0, 2)):
            xa, xb = R.randrange(len(self.xtypes)), R.randrange(len(self.xtypes))
            name = "xtwo%d" % j
            out.append("static %s %s(unsigned char k, struct X%d p, struct X%d q)" % (
                R.choice(TYPES)[0], name, xa, xb))
            out.append("{")
            sc = self.aggr_scope([Obj("k", TYPES[T_UC])] + self.aggr_leaves(xa, "p.") + self.aggr_leaves(xb, "q."))
            out.append("  " + self.assign_to(self.aggr_leaf(xb, "q.", sc), sc, 2))
            out.append("  return %s;" % self.expr(sc, 3))
            out.append("}")
            self.xtwo.append((name, xa, xb))

    def aggr_type(self, k):
        """The members of a new structure type: (name, kind, info) with kind
        s (info: type), bf (base type, (width, signed)), arr (type, length),
        str (length), sub (type index), suba (type index, length)."""
        R = self.R
        limit = R.choice([1, 2, 3, 4, 5, 6, 8, 12, 16, 20, 20, 28, 40])
        members = []
        size = 0
        for j in range(R.randint(1, 6)):
            for attempt in range(3):
                r = R.random()
                if r < 0.25:
                    w = R.randint(1, 8)
                    signed = R.random() < 0.4
                    base = R.choice(["signed int", "signed char"] if signed else ["unsigned int", "unsigned char"])
                    m, sz = ("bf", ((base, 8, signed), (w, signed))), 1
                elif r < 0.45 and k:
                    xi = R.randrange(k)
                    m, sz = ("sub", xi), self.aggr_size(xi)
                elif r < 0.55 and k:
                    xi = R.randrange(k)
                    m, sz = ("suba", (xi, 2)), 2 * self.aggr_size(xi)
                elif r < 0.65:
                    t = R.choice(TYPES[:4])
                    n = R.choice([2, 4])
                    m, sz = ("arr", (t, n)), n * tsize(t)
                elif r < 0.72:
                    n = R.choice([2, 4, 8])
                    m, sz = ("str", n), n
                else:
                    t = R.choice(TYPES)
                    m, sz = ("s", t), tsize(t)
                if size + sz <= limit:
                    members.append(("c%d" % j,) + m)
                    size += sz
                    break
        if not members:
            members.append(("c0", "s", TYPES[T_UC]))
        return members

    def aggr_size(self, xi):
        """Bytes of a structure type, a bit-field counted as one byte."""
        s = 0
        for m, kind, info in self.xtypes[xi]:
            if kind == "s":
                s += tsize(info)
            elif kind == "bf":
                s += 1
            elif kind == "arr":
                s += tsize(info[0]) * info[1]
            elif kind == "str":
                s += info
            elif kind == "sub":
                s += self.aggr_size(info)
            else:
                s += self.aggr_size(info[0]) * info[1]
        return s

    def aggr_string(self, n, full=False):
        """A string literal of fewer than n characters (n - 1 when full),
        escapes among them."""
        R = self.R
        chars = []
        for _ in range(n - 1 if full else R.randint(0, n - 1)):
            chars.append(R.choice(["a", "b", "c", "x", "y", "z", "A", "Q", "0", "7", " ", "#", "\\n", "\\t", "\\\\",
                                   "\\\"", "\\177", "\\001"]))
        return '"%s"' % "".join(chars)

    def aggr_init(self, xi):
        parts = []
        for m, kind, info in self.xtypes[xi]:
            if kind == "s":
                parts.append(self.const(info))
            elif kind == "bf":
                parts.append(self.bf_const(*info[1]))
            elif kind == "arr":
                parts.append("{ %s }" % ", ".join(self.const(info[0]) for _ in range(info[1])))
            elif kind == "str":
                parts.append(self.aggr_string(info))
            elif kind == "sub":
                parts.append(self.aggr_init(info))
            else:
                parts.append("{ %s }" % ", ".join(self.aggr_init(info[0]) for _ in range(info[1])))
        return "{ %s }" % ", ".join(parts)

    def aggr_leaves(self, xi, prefix):
        """Every scalar of a structure reached by prefix (ending in . or ->),
        array elements by fixed indexes."""
        res = []
        for m, kind, info in self.xtypes[xi]:
            if kind == "s":
                res.append(Obj(prefix + m, info))
            elif kind == "bf":
                res.append(Obj(prefix + m, info[0], info[1]))
            elif kind in ("arr", "str"):
                t, n = info if kind == "arr" else (TYPES[T_UC], info)
                res += [Obj("%s%s[%d]" % (prefix, m, k), t) for k in range(n)]
            elif kind == "sub":
                res += self.aggr_leaves(info, prefix + m + ".")
            else:
                for k in range(info[1]):
                    res += self.aggr_leaves(info[0], "%s%s[%d]." % (prefix, m, k))
        return res

    def aggr_leaf(self, xi, prefix, sc):
        """One scalar of a structure, by a chain of members and masked
        indexes."""
        R = self.R
        m, kind, info = R.choice(self.xtypes[xi])
        if kind == "s":
            return Obj(prefix + m, info)
        if kind == "bf":
            return Obj(prefix + m, info[0], info[1])
        if kind in ("arr", "str"):
            t, n = info if kind == "arr" else (TYPES[T_UC], info)
            return Obj("%s%s[%s]" % (prefix, m, self.index(sc, 0, n)), t)
        if kind == "sub":
            return self.aggr_leaf(info, prefix + m + ".", sc)
        return self.aggr_leaf(info[0], "%s%s[%s]." % (prefix, m, self.index(sc, 0, info[1])), sc)

    def aggr_parts(self, xr, prefix, xi, sc):
        """The structures of type xi inside one of type xr reached by prefix."""
        res = []
        for m, kind, info in self.xtypes[xr]:
            if kind == "sub":
                if info == xi:
                    res.append(prefix + m)
                res += self.aggr_parts(info, prefix + m + ".", xi, sc)
            elif kind == "suba":
                idx = self.index(sc, 0, info[1])
                if info[0] == xi:
                    res.append("%s%s[%s]" % (prefix, m, idx))
                res += self.aggr_parts(info[0], "%s%s[%s]." % (prefix, m, idx), xi, sc)
        return res

    def aggr_holds(self, xr, xi):
        return xr == xi or any(kind == "sub" and self.aggr_holds(info, xi) or
                               kind == "suba" and self.aggr_holds(info[0], xi)
                               for m, kind, info in self.xtypes[xr])

    @staticmethod
    def aggr_scope(scalars):
        return {"scalars": scalars, "arrays": [], "structs": [], "ptrs": [], "sptrs": [], "init": [],
                "struct_copy": [], "calls": False}

    def assign_to(self, o, sc, depth):
        """An assignment statement (of any kind that assign writes) to o."""
        saved = self.pick_obj
        first = [True]

        def pick(s, d, writable=True):
            if first[0]:
                first[0] = False
                return o
            return saved(s, d, writable)
        self.pick_obj = pick
        try:
            return self.assign(sc, depth)
        finally:
            self.pick_obj = saved

    def aggr_set(self, o, sc):
        """o = a value that reads nothing of o (a signed bit-field's within
        its range)."""
        if o.bf:
            w, signed = o.bf
            if signed:
                return "%s = (signed char)((signed char)((unsigned char)%s & %d) - %d);" % (
                    o.text, self.expr(sc, 1), (1 << w) - 1, 1 << (w - 1))
            return "%s = (unsigned char)%s & %d;" % (o.text, self.expr(sc, 1), (1 << w) - 1)
        return "%s = %s;" % (o.text, self.expr(sc, 1))

    def aggr_functions(self, xi):
        """For type xi: xmk (a structure made from its arguments), and some
        of xuse (reads a structure passed by value, after writing its
        copy), xtr (returns the one it is given, changed), xpw (writes one
        through a pointer), xpps (writes through a pointer to a pointer and
        points that pointer elsewhere) and xcp (returns one of rom)."""
        R = self.R
        out = self.out
        x = "struct X%d" % xi
        params = [R.choice(TYPES) for _ in range(R.randint(1, 2))]
        args = [Obj("a%d" % j, t) for j, t in enumerate(params)]
        name = "xmk%d" % xi
        out.append("static %s %s(%s)" % (x, name, ", ".join("%s a%d" % (t[0], j) for j, t in enumerate(params))))
        out.append("{")
        out.append("  %s r;" % x)
        sc = self.aggr_scope(list(args))
        leaves = self.aggr_leaves(xi, "r.")
        if len(leaves) <= 6 or R.random() < 0.3:
            for m, kind, info in self.xtypes[xi]:
                if kind == "sub":
                    out.append("  r.%s = %s;" % (m, self.aggr_call_mk(info, sc)))
                elif kind == "suba":
                    for k in range(info[1]):
                        out.append("  r.%s[%d] = %s;" % (m, k, self.aggr_call_mk(info[0], sc)))
                else:
                    for o in leaves:
                        if o.text == "r." + m or o.text.startswith("r.%s[" % m):
                            out.append("  " + self.aggr_set(o, sc))
        else:
            src = [r for r in self.xroots if r[1] == xi and r[4] == "obj"]
            base, _, n, _, _ = R.choice(src)
            out.append("  r = %s;" % ("%s[%s]" % (base, self.index(sc, 0, n)) if n else base))
            sc = self.aggr_scope(args + leaves)
            for _ in range(R.randint(1, 2)):
                out.append("  " + self.assign_to(self.aggr_leaf(xi, "r.", sc), sc, 2))
        out.append("  return r;")
        out.append("}")
        self.xmk[xi] = (name, params)
        v = R.choice(TYPES)
        if R.random() < 0.7:
            name = "xuse%d" % xi
            ret = R.choice(TYPES)
            out.append("static %s %s(%s s, %s v)" % (ret[0], name, x, v[0]))
            out.append("{")
            sc = self.aggr_scope([Obj("v", v)] + self.aggr_leaves(xi, "s."))
            for _ in range(R.randint(0, 2)):
                out.append("  " + self.assign_to(self.aggr_leaf(xi, "s.", sc), sc, 2))
            if R.random() < 0.4:
                # A local copy, changed apart from the parameter.
                out.append("  {")
                out.append("    %s t = s;" % x if R.random() < 0.5 else "    %s t;\n    t = s;" % x)
                tsc = self.aggr_scope([Obj("v", v)] + self.aggr_leaves(xi, "t.") + self.aggr_leaves(xi, "s."))
                out.append("    " + self.assign_to(self.aggr_leaf(xi, "t.", tsc), tsc, 2))
                out.append("    v += %s;" % self.expr(tsc, 2))
                out.append("  }")
            out.append("  return %s;" % self.expr(sc, 3))
            out.append("}")
            self.xuse[xi] = (name, ret, v)
        if R.random() < 0.6:
            name = "xtr%d" % xi
            out.append("static %s %s(%s s, %s v)" % (x, name, x, v[0]))
            out.append("{")
            sc = self.aggr_scope([Obj("v", v)] + self.aggr_leaves(xi, "s."))
            for _ in range(R.randint(1, 3)):
                # A structure inside it: from another of its type there, or
                # made by a function.
                xk = R.randrange(xi + 1)
                subs = self.aggr_parts(xi, "s.", xk, sc)
                if subs and R.random() < 0.4:
                    src = R.choice(subs) if R.random() < 0.6 else self.aggr_call_mk(xk, sc)
                    out.append("  %s = %s;" % (R.choice(subs), src))
                else:
                    out.append("  " + self.assign_to(self.aggr_leaf(xi, "s.", sc), sc, 2))
            k = R.random()
            if k < 0.6:
                out.append("  return s;")
            elif k < 0.8:
                out.append("  return (%s) ? s : xg%d;" % (self.expr(sc, 1), xi))
            else:
                out.append("  if (%s) return xg%d;" % (self.expr(sc, 1), xi))
                out.append("  return s;")
            out.append("}")
            self.xtr[xi] = (name, v)
        if R.random() < 0.6:
            name = "xpw%d" % xi
            out.append("static void %s(%s *p, %s s, %s v)" % (name, x, x, v[0]))
            out.append("{")
            sc = self.aggr_scope([Obj("v", v)] + self.aggr_leaves(xi, "p->"))
            out.append("  %s;" % R.choice(["*p = s", "p[0] = s", "(*p) = s"]))
            for _ in range(R.randint(1, 2)):
                out.append("  " + self.assign_to(self.aggr_leaf(xi, R.choice(["p->", "(*p)."]), sc), sc, 2))
            out.append("}")
            self.xpw[xi] = (name, v)
        if R.random() < 0.5:
            name = "xpps%d" % xi
            out.append("static void %s(%s **pp, %s *q)" % (name, x, x))
            out.append("{")
            sc = self.aggr_scope(self.aggr_leaves(xi, "(*pp)->"))
            out.append("  " + self.assign_to(self.aggr_leaf(xi, R.choice(["(*pp)->", "(**pp).", "pp[0]->"]), sc), sc, 2))
            out.append("  *pp = q;")
            out.append("  " + self.assign_to(self.aggr_leaf(xi, R.choice(["(*pp)->", "(**pp)."]), sc), sc, 2))
            out.append("}")
            self.xpps[xi] = name
        if any(r[1] == xi and not r[3] for r in self.xroots) and R.random() < 0.7:
            name = "xcp%d" % xi
            out.append("static %s %s(const %s %s *p)" % (x, name, self.romq(), x))
            out.append("{")
            out.append("  return *p;")
            out.append("}")
            self.xcp[xi] = name

    def aggr_call_mk(self, xi, sc):
        name, params = self.xmk[xi]
        return "%s(%s)" % (name, ", ".join(self.expr(sc, 1) for _ in params))

    def aggr_locals(self, out, sc):
        """Main's structure and pointers (to structures, to pointers, into
        rom) and a pointer to strings in rom; some scalars of every
        structure join main's scalars."""
        R = self.R
        small = [xi for xi in range(len(self.xtypes)) if self.aggr_size(xi) <= 12]
        if small and R.random() < 0.7:
            xi = R.choice(small)
            if R.random() < 0.5:
                out.append("  struct X%d xl%d = %s;" % (xi, xi, self.aggr_init(xi)))
            else:
                out.append("  struct X%d xl%d;" % (xi, xi))
                sc["init"].append("xl%d = %s;" % (xi, self.aggr_call_mk(xi, dict(sc, calls=False))))
            self.xroots.append(("xl%d" % xi, xi, 0, True, "obj"))
        for xi in R.sample(range(len(self.xtypes)), min(2, len(self.xtypes))):
            out.append("  struct X%d *xp%d;" % (xi, xi))
            sc["init"].append("xp%d = &%s;" % (xi, self.aggr_lvalue(sc, xi, True)))
            self.xroots.append(("xp%d" % xi, xi, 0, True, "ptr"))
            if R.random() < 0.6:
                out.append("  struct X%d **xpp%d;" % (xi, xi))
                ptrs = [r[0] for r in self.xroots if r[1] == xi and r[4] == "ptr" and r[3] and r[0][0] == "x"]
                sc["init"].append("xpp%d = &%s;" % (xi, R.choice(ptrs)))
                self.xroots.append(("(*xpp%d)" % xi, xi, 0, True, "ptr"))
            rom = [r for r in self.xroots if r[1] == xi and not r[3] and r[4] == "obj"]
            if rom:
                out.append("  const ROM struct X%d *xrp%d;" % (xi, xi))
                sc["init"].append("xrp%d = &%s;" % (xi, self.aggr_lvalue(sc, xi, False, rom_only=True)))
                self.xroots.append(("xrp%d" % xi, xi, 0, False, "ptr"))
        # Pointers to the functions that take and return a structure.
        self.xfps = []
        for xi in self.xtr:
            if R.random() < 0.5:
                out.append("  struct X%d (*xf%d)(struct X%d, %s);" % (xi, xi, xi, self.xtr[xi][1][0]))
                sc["init"].append("xf%d = %s;" % (xi, self.xtr[xi][0]))
                self.xfps.append(xi)
        out.append("  const ROM char *xsp;")
        sc["init"].append("xsp = %s;" % R.choice(["xrs0", self.aggr_string(8, full=True)]))
        self.xstrs.append(("xsp", 4))
        for k, (t, gq, gqa, rd, wr) in enumerate(self.xqs):
            out.append("  %s *xq%d;" % (t[0], k))
            out.append("  %s **xqq%d;" % (t[0], k))
            sc["init"].append("xq%d = %s;" % (k, self.address_of(sc, t)))
            sc["init"].append("xqq%d = %s;" % (k, R.choice(["&xq%d" % k, "&" + gq, "&%s[1]" % gqa, gqa])))
            sc["ptrs"] += [("xq%d" % k, t), ("(*xqq%d)" % k, t), (gq, t)]
            sc["scalars"].append(Obj("(**xqq%d)" % k, t))
        for name, xi, n, writable, kind in self.xroots:
            if writable:
                o = self.aggr_object(name if not n else "%s[%d]" % (name, R.randrange(n)), xi, 0, kind, sc)[1]
                leaves = self.aggr_leaves(xi, o)
                sc["scalars"] += R.sample(leaves, min(3, len(leaves)))

    def aggr_object(self, name, xi, n, kind, sc):
        """A root's whole object and the prefix of its members."""
        if kind == "ptr":
            return "(*%s)" % name, name + "->"
        if n:
            name = "%s[%s]" % (name, self.index(sc, 0, n))
        return name, name + "."

    def aggr_lvalue(self, sc, xi, writable, rom_only=False):
        """A structure of type xi: a root or a part of one."""
        R = self.R
        roots = [r for r in self.xroots if self.aggr_holds(r[1], xi) and (r[3] or not writable) and
                 (not rom_only or not r[3] and r[4] == "obj")]
        name, xr, n, w, kind = R.choice(roots)
        whole, prefix = self.aggr_object(name, xr, n, kind, sc)
        cands = self.aggr_parts(xr, prefix, xi, sc)
        if xr == xi:
            cands.append(whole)
        return R.choice(cands)

    def aggr_value(self, sc, xi, depth=2):
        """An expression of type struct Xi."""
        R = self.R
        k = R.random()
        if k < 0.2 and depth > 0:
            return self.aggr_call_mk(xi, sc)
        if k < 0.35 and depth > 0 and xi in self.xtr:
            name, v = self.xtr[xi]
            if xi in self.xfps and R.random() < 0.4:
                name = R.choice(["xf%d" % xi, "(*xf%d)" % xi])
            return "%s(%s, %s)" % (name, self.aggr_value(sc, xi, depth - 1), self.expr(sc, 1))
        if k < 0.45 and depth > 0 and xi in self.xcp:
            return "%s(&%s)" % (self.xcp[xi], self.aggr_lvalue(sc, xi, False, rom_only=True))
        if k < 0.55 and depth > 0:
            return "(%s ? %s : %s)" % (self.expr(sc, 1), self.aggr_value(sc, xi, depth - 1),
                                       self.aggr_value(sc, xi, depth - 1))
        return self.aggr_lvalue(sc, xi, R.random() < 0.5)

    def aggr_stmt(self, sc):
        """At the top level of main: structures copied, made, passed and
        returned; scalars of them by chains of members and indexes; pointers
        to them and to pointers pointed elsewhere; strings read."""
        R = self.R
        k = R.random()
        xi = R.randrange(len(self.xtypes))
        o = R.choice([o for o in sc["scalars"] if not o.bf and not o.in_union])
        op = R.choice(["=", "+=", "^=", "-="])
        if k < 0.22:
            return "%s = %s;" % (self.aggr_lvalue(sc, xi, True), self.aggr_value(sc, xi))
        if k < 0.25:
            return "%s = %s = %s;" % (self.aggr_lvalue(sc, xi, True), self.aggr_lvalue(sc, xi, True),
                                      self.aggr_value(sc, xi))
        if k < 0.28 and self.xtwo:
            name, xa, xb = R.choice(self.xtwo)
            return "%s %s %s(%s, %s, %s);" % (o.text, op, name, self.expr(sc, 1), self.aggr_value(sc, xa, 1),
                                              self.aggr_value(sc, xb, 1))
        if k < 0.33 and xi in self.xuse:
            name, ret, v = self.xuse[xi]
            return "%s %s %s(%s, %s);" % (o.text, op, name, self.aggr_value(sc, xi), self.expr(sc, 1))
        if k < 0.4:
            # A scalar of a structure that a function (or ?:) gives.
            f = self.aggr_call_mk(xi, sc)
            r = R.random()
            if xi in self.xtr and r < 0.4:
                f = "%s(%s, %s)" % (self.xtr[xi][0], self.aggr_value(sc, xi, 1), self.expr(sc, 1))
            elif r < 0.6:
                f = "(%s ? %s : %s)" % (self.expr(sc, 1), self.aggr_value(sc, xi, 1), self.aggr_value(sc, xi, 1))
            # Not an array's element (the array of a value that is no
            # object).
            leaves = [l for l in self.aggr_leaves(xi, f + ".") if "[" not in l.text[len(f):]]
            if leaves:
                return "%s %s %s;" % (o.text, op, R.choice(leaves).text)
        if k < 0.52:
            name, xr, n, w, kind = R.choice(self.xroots)
            leaf = self.aggr_leaf(xr, self.aggr_object(name, xr, n, kind, sc)[1], sc)
            if w and R.random() < 0.6:
                return self.assign_to(leaf, sc, 2)
            return "%s %s %s;" % (o.text, op, leaf.text)
        if k < 0.6:
            ptrs = [r for r in self.xroots if r[4] == "ptr"]
            if ptrs:
                name, xr, n, w, kind = R.choice(ptrs)
                if name.startswith("(*xpp") and R.random() < 0.3:
                    # The pointer to a pointer itself, at another pointer.
                    return "%s = &%s;" % (name.strip("(*)"), R.choice(
                        [r[0] for r in ptrs if r[1] == xr and r[3] and r[0][0] == "x"]))
                return "%s = &%s;" % (name, self.aggr_lvalue(sc, xr, w, rom_only=not w))
        if k < 0.68:
            cands = list(self.xpw) + list(self.xpps)
            if cands:
                xi = R.choice(cands)
                if xi in self.xpw and (xi not in self.xpps or R.random() < 0.5):
                    name, v = self.xpw[xi]
                    return "%s(&%s, %s, %s);" % (name, self.aggr_lvalue(sc, xi, True), self.aggr_value(sc, xi),
                                                 self.expr(sc, 1))
                ptrs = [r[0] for r in self.xroots if r[1] == xi and r[4] == "ptr" and r[3]]
                if ptrs:
                    p = R.choice(ptrs)
                    p = p.strip("(*)") if p.startswith("(*") else "&" + p
                    return "%s(%s, &%s);" % (self.xpps[xi], p, self.aggr_lvalue(sc, xi, True))
        if k < 0.8 and self.xqs:
            q = R.randrange(len(self.xqs))
            t, gq, gqa, rd, wr = self.xqs[q]
            pp = R.choice(["xqq%d" % q, "&xq%d" % q, "&" + gq, "&%s[%s]" % (gqa, self.index(sc, 0, 2)),
                           "%s + (%s)" % (gqa, self.index(sc, 0, 2))])
            r = R.random()
            if r < 0.3:
                return "%s(%s, %s, %s);" % (wr, pp, self.address_of(sc, t), self.expr(sc, 1))
            if r < 0.5:
                return "%s %s %s(%s, %s);" % (o.text, op, rd, pp, self.expr(sc, 1))
            if r < 0.7:
                return "xqq%d = %s;" % (q, pp)
            if r < 0.85:
                return "*xqq%d = %s;" % (q, self.address_of(sc, t))
            return self.assign_to(Obj("(**xqq%d)" % q, t), sc, 2)
        if k < 0.9:
            name, n = R.choice(self.xstrs)
            if R.random() < 0.3:
                n = R.choice([4, 8])
                name = self.aggr_string(n, full=True)
            if name == "xsp" and R.random() < 0.3:
                return "xsp = %s;" % R.choice(["xrs0", self.aggr_string(4, full=True)])
            return "%s %s %s[%s];" % (o.text, op, name, self.index(sc, 0, n))
        return "%s = %s;" % (self.aggr_lvalue(sc, xi, True), self.aggr_value(sc, xi))

    def aggr_crc(self, out, sc):
        """Every scalar of main's structures and of the global ones."""
        for name, xi, n, writable, kind in self.xroots:
            if writable and kind == "obj":
                for k in range(max(n, 1)):
                    base = "%s[%d]" % (name, k) if n else name
                    for o in self.aggr_leaves(xi, base + "."):
                        out.append('  transparent_crc(%s, "%s", 0);' % (o.text, base))

    # -------------------------------------------------- pointers into rom
    def rom_functions(self):
        """Functions taking a pointer to a rom table (and reading the table
        through it by index and by increments), and functions returning
        one."""
        R = self.R
        out = self.out
        types = {}
        for name, t, n in self.tables:
            types.setdefault(t, []).append((name, n))
        self.table_types = types
        for fi, t in enumerate(R.sample(list(types), min(len(types), 2))):
            m = min(n for name, n in types[t]) - 1
            name = "rf%d" % fi
            op = R.choice(["^=", "+=", "-=", "|="])
            out.append("static %s %s(const %s %s *t, unsigned char k)" % (t[0], name, self.romq(), t[0]))
            out.append("{")
            out.append("  const ROM %s *q;" % t[0])
            out.append("  %s s;" % t[0])
            out.append("  unsigned char i;")
            out.append("  s = t[k & %d];" % m)
            v = R.random()
            if v < 0.4:
                out.append("  for (q = t, i = 0; i <= %d; i++, q++) s %s *q;" % (m, op))
            elif v < 0.7:
                out.append("  q = t + %d; while (q != t) { --q; s %s *q; }" % (m + 1, op))
            else:
                out.append("  q = t; for (i = 0; i < %d; i++) s %s *q++;" % (m + 1, op))
            out.append("  if (k & 0x10) s -= *(t + ((k >> 2) & %d));" % m)
            out.append("  return s;")
            out.append("}")
            self.romfuncs.append((name, t, t, m))
        for fi, t in enumerate(R.sample(list(types), min(len(types), 2))):
            m = min(n for name, n in types[t]) - 1
            a, b = R.choice(types[t])[0], R.choice(types[t])[0]
            name = "rs%d" % fi
            out.append("static const ROM %s *%s(unsigned char k)" % (t[0], name))
            out.append("{")
            out.append("  if (k & 1) return %s;" % a)
            out.append("  return %s;" % b)
            out.append("}")
            self.romsels.append((name, t, m))

    def romq(self):
        """The qualifier of a parameter pointing into program memory."""
        return self.R.choice(["ROM", "ROM", "NEAR_ROM", "FAR_ROM"])

    def rom_table_expr(self, sc, t, calls=True):
        """A pointer to a rom table of type t, and the table's length as far
        as known (a power of two); with calls false, one that gives the same
        each time it is evaluated."""
        R = self.R
        cands = [(name, n) for name, n in self.table_types[t]]
        cands += [(name, m + 1) for name, pt, m in sc.get("romptrs", []) if pt == t]
        ns = dict(sc, calls=False)
        for name, pt, m in self.romsels:
            if pt == t and calls:
                cands.append(("%s(%s)" % (name, self.expr(ns, 1)), m + 1))
        return R.choice(cands)

    def rom_call(self, sc):
        R = self.R
        ns = dict(sc, calls=False)
        if self.romsels and R.random() < 0.3:
            name, t, m = R.choice(self.romsels)
            return "%s(%s)[%s]" % (name, self.expr(ns, 1), self.index(ns, 0, m + 1))
        name, ret, t, m = R.choice(self.romfuncs)
        return "%s(%s, %s)" % (name, self.rom_table_expr(sc, t)[0], self.expr(ns, 1))

    def rom_pointers(self, out, sc):
        """Pointers into rom tables for main: rp (read by index, pointed at
        other tables) and rw (walked over a table at the top level)."""
        R = self.R
        sc["romptrs"] = []
        self.romwalk = []
        for j, t in enumerate(R.sample(list(self.table_types), min(len(self.table_types), 2))):
            m = min(n for name, n in self.table_types[t]) - 1
            out.append("  const ROM %s *rp%d;" % (t[0], j))
            sc["init"].append("rp%d = %s;" % (j, R.choice(self.table_types[t])[0]))
            sc["romptrs"].append(("rp%d" % j, t, m))
            out.append("  const ROM %s *rw%d;" % (t[0], j))
            self.romwalk.append(("rw%d" % j, t))

    def rom_stmt(self, sc):
        """At the top level of main: a pointer walked over a rom table."""
        R = self.R
        name, t = R.choice(self.romwalk)
        tab, n = self.rom_table_expr(sc, t, calls=False)
        o = R.choice([o for o in sc["scalars"] if not o.bf])
        op = R.choice(["^=", "+=", "-=", "|=", "="])
        k = R.random()
        if k < 0.3:
            return "for (i = 0, %s = %s; i < %d; i++) %s %s *%s++;" % (name, tab, n, o.text, op, name)
        if k < 0.55:
            return "%s = %s + %d; while (%s != %s) %s %s *--%s;" % (name, tab, n, name, tab, o.text, op, name)
        if k < 0.8:
            return "%s = %s + (%s); %s %s %s[0]; if (%s != %s) %s ^= %s[-1];" % (
                name, tab, self.index(sc, 1, n), o.text, op, name, name, tab, o.text, name)
        return "%s = %s; %s += %s; %s %s *%s; %s %s (%s > %s) + (%s - %s);" % (
            name, tab, name, self.index(sc, 1, n), o.text, op, name, o.text, R.choice(["+=", "^="]),
            name, tab, name, tab)

    # --------------------------------------------------- function pointers
    def pure_function(self, name, ret, params):
        """A function that writes nothing but its own locals."""
        R = self.R
        out = self.out
        self.own_section()
        out.append("static %s %s(%s)" % (ret[0], name, ", ".join("%s p%d" % (p[0], j) for j, p in enumerate(params))))
        out.append("{")
        out.append("  unsigned char i, j;")
        readers = self.global_scope()
        readers["scalars"] += [Obj("p%d" % j, p) for j, p in enumerate(params)]
        body = []
        locs = {"scalars": [Obj("p%d" % j, p) for j, p in enumerate(params)], "arrays": [], "structs": [],
                "ptrs": [], "sptrs": [], "init": [], "struct_copy": []}
        self.declare_locals(out, 24, locs, 2, 6, False)
        # Initial values may read the globals; statements write locals and
        # read everything.
        for s in locs["init"]:
            body.append("  " + s)
        for _ in range(R.randint(2, 5)):
            body.append("  " + self.stmt_mixed(locs, readers))
        out += body
        full = self.merge(locs, readers)
        out.append("  return %s;" % self.expr(full, 3))
        out.append("}")

    def fptr_groups(self):
        """Groups of functions of one type, each with a table of pointers to
        them, a function that calls the one it is given, and one that
        returns one."""
        R = self.R
        out = self.out
        for g in range(R.randint(1, 2)):
            ret = R.choice(TYPES)
            params = [R.choice(TYPES) for _ in range(R.randint(1, 3))]
            fns = []
            # They call no function through a pointer themselves: calls
            # nest deep enough already for the test start-up's stack.
            earlier, self.fgroups = self.fgroups, []
            for k in range(R.randint(2, 3)):
                name = "fg%d_%d" % (g, k)
                self.pure_function(name, ret, params)
                fns.append(name)
            self.fgroups = earlier
            out.append("typedef %s (*FP%d)(%s);" % (ret[0], g, ", ".join(p[0] for p in params)))
            table = "fpt%d" % g
            out.append("static FP%d %s[4] = { %s };" % (g, table, ", ".join(R.choice(fns) for _ in range(4))))
            out.append("static const ROM FP%d fpr%d[4] = { %s };" % (g, g, ", ".join(R.choice(fns) for _ in range(4))))
            args = ", ".join("a%d" % j for j in range(len(params)))
            out.append("static %s ap%d(FP%d f%s)" % (ret[0], g, g, "".join(
                ", %s a%d" % (p[0], j) for j, p in enumerate(params))))
            out.append("{")
            out.append("  %s r;" % ret[0])
            out.append("  r = f(%s);" % args)
            out.append("  r %s f(%s);" % (R.choice(["^=", "+=", "-="]), ", ".join(
                "(%s)(a%d + %d)" % (p[0], j, R.randint(1, 3)) for j, p in enumerate(params))))
            out.append("  return r;")
            out.append("}")
            out.append("static FP%d ch%d(unsigned char k)" % (g, g))
            out.append("{")
            out.append("  return %s[k & 3];" % table)
            out.append("}")
            self.fgroups.append({"n": g, "ret": ret, "params": params, "fns": fns, "table": table})

    def fptr_value(self, sc, grp):
        """An expression of a group's pointer type."""
        R = self.R
        ns = dict(sc, calls=False)
        cands = ["fn", "table", "rtable", "choose"]
        fv = [name for name, g in sc.get("fvars", []) if g is grp]
        if fv:
            cands.append("var")
        k = R.choice(cands)
        if k == "fn":
            return R.choice(grp["fns"])
        if k == "table":
            return "%s[%s]" % (grp["table"], self.index(ns, 0, 4))
        if k == "rtable":
            return "fpr%d[%s]" % (grp["n"], self.index(ns, 0, 4))
        if k == "choose":
            return "ch%d(%s)" % (grp["n"], self.expr(ns, 1))
        return R.choice(fv)

    def fptr_call(self, sc, depth):
        R = self.R
        grp = R.choice(self.fgroups)
        ns = dict(sc, calls=False)
        args = ", ".join(self.expr(ns, depth) for _ in grp["params"])
        k = R.random()
        if k < 0.3:
            return "ap%d(%s, %s)" % (grp["n"], self.fptr_value(sc, grp), args)
        if k < 0.45:
            return "(*%s)(%s)" % (self.fptr_value(sc, grp), args)
        f = self.fptr_value(sc, grp)
        if f in grp["fns"]:
            f = "%s[%s]" % (grp["table"], self.index(ns, 0, 4))
        return "%s(%s)" % (f, args)

    def fptr_locals(self, out, sc):
        sc["fvars"] = []
        for grp in self.fgroups:
            if self.R.random() < 0.8:
                name = "lf%d" % grp["n"]
                out.append("  FP%d %s;" % (grp["n"], name))
                sc["init"].append("%s = %s;" % (name, self.R.choice(grp["fns"])))
                sc["fvars"].append((name, grp))

    def fptr_stmt(self, sc):
        R = self.R
        grp = R.choice(self.fgroups)
        fv = [name for name, g in sc["fvars"] if g is grp]
        if fv and R.random() < 0.6:
            return "%s = %s;" % (R.choice(fv), self.fptr_value(sc, grp))
        return "%s[%s] = %s;" % (grp["table"], self.index(dict(sc, calls=False), 0, 4), self.fptr_value(sc, grp))

    def main_stmt(self, sc):
        R = self.R
        k = R.random()
        if k < 0.16 and self.uobjs:
            return self.union_stmt(sc)
        if k < 0.24 and self.romwalk:
            return self.rom_stmt(sc)
        if k < 0.3 and sc.get("fvars") is not None and self.fgroups:
            return self.fptr_stmt(sc)
        if self.big_data and R.random() < 0.4:
            return self.big_stmt(sc)
        if k < 0.42 and self.use_aggr:
            return self.aggr_stmt(sc)
        return self.stmt(sc)

    def global_scope(self):
        sc = {"scalars": list(self.gscalars), "arrays": list(self.garrays), "structs": list(self.gstructs),
              "ptrs": [], "sptrs": [], "init": [], "struct_copy": []}
        if self.big_data:
            sc["b2d"] = list(self.big_2d)
        return sc

    # ------------------------------------------------------------ the parts
    def storage(self, in_main):
        """The storage class written on a local of a function other than
        main with --static-locals: none, static or overlay (OVL, empty for
        the oracle), each assigned before it is read in every call."""
        if not self.static_locals or in_main:
            return ""
        k = self.R.random()
        return "static " if k < 0.2 else "OVL " if k < 0.35 else ""

    def own_section(self):
        """With --static-locals, the static locals and parameters of the
        function that follows go into an uninitialised-data section of its
        own: those of a whole program may not fit into one bank, where the
        linker puts a section. The oracle ignores the pragma."""
        if self.static_locals:
            self.out.append("#pragma udata fs%d" % self.sections)
            self.sections += 1

    def declare_locals(self, out, budget, sc, min_scalars, max_scalars, in_main, kept=False):
        """Scalars, arrays, a structure and pointers, within budget bytes.
        With --static-locals a local of a function other than main has no
        initialiser (-scs makes it static, initialised once): it is
        assigned in the function's first statements. kept: a procedure's
        explicit static locals, initialised once, that keep their values
        from one call to the next."""
        R = self.R
        used = 0
        n = 0
        assign_first = self.static_locals and not in_main
        pending = set()
        if kept:
            for j in range(R.randint(1, 2)):
                t = R.choice(TYPES)
                name = "ks%d" % j
                out.append("  static %s %s = %s;" % (t[0], name, self.const(t)))
                sc["scalars"].append(Obj(name, t))
                used += tsize(t)
        for j in range(R.randint(min_scalars, max_scalars)):
            t = R.choice(TYPES)
            if used + tsize(t) > budget:
                break
            name = "l%d" % j
            cls = self.storage(in_main)
            if cls == "OVL ":
                # Initialised in every call, whatever the default class,
                # from what already has its value: not the locals that the
                # first statements assign.
                ready = dict(sc, scalars=[o for o in sc["scalars"] if o.text not in pending])
                init = self.const(t) if R.random() < 0.3 else self.expr(ready, 2)
                out.append("  %s%s %s = %s;" % (cls, t[0], name, init))
            elif assign_first:
                init = self.const(t) if R.random() < 0.3 else self.expr(sc, 2)
                out.append("  %s%s %s;" % (cls, t[0], name))
                sc["init"].append("%s = %s;" % (name, init))
                pending.add(name)
            else:
                init = self.const(t) if in_main or R.random() < 0.3 else self.expr(sc, 2)
                out.append("  %s %s = %s;" % (t[0], name, init))
            sc["scalars"].append(Obj(name, t))
            used += tsize(t)
            n += 1
        for j in range(R.randint(0, 2)):
            t = R.choice(TYPES)
            ln = R.choice([2, 4, 4, 8]) if tsize(t) == 1 else R.choice([2, 4])
            if used + ln * tsize(t) > budget:
                continue
            name = "la%d" % j
            cls = self.storage(in_main)
            if cls == "OVL ":
                out.append("  %s%s %s[%d] = { %s };" % (cls, t[0], name, ln, ", ".join(self.const(t) for _ in range(ln))))
            elif assign_first:
                out.append("  %s%s %s[%d];" % (cls, t[0], name, ln))
                if R.random() < 0.5:
                    for k in range(ln):
                        sc["init"].append("%s[%d] = %s;" % (name, k, self.const(t)))
                else:
                    sc["init"].append("for (i = 0; i < %d; i++) %s[i] = %s;" % (ln, name, self.expr(sc, 1)))
            elif in_main or R.random() < 0.5:
                out.append("  %s %s[%d] = { %s };" % (t[0], name, ln, ", ".join(self.const(t) for _ in range(ln))))
            else:
                out.append("  %s %s[%d];" % (t[0], name, ln))
                sc["init"].append("for (i = 0; i < %d; i++) %s[i] = %s;" % (ln, name, self.expr(sc, 1)))
            sc["arrays"].append((name, t, ln))
            used += ln * tsize(t)
        if self.structs and R.random() < 0.7:
            si = R.randrange(len(self.structs))
            sz = self.struct_size(si)
            if used + sz <= budget:
                name = "ls"
                if not assign_first and R.random() < 0.5:
                    out.append("  struct S%d %s = %s;" % (si, name, self.struct_init(si)))
                else:
                    out.append("  %sstruct S%d %s;" % (self.storage(in_main), si, name))
                    for o in self.struct_members(si, name + "."):
                        if o.bf:
                            sc["init"].append("%s = %s;" % (o.text, self.bf_const(*o.bf)))
                        else:
                            sc["init"].append("%s = %s;" % (o.text, self.const(o.t)))
                sc["structs"].append((name, si, 0))
                for g, gsi, gn in self.gstructs:
                    if gsi == si:
                        sc["struct_copy"].append((name, "%s[%d]" % (g, R.randrange(gn)) if gn else g))
                used += sz
        for j in range(R.randint(0, 2)):
            t = R.choice([o.t for o in sc["scalars"] if not o.bf])
            name = "lp%d" % j
            out.append("  %s%s *%s;" % (self.storage(in_main), t[0], name))
            sc["init"].append("%s = %s;" % (name, self.address_of(sc, t)))
            sc["ptrs"].append((name, t))
        return used

    def struct_size(self, si):
        s = 0
        for m, t, bf, n in self.structs[si][1]:
            s += 1 if bf else tsize(t) * max(n, 1)
        return s

    def struct_init(self, si):
        parts = []
        for m, t, bf, n in self.structs[si][1]:
            if bf:
                parts.append(self.bf_const(*bf))
            elif n:
                parts.append("{ %s }" % ", ".join(self.const(t) for _ in range(n)))
            else:
                parts.append(self.const(t))
        return "{ %s }" % ", ".join(parts)

    def program(self):
        R = self.R
        out = self.out
        if self.static_locals:
            out.append("#define ZV_NO_SAFE_MATH")
        out.append('#include "csmith.h"')
        # Structures.
        for si in range(R.randint(1, 2)):
            members = []
            for m in range(R.randint(3, 6)):
                k = R.random()
                if k < 0.35:
                    w = R.randint(1, 8)
                    signed = R.random() < 0.4
                    base = R.choice(["signed int", "signed char"] if signed else ["unsigned int", "unsigned char"])
                    members.append(("b%d" % m, (base, 8, signed), (w, signed), 0))
                elif k < 0.45:
                    members.append(("a%d" % m, R.choice(TYPES[:4]), None, R.choice([2, 4])))
                else:
                    members.append(("m%d" % m, R.choice(TYPES), None, 0))
            self.structs.append(("S%d" % si, members))
            decl = []
            for m, t, bf, n in members:
                if bf:
                    decl.append("%s %s : %d;" % (t[0], m, bf[0]))
                elif n:
                    decl.append("%s %s[%d];" % (t[0], m, n))
                else:
                    decl.append("%s %s;" % (t[0], m))
            out.append("struct S%d { %s };" % (si, " ".join(decl)))
        # Globals.
        for i in range(R.randint(6, 12)):
            t = R.choice(TYPES)
            out.append("static %s g%d = %s;" % (t[0], i, self.const(t)))
            self.gscalars.append(Obj("g%d" % i, t))
        for i in range(R.randint(1, 3)):
            t = R.choice(TYPES)
            n = R.choice([2, 4, 8])
            out.append("static %s ga%d[%d] = { %s };" % (t[0], i, n, ", ".join(self.const(t) for _ in range(n))))
            self.garrays.append(("ga%d" % i, t, n))
        for i in range(R.randint(1, 3)):
            si = R.randrange(len(self.structs))
            n = R.choice([0, 0, 2])
            if n:
                out.append("static struct S%d gs%d[2] = { %s, %s };" % (si, i, self.struct_init(si), self.struct_init(si)))
            else:
                out.append("static struct S%d gs%d = %s;" % (si, i, self.struct_init(si)))
            self.gstructs.append(("gs%d" % i, si, n))
        if self.big_data:
            self.big_globals()
        ntables = R.randint(2, 3) if self.use_romptr else R.randint(0, 2)
        for i in range(ntables):
            t = R.choice(TYPES) if i == 0 or R.random() < 0.4 else self.tables[0][1]
            n = R.choice([4, 8])
            out.append("static const ROM %s tab%d[%d] = { %s };" % (t[0], i, n, ", ".join(self.const(t) for _ in range(n))))
            self.tables.append(("tab%d" % i, t, n))
        if self.use_romptr:
            self.rom_functions()
        if self.use_unions:
            self.union_types()

        # Functions called inside expressions: they write their locals only.
        for f in range(R.randint(2, 4)):
            ret = R.choice(TYPES)
            params = [R.choice(TYPES) for _ in range(R.randint(1, 5))]
            name = "f%d" % f
            self.pure_function(name, ret, params)
            self.funcs.append((name, ret, params))
        if self.use_fptr:
            self.fptr_groups()
        if self.use_unions:
            self.union_functions()
        self.aggregates()
        global_scope = self.global_scope
        # Procedures: write through pointers and to globals, called as statements.
        for p in range(R.randint(1, 3)):
            kinds = []
            plist = []
            sc = global_scope()
            # Pointer parameters of the types of globals: every caller has
            # an object to pass.
            si = R.choice(self.gstructs)[1]
            kinds.append(("sptr", si))
            plist.append("struct S%d *sp" % si)
            sc["sptrs"].append(("sp", si))
            for j in range(R.randint(1, 2)):
                t = R.choice(self.gscalars).t
                kinds.append(("ptr", t))
                plist.append("%s *q%d" % (t[0], j))
                sc["ptrs"].append(("q%d" % j, t))
            for j in range(R.randint(0, 3)):
                t = R.choice(TYPES)
                kinds.append(("val", t))
                plist.append("%s v%d" % (t[0], j))
                sc["scalars"].append(Obj("v%d" % j, t))
            name = "p%d" % p
            self.own_section()
            out.append("static void %s(%s)" % (name, ", ".join(plist)))
            out.append("{")
            out.append("  unsigned char i, j;")
            sc["procs"] = list(self.procs)
            self.declare_locals(out, 24, sc, 1, 4, False, kept=self.static_locals)
            for s in sc["init"]:
                out.append("  " + s)
            for _ in range(R.randint(2, 6)):
                out.append("  " + self.stmt(sc))
            out.append("}")
            self.procs.append((name, kinds))
        if self.big_data:
            self.big_functions()
        # main.
        self.own_section()
        out.append("int main (void)")
        out.append("{")
        out.append("  unsigned char i, j;")
        sc = global_scope()
        sc["procs"] = list(self.procs)
        sc["uarrays"] = []
        sc["ro"] = []
        self.declare_locals(out, 56, sc, 4, 10, True)
        if self.use_unions:
            # Its global unions are defined just before main.
            decl_at = len(out)
            self.union_objects(out, sc)
            glob = [l for l in out[decl_at:] if l.startswith("static ")]
            loc = [l for l in out[decl_at:] if not l.startswith("static ")]
            del out[decl_at:]
            main_at = out.index("int main (void)")
            out[main_at:main_at] = glob
            out.extend(loc)
            self.union_refresh(sc)
        if self.use_romptr:
            self.rom_pointers(out, sc)
        if self.use_fptr:
            self.fptr_locals(out, sc)
        if self.big_data:
            self.big_init(sc)
        if self.use_aggr:
            self.aggr_locals(out, sc)
        out.append("  platform_main_begin();")
        out.append("  crc32_gentab();")
        for s in sc["init"]:
            out.append("  " + s)
        for _ in range(R.randint(20, 32)):
            out.append("  " + self.main_stmt(sc))
            if R.random() < 0.25:
                out.append('  transparent_crc(%s, "x", 0);' % self.pick_obj(sc, 0).text)
        for o in sc["scalars"]:
            out.append('  transparent_crc(%s, "%s", 0);' % (o.text, o.text))
        for name, t, n in sc["uarrays"]:
            for k in range(n):
                out.append('  transparent_crc(%s[%d], "%s", 0);' % (name, k, name))
        for name, t, n in sc["arrays"]:
            if name in self.big_names:
                continue
            for k in range(n):
                out.append('  transparent_crc(%s[%d], "%s", 0);' % (name, k, name))
        for name, si, n in sc["structs"]:
            if name in self.big_names:
                continue
            for k in range(max(n, 1)):
                base = "%s[%d]" % (name, k) if n else name
                for o in self.struct_members(si, base + "."):
                    out.append('  transparent_crc(%s, "%s", 0);' % (o.text, base))
        if self.big_data:
            self.big_check(out)
        if self.use_aggr:
            self.aggr_crc(out, sc)
        out.append("  platform_main_end(crc32_context ^ 0xFFFFFFFFUL, 0);")
        out.append("  return 0;")
        out.append("}")
        return "\n".join(out) + "\n"

    # ------------------------------------------------------------ big data
    # zv_csmith_run -J joins banks 1 and 2, 3 and 4, 5 and 6, 7 and 8 into
    # four regions of 512 bytes, each taking the section of its name.
    BIG_REGIONS = 4
    BIG_REGION_BYTES = 512

    def big_place(self, size):
        """Declarations that open the section for an object of size bytes:
        one of the joined regions when it is larger than a bank (sometimes
        behind a pad of 1 or 2 bytes, so that the bank boundary falls inside
        an element), else a section of its own, which the linker puts
        within one bank. None when no room of the kind is left."""
        R = self.R
        if size > 256:
            if self.big_regions >= self.BIG_REGIONS or size > self.BIG_REGION_BYTES:
                return None
            k = self.big_regions
            self.big_regions += 1
            lines = ["#pragma udata zvbig%d" % k]
            pad = R.choice([0, 1, 2])
            if pad and size + pad <= self.BIG_REGION_BYTES:
                lines.append("static unsigned char zvpad%d[%d];" % (k, pad))
                self.garrays.append(("zvpad%d" % k, TYPES[T_UC], pad))
            return lines
        if self.big_mid + size > self.big_mid_budget:
            return None
        self.big_mid += size
        lines = ["#pragma udata zvmid%d" % self.big_mids]
        self.big_mids += 1
        return lines

    def big_struct_type(self, members):
        si = len(self.structs)
        self.structs.append(("S%d" % si, members))
        self.out.append("struct S%d { %s };" % (si, " ".join(
            "%s %s[%d];" % (t[0], m, n) if n else "%s %s;" % (t[0], m) for m, t, bf, n in members)))
        return si

    def big_globals(self):
        """Objects of 16 to 512 bytes, each in a section of its own: arrays
        of every integer type, a 2-D array, an array of a structure whose
        size is no power of two, and a structure with an array member that
        puts its later members past offset 255. They are uninitialised (main
        fills them) and join the globals that every function uses, and
        pointers of each element type walk them."""
        R = self.R
        out = self.out
        self.big_regions = 0
        self.big_mid = 0
        self.big_mids = 0
        self.big_mid_budget = 512 if self.static_locals else 768
        self.big_names = set()
        self.big_objs = []    # (name, declared type text): checked byte by byte at the end
        self.big_walk = []    # (array expression, type, length): what pointers walk
        self.big_2d = []      # (name, type, rows, columns)
        self.big_sarrays = []  # (name, struct index, length)
        self.big_whole = []   # (struct index, [names]): structures copied whole
        self.big_funcs = []   # (name, return type, element type, count type): sums through a pointer
        self.big_fills = []   # (name, element type, count type): writes through a pointer
        self.big_sfuncs = []  # (name, return type, struct index): walks an array of structures

        def place(size):
            lines = self.big_place(size)
            if lines:
                out.extend(lines)
            return lines is not None

        # The structure with members past offset 255, two of them when the
        # regions allow.
        if R.random() < 0.7:
            members = []
            if R.random() < 0.5:
                members.append(("m0", R.choice(TYPES), None, 0))
            ht = R.choice(TYPES[:4] + [TYPES[T_S24], TYPES[T_SL]])
            hn = {1: 256, 2: 128, 3: 64, 4: 64}[tsize(ht)]
            members.append(("h", ht, None, hn))
            for j in range(R.randint(1, 3)):
                members.append(("m%d" % (j + 1), R.choice(TYPES), None, 0))
            members.append(("a", R.choice(TYPES), None, R.choice([4, 8, 16])))
            for j in range(R.randint(1, 2)):
                members.append(("n%d" % j, R.choice(TYPES), None, 0))
            si = self.big_struct_type(members)
            size = self.struct_size(si)
            names = []
            for k in range(2 if R.random() < 0.7 else 1):
                if not place(size):
                    break
                name = "bsx%d" % k
                out.append("static struct S%d %s;" % (si, name))
                self.gstructs.append((name, si, 0))
                self.big_objs.append((name, si))
                names.append(name)
                self.big_walk.append(("%s.h" % name, ht, hn))
                am = [m for m in members if m[0] == "a"][0]
                self.big_walk.append(("%s.a" % name, am[1], am[3]))
            if names:
                self.big_whole.append((si, names))
        # Arrays of every integer type.
        for k in range(R.randint(2, 4)):
            t = R.choice(TYPES)
            n = R.choice([16, 32, 64, 128])
            while not self.big_place_fits(n * tsize(t)):
                n //= 2
            if n < 16 or not place(n * tsize(t)):
                continue
            name = "bga%d" % k
            out.append("static %s %s[%d];" % (t[0], name, n))
            self.garrays.append((name, t, n))
            self.big_objs.append((name, None))
            self.big_walk.append((name, t, n))
        # A 2-D array.
        if R.random() < 0.7:
            t = R.choice(TYPES)
            rows, cols = R.choice([2, 4, 8, 16]), R.choice([4, 8, 16, 32])
            while rows * cols * tsize(t) > self.BIG_REGION_BYTES or not self.big_place_fits(rows * cols * tsize(t)):
                if rows > 2:
                    rows //= 2
                elif cols > 4:
                    cols //= 2
                else:
                    break
            if place(rows * cols * tsize(t)):
                out.append("static %s bgm[%d][%d];" % (t[0], rows, cols))
                self.big_2d.append(("bgm", t, rows, cols))
                self.big_objs.append(("bgm", None))
                for r in R.sample(range(rows), min(rows, 2)):
                    self.big_walk.append(("bgm[%d]" % r, t, cols))
        # An array of a structure whose size is no power of two.
        if R.random() < 0.8:
            while True:
                members = [("m%d" % j, R.choice(TYPES), None, 0) for j in range(R.randint(2, 4))]
                if R.random() < 0.3:
                    members.insert(R.randrange(len(members) + 1), ("a", R.choice(TYPES[:4]), None, 2))
                size = sum(tsize(t) * max(n, 1) for m, t, bf, n in members)
                if size & (size - 1):
                    break
            si = self.big_struct_type(members)
            n = R.choice([8, 16, 32, 64])
            while n * size > self.BIG_REGION_BYTES or not self.big_place_fits(n * size):
                n //= 2
            if n >= 4 and place(n * size):
                out.append("static struct S%d bgs[%d];" % (si, n))
                self.gstructs.append(("bgs", si, n))
                self.big_objs.append(("bgs", None))
                self.big_sarrays.append(("bgs", si, n))
        out.append("#pragma udata")
        self.big_names = set(name for name, _ in self.big_objs)
        # Pointers that walk them, two of each element type, and the loop
        # counters, one of each width.
        self.big_ptypes = sorted(set(t for e, t, n in self.big_walk), key=TYPES.index)
        for t in self.big_ptypes:
            out.append("static %s *zp%d, *zq%d;" % (t[0], TYPES.index(t), TYPES.index(t)))
        for si in set(si for name, si, n in self.big_sarrays):
            out.append("static struct S%d *zs%d, *zt%d;" % (si, si, si))
        for si, names in self.big_whole:
            out.append("static struct S%d *zw%d;" % (si, si))
        self.big_counters = []
        for w in range(4):
            t = TYPES[2 * w + (R.random() < 0.5)]
            out.append("static %s zc%d;" % (t[0], w))
            self.big_counters.append(Obj("zc%d" % w, t))

    def big_place_fits(self, size):
        if size > 256:
            return self.big_regions < self.BIG_REGIONS and size <= self.BIG_REGION_BYTES
        return self.big_mid + size <= self.big_mid_budget

    def big_functions(self):
        """Functions that take a pointer to an element and a count of some
        width and walk as many elements (by increments, decrements or index),
        procedures that write as many, and functions that walk an array of
        structures."""
        R = self.R
        out = self.out
        count_types = [t for t in TYPES if t != TYPES[T_SC]]
        for k, t in enumerate(R.sample(self.big_ptypes, min(len(self.big_ptypes), 3))):
            ret, ct = R.choice(TYPES), R.choice(count_types)
            op = R.choice(["^=", "+=", "-=", "|="])
            name = "bsum%d" % k
            self.own_section()
            out.append("static %s %s(const %s *p, %s n)" % (ret[0], name, t[0], ct[0]))
            out.append("{")
            out.append("  %s s;" % ret[0])
            out.append("  const %s *q;" % t[0])
            out.append("  %s c;" % ct[0])
            out.append("  s = %s;" % self.const(ret))
            v = R.randrange(5)
            if v == 0:
                out.append("  q = p; c = n; while (c-- > 0) s %s *q++;" % op)
            elif v == 1:
                out.append("  q = p + n; while (q != p) s %s *--q;" % op)
            elif v == 2:
                out.append("  for (c = 0; c < n; c++) s %s p[c];" % op)
            elif v == 3:
                out.append("  for (q = p; q < p + n; q += 1) s %s *q;" % op)
            else:
                out.append("  c = n; while (c != 0) { c--; s %s p[c]; }" % op)
            out.append("  return s;")
            out.append("}")
            self.big_funcs.append((name, ret, t, ct))
        for k, t in enumerate(R.sample(self.big_ptypes, min(len(self.big_ptypes), 2))):
            ct = R.choice(count_types)
            name = "bfill%d" % k
            self.own_section()
            out.append("static void %s(%s *p, %s n, %s v)" % (name, t[0], ct[0], t[0]))
            out.append("{")
            out.append("  %s *q;" % t[0])
            v = R.randrange(3)
            step = self.const(t)
            if v == 0:
                out.append("  q = p; while (n-- > 0) { *q++ %s v; v += %s; }" % (R.choice(["=", "^=", "+="]), step))
            elif v == 1:
                out.append("  q = p + n; while (q > p) { *--q %s v; v -= %s; }" % (R.choice(["=", "^=", "-="]), step))
            else:
                out.append("  for (q = p; n != 0; n--, q++) q[0] %s v + (%s)n;" % (R.choice(["=", "|=", "+="]), t[0]))
            out.append("}")
            self.big_fills.append((name, t, ct))
        for k, (aname, si, n) in enumerate(self.big_sarrays):
            members = self.structs[si][1]
            ret = R.choice(TYPES)
            name = "bsw%d" % k
            self.own_section()
            out.append("static %s %s(const struct S%d *sp, unsigned char n)" % (ret[0], name, si))
            out.append("{")
            out.append("  %s s;" % ret[0])
            out.append("  s = %s;" % self.const(ret))
            m, t, bf, an = R.choice(members)
            ref = "sp->%s%s" % (m, "[%d]" % R.randrange(an) if an else "")
            m2, t2, bf2, an2 = R.choice(members)
            ref2 = "sp[0].%s%s" % (m2, "[%d]" % R.randrange(an2) if an2 else "")
            out.append("  while (n-- > 0) { s %s %s; s ^= %s; sp++; }" % (R.choice(["+=", "^=", "-="]), ref, ref2))
            out.append("  return s;")
            out.append("}")
            self.big_sfuncs.append((name, ret, si))

    def big_init(self, sc):
        """main's first statements: every element of the big objects, before
        anything reads one (the start-up need not clear uninitialised data)."""
        R = self.R
        first = []
        c = "zc1"
        cu = "(unsigned long)%s" % c
        for name, t, n in [(a, t, n) for a, t, n in self.garrays if a in self.big_names]:
            first.append("for (%s = 0; %s < %d; %s++) %s[%s] = (%s)(%s * 0x%XUL + 0x%XUL);" % (
                c, c, n, c, name, c, t[0], cu, R.getrandbits(32) | 1, R.getrandbits(32)))
        for name, t, rows, cols in self.big_2d:
            first.append("for (%s = 0; %s < %d; %s++) for (zc0 = 0; zc0 < %d; zc0++) %s[%s][zc0] = (%s)(%s * 0x%XUL ^ (unsigned long)zc0 * 0x%XUL);" % (
                c, c, rows, c, cols, name, c, t[0], cu, R.getrandbits(32), R.getrandbits(32)))
        for name, si, n in self.big_sarrays:
            for m, t, bf, an in self.structs[si][1]:
                for e in range(max(an, 1)):
                    sub = "[%d]" % e if an else ""
                    first.append("for (%s = 0; %s < %d; %s++) %s[%s].%s%s = (%s)(%s * 0x%XUL + 0x%XUL);" % (
                        c, c, n, c, name, c, m, sub, t[0], cu, R.getrandbits(32) | 1, R.getrandbits(32)))
        for si, names in self.big_whole:
            for name in names:
                for m, t, bf, an in self.structs[si][1]:
                    if an:
                        first.append("for (%s = 0; %s < %d; %s++) %s.%s[%s] = (%s)(%s * 0x%XUL + 0x%XUL);" % (
                            c, c, an, c, name, m, c, t[0], cu, R.getrandbits(32) | 1, R.getrandbits(32)))
                    else:
                        first.append("%s.%s = %s;" % (name, m, self.const(t)))
        for name, t, n in self.garrays:
            if name.startswith("zvpad"):
                first.extend("%s[%d] = %s;" % (name, e, self.const(t)) for e in range(n))
        sc["init"][0:0] = first

    def big_index(self, sc, n):
        """An index below n (a power of two): a variable of any width masked,
        an expression masked, or a constant."""
        R = self.R
        if n == 1:
            return "0"
        k = R.random()
        cands = [o for o in sc["scalars"] + self.big_counters if not o.bf]
        if k < 0.45 and cands:
            return "(%s & %d)" % (R.choice(cands).text, n - 1)
        if k < 0.8:
            return "((%s) & %d)" % (self.expr(dict(sc, calls=False), 1), n - 1)
        return str(R.randrange(n))

    def big_ranged(self, sc, lo, hi):
        """An expression worth lo to hi, both included."""
        span = hi - lo + 1
        p = 1
        while p * 2 <= span:
            p *= 2
        if p == 1:
            return str(lo)
        return "%d + %s" % (lo, self.big_index(sc, p)) if lo else self.big_index(sc, p)

    def big_target(self, sc):
        """A scalar of main that a statement here may add to (no bit-field,
        no part of a union)."""
        return self.R.choice([o for o in sc["scalars"] if not o.bf and not o.in_union]).text

    def big_stmt(self, sc):
        """At the top level of main: walks of the big objects by counters of
        each width and by pointers (increments, decrements, += k, -= k),
        pointer differences and comparisons, copies of whole structures,
        calls that walk them through a pointer."""
        R = self.R
        ns = dict(sc, calls=False)
        s = self.big_target(sc)
        op = R.choice(["^=", "+=", "-=", "|=", "="])
        k = R.random()
        if self.big_whole and k < 0.12:
            si, names = R.choice(self.big_whole)
            a, b = R.choice(names), R.choice(names)
            v = R.random()
            if v < 0.4:
                return "%s = %s;" % (a, b)
            if v < 0.7:
                return "zw%d = &%s; *zw%d = %s; %s %s zw%d->%s;" % (si, a, si, b, s, op, si, R.choice(
                    [m for m, t, bf, n in self.structs[si][1] if not n]))
            m, t, bf, n = R.choice(self.structs[si][1])
            ref = "zw%d->%s%s" % (si, m, "[%s]" % self.big_index(sc, n) if n else "")
            return "zw%d = &%s; %s %s %s; %s = %s;" % (si, a, ref, R.choice(["^=", "+=", "="]), self.expr(ns, 2),
                                                     s, ref)
        if self.big_sarrays and k < 0.27:
            name, si, n = R.choice(self.big_sarrays)
            members = [(m, t, an) for m, t, bf, an in self.structs[si][1]]
            m, t, an = R.choice(members)
            ref = "%s%s" % (m, "[%d]" % R.randrange(an) if an else "")
            v = R.random()
            if v < 0.25:
                kk = R.choice([1, 1, 2, 4])
                return "for (zs%d = %s; zs%d < %s + %d; zs%d += %d) %s %s zs%d->%s;" % (
                    si, name, si, name, n, si, kk, s, op, si, ref)
            if v < 0.45:
                return "zs%d = %s + %d; while (zs%d > %s) { --zs%d; zs%d->%s %s %s; }" % (
                    si, name, n, si, name, si, si, ref, R.choice(["^=", "+=", "="]), self.expr(ns, 1))
            if v < 0.6:
                return "%s[%s] = %s[%s];" % (name, self.big_index(sc, n), name, self.big_index(sc, n))
            if v < 0.8:
                return "zs%d = &%s[%s]; zt%d = &%s[%s]; %s %s (int)(zt%d - zs%d) + (zs%d < zt%d) + 2 * (zs%d >= zt%d); *zs%d = *zt%d;" % (
                    si, name, self.big_index(sc, n), si, name, self.big_index(sc, n), s, op, si, si, si, si, si, si, si, si)
            if self.big_sfuncs:
                fname, ret, fsi = R.choice([f for f in self.big_sfuncs if f[2] == si] or self.big_sfuncs)
                arr = [a for a in self.big_sarrays if a[1] == fsi][0]
                cnt = R.randint(1, arr[2])
                return "%s %s %s(&%s[%s], %d);" % (s, op, fname, arr[0], self.big_ranged(sc, 0, arr[2] - cnt), cnt)
        arr, t, n = R.choice(self.big_walk)
        ti = TYPES.index(t)
        zp, zq = "zp%d" % ti, "zq%d" % ti
        if k < 0.4:
            # A counter of some width walks the whole array, up or down.
            cv = R.choice(self.big_counters)
            if cv.t == TYPES[T_SC] and n > 64:
                cv = self.big_counters[1]
            inner = dict(sc, loopvars=sc.get("loopvars", []) + [cv.text])
            v = R.random()
            if v < 0.35:
                return "for (%s = 0; %s < %d; %s++) %s[%s] %s %s;" % (
                    cv.text, cv.text, n, cv.text, arr, cv.text, R.choice(["^=", "+=", "=", "-="]), self.expr(inner, 1))
            if v < 0.6:
                return "%s = %d; while (%s-- > 0) %s %s %s[%s];" % (cv.text, n, cv.text, s, R.choice(["^=", "+=", "-="]),
                                                                  arr, cv.text)
            if v < 0.8:
                st = R.choice([2, 3, 5])
                return "for (%s = %s; %s < %d; %s += %d) %s %s %s[%s];" % (
                    cv.text, self.big_index(sc, 4), cv.text, n, cv.text, st, s,
                    R.choice(["^=", "+="]), arr, cv.text)
            return "%s %s %s[%s] %s %s[%d - %s];" % (s, op, arr, self.big_index(sc, n), R.choice(["+", "^", "-"]), arr,
                                                      n - 1, self.big_index(sc, n))
        if k < 0.62:
            # A pointer walked by steps of k within the array.
            step = R.choice([1, 1, 2, 3, 4, 5, 7])
            cnt = R.randint(1, max(1, min(n // step, 48)))
            cv = self.big_counters[0]
            v = R.random()
            if v < 0.3:
                start = self.big_ranged(sc, 0, n - cnt * step)
                body = "%s %s *%s++;" % (s, op, zp) if step == 1 else "%s %s *%s; %s += %d;" % (s, op, zp, zp, step)
                return "%s = &%s[%s]; for (%s = 0; %s < %d; %s++) { %s }" % (zp, arr, start, cv.text, cv.text, cnt,
                                                                              cv.text, body)
            if v < 0.5:
                start = self.big_ranged(sc, 0, n - cnt * step)
                body = "*%s++ %s %s;" % (zp, R.choice(["=", "^=", "+="]), self.expr(ns, 1)) if step == 1 else \
                    "*%s %s %s; %s += %d;" % (zp, R.choice(["=", "^=", "+="]), self.expr(ns, 1), zp, step)
                return "%s = %s + %s; for (%s = 0; %s < %d; %s++) { %s }" % (zp, arr, start, cv.text, cv.text, cnt,
                                                                             cv.text, body)
            if v < 0.7:
                end = self.big_ranged(sc, cnt * step, n)
                body = "%s %s *--%s;" % (s, op, zp) if step == 1 else "%s -= %d; %s %s *%s;" % (zp, step, s, op, zp)
                return "%s = &%s[%s]; for (%s = 0; %s < %d; %s++) { %s }" % (zp, arr, end, cv.text, cv.text, cnt,
                                                                              cv.text, body)
            if v < 0.85:
                # Post-decrement from the last element read: it ends at or
                # above the array's start.
                end = self.big_ranged(sc, cnt, n - 1)
                return "%s = &%s[%s]; for (%s = 0; %s < %d; %s++) %s %s *%s--;" % (zp, arr, end, cv.text, cv.text, cnt,
                                                                                  cv.text, s, op, zp)
            # Pre-increment from the first element.
            start = self.big_ranged(sc, 0, n - cnt)
            return "%s = %s + %s; %s %s *%s; for (%s = 1; %s < %d; %s++) %s %s *++%s;" % (
                zp, arr, start, s, op, zp, cv.text, cv.text, cnt, cv.text, s, R.choice(["^=", "+="]), zp)
        if k < 0.72:
            # Steps of += and -= from a start known within a range.
            p = 1
            while p * 4 <= n:
                p *= 2
            base = R.randint(0, n - p)
            parts = ["%s = &%s[%d + %s];" % (zp, arr, base, self.big_index(sc, p))]
            pos = 0
            for _ in range(R.randint(1, 4)):
                new = R.randint(-base, n - p - base)
                d = new - pos
                if d == 1:
                    parts.append("%s++;" % zp if R.random() < 0.5 else "++%s;" % zp)
                elif d == -1:
                    parts.append("%s--;" % zp if R.random() < 0.5 else "--%s;" % zp)
                elif d > 0:
                    parts.append("%s += %d;" % (zp, d) if R.random() < 0.7 else "%s = %s + %d;" % (zp, zp, d))
                elif d < 0:
                    parts.append("%s -= %d;" % (zp, -d) if R.random() < 0.7 else "%s = %s - %d;" % (zp, zp, -d))
                pos = new
                if R.random() < 0.5:
                    parts.append("%s %s *%s;" % (s, op, zp))
                else:
                    parts.append("*%s %s %s;" % (zp, R.choice(["=", "^=", "+=", "-="]), self.expr(ns, 1)))
            return " ".join(parts)
        if k < 0.85:
            # Differences and comparisons of two pointers into one array
            # (one past its end among them).
            i1 = self.big_ranged(sc, 0, n) if R.random() < 0.8 else str(n)
            i2 = self.big_ranged(sc, 0, n)
            first = "%s = &%s[%s]; %s = %s + %s;" % (zp, arr, i1, zq, arr, i2)
            v = R.random()
            if v < 0.35:
                return "%s %s %s (int)(%s - %s);" % (first, s, op, zq, zp)
            if v < 0.7:
                return "%s %s %s (%s < %s) + 2 * (%s <= %s) + 4 * (%s > %s) + 8 * (%s >= %s) + 16 * (%s == %s);" % (
                    first, s, op, zp, zq, zp, zq, zp, zq, zp, zq, zp, zq)
            return "%s while (%s < %s) { %s %s *%s; %s++; }" % (first, zp, zq, s, R.choice(["^=", "+="]), zp, zp)
        # Calls that walk part of the array through a pointer.
        sums = [f for f in self.big_funcs if f[2] == t]
        fills = [f for f in self.big_fills if f[1] == t]
        cnt = R.randint(0, n)
        start = self.big_ranged(sc, 0, n - cnt)
        if fills and (R.random() < 0.4 or not sums):
            name, ft, ct = R.choice(fills)
            return "%s(%s + %s, %d, %s);" % (name, arr, start, cnt, self.expr(ns, 1))
        if sums:
            name, ret, ft, ct = R.choice(sums)
            return "%s %s %s(&%s[%s], %d);" % (s, op, name, arr, start, cnt)
        return "%s %s %s[%s];" % (s, op, arr, self.big_index(sc, n))

    def big_check(self, out):
        """main's last statements: every byte of the big objects."""
        for name, si in self.big_objs:
            out.append('  transparent_crc_bytes(&%s, sizeof %s, "%s", 0);' % (name, name, name))

    def merge(self, a, b):
        m = {}
        for k in ("scalars", "arrays", "structs", "ptrs", "sptrs"):
            m[k] = a[k] + b[k]
        return m

    def stmt_mixed(self, locs, readers):
        """A statement of a function called inside expressions: it writes
        only the locals (and parameters), reading the globals too."""
        full = self.merge(locs, readers)
        R = self.R
        # Build the statement with writes drawn from locs: temporarily make
        # pick_obj for the target see only the locals.
        saved = self.pick_obj

        def pick(sc, depth, writable=True, _first=[True]):
            if _first[0]:
                _first[0] = False
                return saved(locs_nl, depth)
            return saved(full, depth)
        locs_nl = dict(locs, calls=True)
        self.pick_obj = pick
        try:
            if R.random() < 0.8 or not locs["ptrs"]:
                s = self.assign(full, 3)
            else:
                name, t = R.choice(locs["ptrs"])
                s = "%s = %s;" % (name, self.address_of(locs, t))  # its own type is among the locals
        finally:
            self.pick_obj = saved
        return s



# Longer programs pass 64K of program memory in the build without the
# optimizer (about 2.5 bytes of code to a character of source), where the
# small memory model's 2-byte pointers to rom tables and to functions reach
# no further.
MAX_TEXT = 20000


def main():
    args = sys.argv[1:]
    static_locals = "--static-locals" in args
    big_data = "--big-data" in args
    args = [a for a in args if a not in ("--static-locals", "--big-data")]
    if len(args) != 3 or any(a.startswith("-") for a in args):
        sys.exit("usage: mixed_gen.py [--static-locals] [--big-data] SEED OURS.c ORACLE.c")
    seed, ours, oracle = int(args[0]), args[1], args[2]
    # A program over the limit is drawn again from seeds derived from SEED.
    for attempt in range(50):
        text = Gen(seed + attempt * 1000003, static_locals, big_data).program()
        if len(text) <= MAX_TEXT:
            break
    # OVL: the overlay storage class here, nothing (auto) there.
    ovl_ours = "#define OVL overlay\n" if static_locals else ""
    ovl_oracle = "#define OVL\n" if static_locals else ""
    with open(ours, "w") as f:
        f.write("#define S24 short long\n#define U24 unsigned short long\n#define ROM rom\n"
                "#define NEAR_ROM near rom\n#define FAR_ROM far rom\n" + ovl_ours + text)
    with open(oracle, "w") as f:
        f.write("#define S24 __int24\n#define U24 __uint24\n#define ROM\n#define NEAR_ROM\n#define FAR_ROM\n" + ovl_oracle + text)


if __name__ == "__main__":
    main()
