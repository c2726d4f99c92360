#!/usr/bin/env python3
"""Random initializer programs for scripts/mixed-diff.sh (ZV_MIXED_GEN=inits).

    init_gen.py [--static-locals] SEED OURS.c ORACLE.c

Writes one program twice, for this tool chain and for the oracle, in the
conventions of scripts/pair_gen.py (csmith.h's checksum, S24/U24 and ROM
macros that differ between the two copies, before zv_csmith_adapt).

The program declares objects with initializers and then reads every
member and element of them into the checksum: structures, unions, arrays
and arrays of them nested a few levels, members of every integer width
and float, bit-fields of 1 to 8 bits, character arrays from strings
(shorter than the array, filling it without the null, of unknown size,
in braces), pointers to data objects (into arrays, to members), lists
that stop early (the rest is zeros) and lists that leave out the braces
of inner structures and arrays; as globals, static globals, `rom`
constants (now and then in a section of their own, `#pragma idata` or
`romdata`), near variables in an access section, auto locals and static locals of small functions, and auto
scalars initialized from expressions of globals and parameters. Each
function runs once, so the programs are also valid with static and
overlay locals; --static-locals (for the script's builds scs and sco)
leaves out the auto scalars initialized from expressions, which a static
local may not have.
"""

import random
import sys

INTS = [  # text, bits, signed
    ("signed char", 8, True), ("unsigned char", 8, False), ("char", 8, True),
    ("int", 16, True), ("unsigned int", 16, False),
    ("S24", 24, True), ("U24", 24, False),
    ("long", 32, True), ("unsigned long", 32, False)]
CHARS = ["char", "unsigned char", "signed char"]
# The arrays that pointers point into, by their element type.
POOLS = {"unsigned char": "gp8", "int": "gp16", "long": "gp32"}
POOL_LEN = 6
FLOATS = ["0.0", "1.0", "-2.5", "0.125", "100.0", "-3.75", "1.5e3", "0.0078125", "-65536.0", "3.0"]
LETTERS = "abcAZ09 #"


class Type:
    def __init__(self, kind, **kw):
        self.kind = kind          # int, float, ptr, str, array, struct, union
        self.__dict__.update(kw)

    def decl(self, name):
        """A declaration of `name` with this type (arrays and pointers included)."""
        if self.kind == "array":
            return self.elem.decl("%s[%s]" % (name, "" if getattr(self, "unsized", False) else self.n))
        if self.kind == "ptr":
            return "%s *%s" % (self.target, name)
        if self.kind == "str":
            return "const ROM char *%s" % name
        return "%s %s" % (self.text, name)

    def size(self):
        if self.kind == "int":
            return self.bits // 8
        if self.kind in ("float", "ptr", "str"):
            return 4 if self.kind == "float" else 2
        if self.kind == "array":
            return self.n * self.elem.size()
        sizes = [m[1].size() if m[2] is None else 1 for m in self.members]
        return sum(sizes) if self.kind == "struct" else max(sizes)

    def is_char_array(self):
        return self.kind == "array" and self.elem.kind == "int" and self.elem.text in CHARS


