#!/usr/bin/env python3
"""Random mixed-type integer programs for scripts/mixed-diff.sh.

    mixed_gen.py [--static-locals] SEED OURS.c ORACLE.c

Writes one program twice, for this tool chain and for the oracle (avr-gcc),
in tests/fuzz/csmith/csmith.h's conventions (transparent_crc over every
variable, platform_main_end with the checksum), before zv_csmith_adapt.
The two files differ only in three macros: S24/U24 are `short long` here
and __int24/__uint24 there, ROM is `rom` here (tables in program memory)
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

Every program is free of undefined behaviour on both sides, given
-fwrapv on the oracle (signed + - * wrap as they do here): right shifts
and left shifts take unsigned operands only, shift counts are masked below
the promoted width, divisors are (E & 0x7F) + 1, indexes are masked to
the array's length (a power of two), a signed bit-field is assigned only
values within its range and never counted up or down, pointers point at
whole objects of their type, and the functions called inside expressions
write nothing but their own locals (those that write through pointers or
to globals are void and called as statements), so that the order of
evaluation does not matter. Conversions to a narrower signed type keep
the low bits on both sides.

The calls form no cycle: a function calls only functions written before
it, directly by name, and main calls the rest; so no function is called
while it is active, and the functions that may be active together are
those on one chain of calls.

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

    def __init__(self, text, t, bf=None):
        self.text = text
        self.t = t          # an entry of TYPES (for a bit-field: its declared type)
        self.bf = bf        # (width, signed) for a bit-field


class Gen:
    def __init__(self, seed, static_locals=False):
        self.R = random.Random(seed)
        self.static_locals = static_locals
        self.sections = 0
        self.out = []
        self.structs = []   # (name, [(member, type, bf or None, array length or 0)])
        self.gscalars = []  # Obj
        self.garrays = []   # (name, type, length)
        self.gstructs = []  # (name, struct index, array length or 0)
        self.tables = []    # (name, type, length): rom tables
        self.funcs = []     # (name, ret type, [param types]): callable inside expressions
        self.procs = []     # (name, [param kinds]): void, called as statements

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
        if sc["structs"]:
            kinds += ["struct"] * 3
        if sc["ptrs"]:
            kinds += ["ptr"] * 2
        if sc["sptrs"]:
            kinds += ["sptr"] * 2
        k = R.choice(kinds)
        if k == "scalar":
            return R.choice(sc["scalars"])
        if k == "array":
            name, t, n = R.choice(sc["arrays"])
            return Obj("%s[%s]" % (name, self.index(sc, depth, n)), t)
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
        if sc.get("struct_copy") and k < 0.37:
            a, b = R.choice(sc["struct_copy"])
            return "%s = %s;" % (a, b) if R.random() < 0.5 else "%s = %s;" % (b, a)
        return self.assign(sc, depth)

    def address_of(self, sc, t, funcs_local_only=False):
        """&object of type t (never a bit-field)."""
        R = self.R
        cands = [o.text for o in sc["scalars"] if o.t == t and not o.bf]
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
        for i in range(R.randint(0, 2)):
            t = R.choice(TYPES)
            n = R.choice([4, 8])
            out.append("static const ROM %s tab%d[%d] = { %s };" % (t[0], i, n, ", ".join(self.const(t) for _ in range(n))))
            self.tables.append(("tab%d" % i, t, n))

        def global_scope():
            return {"scalars": list(self.gscalars), "arrays": list(self.garrays), "structs": list(self.gstructs),
                    "ptrs": [], "sptrs": [], "init": [], "struct_copy": []}

        def read_only(sc):
            """The globals may be read but not written: a copy whose objects
            for writing are the locals only."""
            return sc

        # Functions called inside expressions: they write their locals only.
        for f in range(R.randint(2, 4)):
            ret = R.choice(TYPES)
            params = [R.choice(TYPES) for _ in range(R.randint(1, 5))]
            name = "f%d" % f
            self.own_section()
            out.append("static %s %s(%s)" % (ret[0], name, ", ".join("%s p%d" % (p[0], j) for j, p in enumerate(params))))
            out.append("{")
            out.append("  unsigned char i, j;")
            readers = global_scope()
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
            self.funcs.append((name, ret, params))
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
        # main.
        self.own_section()
        out.append("int main (void)")
        out.append("{")
        out.append("  unsigned char i, j;")
        sc = global_scope()
        sc["procs"] = list(self.procs)
        self.declare_locals(out, 56, sc, 4, 10, True)
        out.append("  platform_main_begin();")
        out.append("  crc32_gentab();")
        for s in sc["init"]:
            out.append("  " + s)
        for _ in range(R.randint(20, 32)):
            out.append("  " + self.stmt(sc))
            if R.random() < 0.25:
                out.append('  transparent_crc(%s, "x", 0);' % self.pick_obj(sc, 0).text)
        for o in sc["scalars"]:
            out.append('  transparent_crc(%s, "%s", 0);' % (o.text, o.text))
        for name, t, n in sc["arrays"]:
            for k in range(n):
                out.append('  transparent_crc(%s[%d], "%s", 0);' % (name, k, name))
        for name, si, n in sc["structs"]:
            for k in range(max(n, 1)):
                base = "%s[%d]" % (name, k) if n else name
                for o in self.struct_members(si, base + "."):
                    out.append('  transparent_crc(%s, "%s", 0);' % (o.text, base))
        out.append("  platform_main_end(crc32_context ^ 0xFFFFFFFFUL, 0);")
        out.append("  return 0;")
        out.append("}")
        return "\n".join(out) + "\n"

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



def main():
    args = sys.argv[1:]
    static_locals = "--static-locals" in args
    args = [a for a in args if a != "--static-locals"]
    if len(args) != 3 or any(a.startswith("-") for a in args):
        sys.exit("usage: mixed_gen.py [--static-locals] SEED OURS.c ORACLE.c")
    seed, ours, oracle = int(args[0]), args[1], args[2]
    text = Gen(seed, static_locals).program()
    # OVL: the overlay storage class here, nothing (auto) there.
    ovl_ours = "#define OVL overlay\n" if static_locals else ""
    ovl_oracle = "#define OVL\n" if static_locals else ""
    with open(ours, "w") as f:
        f.write("#define S24 short long\n#define U24 unsigned short long\n#define ROM rom\n" + ovl_ours + text)
    with open(oracle, "w") as f:
        f.write("#define S24 __int24\n#define U24 __uint24\n#define ROM\n" + ovl_oracle + text)


if __name__ == "__main__":
    main()