class Gen:
    def __init__(self, seed, static_locals):
        self.r = random.Random(seed)
        self.static_locals = static_locals
        self.out = []
        self.tags = 0
        self.scalars = [Type("int", text=t, bits=b, signed=s) for t, b, s in INTS]
        self.structs = []

    # ---------------------------------------------------------------- types
    def leaf_type(self):
        r = self.r.random()
        if r < 0.1:
            return Type("float", text="float")
        if r < 0.2:
            t = self.r.choice(list(POOLS))
            return Type("ptr", target=t)
        if r < 0.25:
            return Type("str", text="const ROM char *")
        return self.r.choice(self.scalars)

    def member_type(self, depth):
        r = self.r.random()
        if r < 0.25 and self.structs and depth < 3:
            return self.r.choice(self.structs)
        if r < 0.4:
            return Type("array", elem=self.r.choice([s for s in self.scalars if s.text in CHARS]), n=self.r.randint(1, 6))
        if r < 0.5 and depth < 3:
            elem = self.r.choice(self.structs) if self.structs and self.r.random() < 0.6 else self.leaf_type()
            return Type("array", elem=elem, n=self.r.randint(1, 3))
        return self.leaf_type()

    def new_aggregate(self, union=False):
        self.tags += 1
        name = ("U%d" if union else "S%d") % self.tags
        members = []
        for k in range(self.r.randint(1, 4)):
            if not union and self.r.random() < 0.2:
                signed = self.r.random() < 0.5
                base = self.r.choice(["signed char", "int"] if signed else ["unsigned char", "unsigned int"])
                members.append(("m%d" % k, Type("int", text=base, bits=8, signed=signed), self.r.randint(1, 8)))
            else:
                members.append(("m%d" % k, self.member_type(1), None))
        t = Type("union" if union else "struct", text="%s %s" % ("union" if union else "struct", name),
                 members=members)
        if t.size() > 24:
            return None
        self.out.append("%s {\n%s};" % (t.text, "".join(
            "  %s%s;\n" % (m[1].decl(m[0]), "" if m[2] is None else " : %d" % m[2]) for m in members)))
        if not union:
            self.structs.append(t)
        return t

    # --------------------------------------------------------------- values
    def const(self, t, bits=None):
        if t.kind == "float":
            if self.r.random() < 0.3:  # an integer constant converted
                return self.r.choice(["7", "-300", "100000L", "'a'", "0x7FFF", "255U"])
            return self.r.choice(FLOATS)
        if t.kind == "str":
            return self.string(6, True)
        if t.kind == "int" and bits is None and self.r.random() < 0.15:
            # A floating constant converted (toward zero), or a negative
            # one into an unsigned type (modulo).
            if t.signed:
                return "%s%d.%d" % (self.r.choice(["", "-"]), self.r.randrange(100), self.r.randrange(10))
            return self.r.choice(["-1", "-2", "%d.75" % self.r.randrange(200)])
        if t.kind == "ptr":
            pool = POOLS[t.target]
            return "&%s[%d]" % (pool, self.r.randrange(POOL_LEN)) if self.r.random() < 0.8 else "%s + %d" % (pool, self.r.randrange(POOL_LEN))
        width = bits or t.bits
        if bits is not None:
            lo, hi = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if t.signed else (0, (1 << bits) - 1)
            return str(self.r.randint(lo, hi))
        v = self.r.choice([0, 1, (1 << width) - 1, 1 << (width - 1), self.r.getrandbits(width), self.r.randrange(128)])
        text = "UL" if width > 16 or v > 0x7FFF else ""
        return "((%s)0x%X%s)" % (t.text, v, text or "U") if self.r.random() < 0.8 else str(v if v < 128 else v & 0x7F)

    def string(self, n, unsized=False):
        """A string literal for a character array of n, or for an unsized one."""
        if unsized:
            length = self.r.randint(0, 5)
        else:
            length = self.r.randint(0, n)  # n: fills the array, no null
        return '"%s"' % "".join(self.r.choice(LETTERS) for _ in range(length))

    def init(self, t, bits=None, top=False):
        """A full initializer of t, braces and all, possibly stopping early."""
        if t.kind in ("int", "float", "ptr", "str"):
            v = self.const(t, bits)
            return "{ %s }" % v if top and self.r.random() < 0.2 else v
        if t.is_char_array() and self.r.random() < 0.6:
            s = self.string(t.n, getattr(t, "unsized", False))
            return "{ %s }" % s if self.r.random() < 0.2 else s
        if t.kind == "array":
            n = t.n if not getattr(t, "unsized", False) else self.r.randint(1, 3)
            if getattr(t, "unsized", False):
                t.n = n
            count = n if self.r.random() < 0.6 or getattr(t, "unsized", False) else self.r.randint(1, n)
            return "{ %s }" % ", ".join(self.init(t.elem) for _ in range(count))
        if t.kind == "union":
            m = t.members[0]
            return "{ %s }" % self.init(m[1], m[2])
        count = len(t.members) if self.r.random() < 0.6 else self.r.randint(1, len(t.members))
        parts = []
        for name, mt, bits in t.members[:count]:
            if mt.kind in ("array", "struct") and self.r.random() < 0.3 and not self.has_union(mt):
                parts.append(self.flat(mt))  # braces left out: every leaf given
            else:
                parts.append(self.init(mt, bits))
        return "{ %s }" % ", ".join(parts)

    def flat(self, t):
        """Every leaf of t in order, without braces (t has no union)."""
        if t.kind in ("int", "float", "ptr", "str"):
            return self.const(t)
        if t.kind == "array":
            return ", ".join(self.flat(t.elem) for _ in range(t.n))
        return ", ".join(self.const(mt, bits) if bits is not None else self.flat(mt) for _, mt, bits in t.members)

    def has_union(self, t):
        if t.kind == "union":
            return True
        if t.kind == "array":
            return self.has_union(t.elem)
        if t.kind == "struct":
            return any(self.has_union(m[1]) for m in t.members)
        return False

    # ---------------------------------------------------------------- reads
    def reads(self, path, t, bits=None):
        """Statements that mix every leaf reachable from the expression path."""
        if t.kind == "int":
            return ["mix((unsigned long)%s);" % path]
        if t.kind == "float":
            return ["mix(fbits(%s));" % path]
        if t.kind == "ptr":
            pool = POOLS[t.target]
            # A pointer left out of a list is null.
            return ["mix(%s ? (unsigned long)(%s - %s) : 999UL);" % (path, path, pool),
                    "if (%s) mix((unsigned long)*%s);" % (path, path)]
        if t.kind == "str":
            return ["if (%s) mixs(%s);" % (path, path)]
        if t.kind == "array":
            out = []
            for i in range(t.n):
                out += self.reads("%s[%d]" % (path, i), t.elem)
            return out
        members = t.members[:1] if t.kind == "union" else t.members
        out = []
        for name, mt, b in members:
            out += self.reads("%s.%s" % (path, name), mt, b)
        return out

    # -------------------------------------------------------------- program
    def object_type(self):
        r = self.r.random()
        if r < 0.45 and self.structs:
            return self.r.choice(self.structs)
        if r < 0.6 and self.structs:
            return Type("array", elem=self.r.choice(self.structs), n=self.r.randint(1, 3), unsized=self.r.random() < 0.2)
        if r < 0.75:
            return Type("array", elem=self.r.choice([s for s in self.scalars if s.text in CHARS]),
                        n=self.r.randint(1, 8), unsized=self.r.random() < 0.3)
        if r < 0.85:
            return Type("array", elem=self.leaf_type(), n=self.r.randint(1, 4))
        if r < 0.92 and self.unions:
            return self.r.choice(self.unions)
        return self.leaf_type()

    def declare(self, prefix, name, room):
        """(declaration, reads) of a new object, or None when it does not fit."""
        t = self.object_type()
        if t.kind == "array" and getattr(t, "unsized", False) and not t.is_char_array() and self.r.random() < 0.5:
            t.unsized = False
        # The qualifiers in front of a pointer's declaration are its
        # target's: a pointer (or array of them) is a static one instead.
        leaf = t.elem if t.kind == "array" else t
        if "ROM" in prefix and leaf.kind in ("ptr", "str"):
            prefix = "static "
        text = self.init(t, top=True)
        # An unsized array takes its size from the list (init() set t.n).
        if t.kind == "array" and getattr(t, "unsized", False) and t.is_char_array() and text.lstrip("{ ").startswith('"'):
            s = text.strip("{} ")
            t.n = len(s) - 2 + 1
        if t.size() > room:
            return None
        return "%s%s = %s;" % (prefix, t.decl(name), text), self.reads(name, t), t.size()

    def generate(self):
        self.out.append("static unsigned long h;")
        self.out.append("static void mix(unsigned long v) { h = h * 31 + v; transparent_crc(v, \"\", 0); }")
        self.out.append("static unsigned long fbits(float f) { union { float f; unsigned long u; } x; x.f = f; return x.u; }")
        self.out.append("static void mixs(const ROM char *s) { while (*s) mix((unsigned long)*s++); }")
        for t, name in POOLS.items():
            self.out.append("%s %s[%d] = { %s };" % (t, name, POOL_LEN, ", ".join(str(self.r.randrange(100) + 1) for _ in range(POOL_LEN))))
        for _ in range(self.r.randint(3, 7)):
            self.new_aggregate()
        self.unions = [u for u in (self.new_aggregate(True) for _ in range(self.r.randint(0, 2))) if u is not None]
        global_reads = []
        # A module's initialized data is one section, which must fit a bank
        # beside the pools and the other globals: the objects in data
        # memory (static locals too, and every local with static ones)
        # stay within DATA bytes.
        data = 0
        DATA = 150
        for k in range(self.r.randint(3, 8)):
            prefix = self.r.choice(["", "static ", "static const ROM "])
            d = self.declare(prefix, "g%d" % k, 64)
            in_data = d is not None and " ROM " not in d[0].split("=")[0]
            if d is None or (in_data and data + d[2] > DATA):
                continue
            data += d[2] if in_data else 0
            # Now and then in a section of its own, which the start-up
            # fills from a table entry of its own (the oracle ignores the
            # pragma).
            kind = "idata" if in_data else "romdata"
            if self.r.random() < 0.3:
                self.out += ["#pragma %s %s%d" % (kind, kind[0], k), d[0], "#pragma %s" % kind]
            else:
                self.out.append(d[0])
            global_reads += d[1]
        self.out.append("int gs0 = %d; long gs1 = %d;" % (self.r.randrange(1000), self.r.randrange(100000)))
        # A few near variables with initial values in an access section.
        if self.r.random() < 0.3:
            self.out.append("#pragma idata access acc_vars")
            for k in range(self.r.randint(1, 3)):
                t = self.r.choice(self.scalars[:5])
                self.out.append("NEAR %s = %s;" % (t.decl("n%d" % k), self.const(t)))
                global_reads.append("mix((unsigned long)n%d);" % k)
            self.out.append("#pragma idata")
        funcs = []
        for f in range(self.r.randint(2, 5)):
            body, reads, room = [], [], 60
            for k in range(self.r.randint(1, 4)):
                prefix = "static " if self.r.random() < 0.3 else ""
                d = self.declare(prefix, "l%d" % k, room if not prefix else 64)
                if d is None:
                    continue
                if prefix or self.static_locals:
                    if data + d[2] > DATA:
                        continue
                    data += d[2]
                if not prefix:
                    room -= d[2]
                body.append("  " + d[0])
                reads += d[1]
            # Auto scalars from expressions of globals and the parameter.
            for k in range(0 if self.static_locals else self.r.randint(0, 2)):
                t = self.r.choice(self.scalars)
                if room < 4:
                    break
                room -= t.bits // 8
                e = self.r.choice(["gs0 + p", "gs1 ^ %d" % self.r.randrange(999), "(%s)p * 3" % t.text,
                                   "gp8[p & 3] + gs0", "-gs1", "p ? gs0 : %d" % self.r.randrange(99)])
                body.append("  %s = %s;" % (t.decl("e%d" % k), e))
                reads.append("mix((unsigned long)e%d);" % k)
            funcs.append("f%d" % f)
            self.out.append("static void f%d(int p)\n{\n%s\n%s\n}" % (
                f, "\n".join(body), "\n".join("  " + r for r in reads)))
        self.out.append("int main(void)\n{\n  platform_main_begin();\n  crc32_gentab();")
        for f in funcs:
            self.out.append("  %s(%d);" % (f, self.r.randrange(50)))
        self.out += ["  " + r for r in global_reads]
        self.out.append("  platform_main_end(h, 0);\n  return 0;\n}")
        return "\n".join(self.out) + "\n"


def main(argv):
    args = [a for a in argv[1:] if a != "--static-locals"]
    if len(args) != 3:
        sys.stderr.write("usage: init_gen.py [--static-locals] SEED OURS.c ORACLE.c\n")
        return 2
    seed, ours, oracle = int(args[0]), args[1], args[2]
    body = Gen(seed, "--static-locals" in argv[1:]).generate()
    head = "#define ZV_NO_SAFE_MATH\n#include \"csmith.h\"\n"
    with open(ours, "w") as f:
        f.write("#define S24 short long\n#define U24 unsigned short long\n#define ROM rom\n#define NEAR near\n" + head + body)
    with open(oracle, "w") as f:
        f.write("#define S24 __int24\n#define U24 __uint24\n#define ROM\n#define NEAR\n" + head + body)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
