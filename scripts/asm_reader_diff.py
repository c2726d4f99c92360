#!/usr/bin/env python3
"""Compares every output of two builds of the assembler on generated sources.

Each seed writes a main source and up to two include files drawn from the
grammar of a source line and of a source file: labels (column one or not,
with or without a colon), blanks and tabs between the fields, directives,
instructions, assignments, #define names used later, macros with LOCAL
labels and parameters, WHILE loops, IF blocks, CBLOCK lists, INCLUDE lines,
data lines with quotes that hold semicolons, comments with quotes in them,
empty and blank lines, lines that are refused, lines around the 200-character
capacity and far past it (past any read buffer), NUL and high bytes, LF, CR
LF and lone CR line ends, a last line without its end, empty files. Both
builds assemble it under each set of options (object mode, cross reference,
listing, case, tab size, macro expansion); their status, what they print and
every file they write must be equal byte for byte. The clock is fixed for
both, so the dates in listings and object files agree. A seed that differs
is kept for study and fails the run.

    scripts/asm_reader_diff.py REFERENCE_BIN [BIN] [--seed N] [--rounds N]
    scripts/asm_reader_diff.py REFERENCE_BIN [BIN] --files SOURCE...

REFERENCE_BIN and BIN are directories holding harnexgui (BIN defaults to
build/bin). --files assembles the named sources (with the files beside them)
instead of generated ones. Needs gcc for the clock shim.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

DEVICE = "ZNDQ07X"
OPTION_SETS = [
    ["/q"], ["/q", "/x"], ["/q", "/o"], ["/q", "/o", "/x"], ["/q", "/l-"],
    ["/q", "/c-", "/x"], ["/q", "/t4"], ["/q", "/m-", "/o"],
]

SHIM = r"""
#include <time.h>
time_t time(time_t *t) { time_t v = 1765000000; if (t) *t = v; return v; }
"""


def blanks(r):
    return r.choice([" ", "  ", "\t", " \t", "\t\t", "        "])


def comment(r):
    body = r.choice(["", " a note", " it's \"quoted\"; twice", " ;;", "'", "\"open", " tab\there"])
    return r.choice(["", "", blanks(r) + ";" + body])


def label(r, n):
    name = r.choice(["lab%d" % n, "Lab_%d" % n, "l%d" % n, "_x%d" % n])
    return name + r.choice(["", ":", ""])


def expression(r, syms):
    terms = []
    for _ in range(r.randint(1, 12)):
        t = r.choice(syms + ["1", "0x1F", "H'10'", "D'7'", "B'101'", "'a'", "(2+3)", "(-1)", "~2", "LOW(300)"])
        terms.append(t)
    ops = ["+", "-", "*", "&", "|", "^", " + ", "<<", ">>"]
    out = terms[0]
    for t in terms[1:]:
        out += r.choice(ops) + t
    return out


def padded_code(r, width):
    """A SET line whose code is exactly `width` characters."""
    head = "w set "
    room = width - len(head)
    if room < 1:
        return head.rstrip()
    ones = (room + 1) // 2
    text = "1" + "+1" * (ones - 1)
    text = "0" * (room - len(text)) + text if len(text) < room else text[:room]
    if text.endswith("+"):
        text = text[:-1] + "0"
    return head + text


class Source:
    def __init__(self, r, depth, includes):
        self.r = r
        self.depth = depth
        self.includes = includes
        self.lines = []
        self.syms = ["a", "b"]
        self.n = 0
        self.cond = False
        self.defines = []
        # Half the sources hold no line that is refused, so that the code,
        # object and COD files are written and compared too.
        self.refused = r.random() < 0.5

    def simple(self):
        r = self.r
        self.n += 1
        k = r.randrange(24)
        if not self.refused and k in (14, 18, 20, 21):
            k = 4
        # What a loop or a macro replays must not define a name twice.
        if not self.refused and self.depth > 0 and k in (3, 12, 22, 23):
            k = 5
        if k == 0:
            return ""
        if k == 1:
            return r.choice([" ", "\t", "  \t "])
        if k == 2:
            return r.choice([";", "; a comment line", "\t; it's here", ";\"x\" 'y'"])
        if k == 3:
            return label(r, self.n) + comment(r)
        if k in (4, 5, 6):
            name = r.choice(["w", "a", "b", "v%d" % self.n])
            op = r.choice(["set", "SET", "Set", ".set", "=", "equ"])
            if name.startswith("v") and not self.cond:
                self.syms.append(name)
            if op == "equ" and (self.refused or self.depth == 0):
                name = "k%d" % self.n
                self.syms.append(name)
            return name + blanks(self.r) + op + blanks(self.r) + expression(r, self.syms) + comment(r)
        if k == 7:
            return r.choice(["w += 3", "w -= 1", "w++", "w--", "w <<= 1", "w = w % 7"]) + comment(r)
        if k in (8, 9, 10):
            lab = label(r, self.n) if r.random() < 0.4 and (self.refused or self.depth == 0) else ""
            ins = r.choice(["NOP", "nop", "MOVLW 5", "movlw  'x'", "ADDLW 0x01", "ADDLW w & 0xFF",
                            "DECF 0x05, 1, 0", "BNZ $", "RETLW \";\"", "MOVLW a+b", "CLRF 0x10"])
            return lab + blanks(r) + ins + comment(r)
        if k == 11:
            return blanks(r) + r.choice(["DW 1, 2, 3", "DB \"a;b\", 'c'", "DT \"x;'\"", "DATA 0x1234",
                                         "db 1,2", "FILL 0, 2"]) + comment(r)
        if k == 12:
            name = "DEF%d" % self.n
            if not self.cond:
                self.defines.append(name)
            return "#define " + name + r.choice([" 3", " a+1", " (1+2)*3"] + ([""] if self.refused else [])) + \
                comment(r)
        if k == 13:
            if not self.defines:
                return "x#v(3) set 2"
            name = r.choice(self.defines)
            if self.refused and r.random() < 0.2:
                return "#undefine " + name
            return r.choice(["w set %s + 1" % name, "  MOVLW %s" % name, "x#v(%s) set 2" % name]) + comment(r)
        if k == 14:
            return r.choice(["  BOGUS 1", "lab lab lab", "  $$$", "123abc set 4", "  MOVLW", " w set (1+",
                             "  IF", "  ENDIF", "  ENDM", "  ENDW", "  ELSE", " w set 1/0", "  \"str\""])
        if k == 15:
            return "  ERRORLEVEL -302" if r.random() < 0.5 else "  MESSG \"hello; there\""
        if k == 16:
            return "  RADIX " + r.choice(["DEC", "HEX", "OCT", "dec"])
        if k == 17:
            return "  LIST " + r.choice(["R=DEC", "C=100", "N=0", "X=OFF", "ST=ON"])
        if k == 18:
            width = r.choice([198, 199, 200, 201, 202, 250])
            return padded_code(r, width) + r.choice(["", " ; tail", "  ;" + "c" * r.choice([10, 300, 5000])])
        if k == 19:
            return "w set 1 ;" + "x" * r.choice([190, 199, 200, 201, 4000, 70000, 140000])
        if k == 20:
            return r.choice(["w set 1\x00 junk", "  MOVLW 1 ; \xe9\xff", "\xc3\xa9 set 1", "w set '\xff'",
                             "w\tset\t2\t;\ttabs", "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tw set 1"])
        if k == 21:
            return "  LOCAL x" if r.random() < 0.5 else "  EXITM"
        if k == 22:
            return "  CONSTANT c%d = 5, d%d = 6" % (self.n, self.n)
        return "  VARIABLE q%d = 1" % self.n

    def block(self, budget):
        r = self.r
        while budget > 0:
            k = r.randrange(12)
            if k == 0 and self.depth < 2:
                self.macro()
                budget -= 6
            elif k == 1 and self.depth < 2:
                self.loop()
                budget -= 5
            elif k == 2:
                self.conditional()
                budget -= 4
            elif k == 3:
                self.lines.append("  CBLOCK 0x20" + comment(r))
                for i in range(r.randint(0, 3)):
                    self.lines.append("  r%d_%d, s%d_%d:2" % (self.n, i, self.n, i))
                self.lines.append("  ENDC")
                budget -= 3
            elif k == 4 and self.includes:
                name = self.includes.pop()
                self.lines.append(r.choice(['  INCLUDE "%s"', "  include %s", "#include <%s>"]) % name)
                budget -= 1
            else:
                self.lines.append(self.simple())
                budget -= 1

    def macro(self):
        r = self.r
        self.n += 1
        m = self.n
        name = "MAC%d" % m
        params = r.choice([["p"], ["p", "q"]])
        self.lines.append(name + blanks(r) + "MACRO" + blanks(r) + ", ".join(params))
        self.lines.append("  LOCAL again%d, done%d" % (m, m))
        self.lines.append("again%d: ADDLW p" % m if r.random() < 0.5 else "again%d: NOP" % m)
        self.depth += 1
        for _ in range(r.randint(0, 3)):
            self.lines.append(self.simple())
        self.depth -= 1
        self.lines.append("done%d:  BNZ again%d" % (m, m))
        self.lines.append(r.choice(["  ENDM", "\tendm", "  ENDM ; end"]))
        for i in range(r.randint(1, 3)):
            args = [r.choice(["1", "a+b", "'s'", "w", "0x10"]) for _ in params]
            self.lines.append(r.choice(["", "l%dm%d: " % (m, i)]) + blanks(r) + name + " " + ", ".join(args))

    def loop(self):
        r = self.r
        self.n += 1
        var = "i%d" % self.n
        self.lines.append(var + " set 0")
        self.lines.append("  WHILE " + var + " < " + str(r.randint(0, 4)) + comment(r))
        self.depth += 1
        for _ in range(r.randint(0, 4)):
            self.lines.append(self.simple())
        self.depth -= 1
        self.lines.append(var + " set " + var + " + 1")
        self.lines.append("  ENDW" + comment(r))

    def conditional(self):
        r = self.r
        self.lines.append(r.choice(["  IF w > 3", "  IFDEF DEF%d" % max(1, self.n - 1), "  IFNDEF a", "  if 1"]))
        self.cond = True
        self.lines.append(self.simple())
        if r.random() < 0.5:
            self.lines.append("  ELSE")
            self.lines.append(self.simple())
        self.cond = False
        self.lines.append("  ENDIF")


def encode(r, lines, last):
    out = bytearray()
    ending = r.choice(["\n", "\n", "\r\n", "mixed"])
    for i, line in enumerate(lines):
        out += line.encode("latin-1")
        if i == len(lines) - 1 and not last:
            if r.random() < 0.3:
                break
        end = r.choice(["\n", "\r\n", "\r\n", "\r\r\n"]) if ending == "mixed" else ending
        out += end.encode()
    return bytes(out)


def write_case(r, d):
    refused = r.random() < 0.5
    includes = ["inc%d.inc" % i for i in range(r.randint(0, 2))]
    for name in includes:
        inc = Source(r, 1, [])
        inc.refused = refused
        inc.n = 1000 + includes.index(name) * 1000
        if r.random() < 0.15:
            data = b""
        else:
            inc.block(r.randint(1, 10))
            data = encode(r, inc.lines, False)
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
    main = Source(r, 0, list(includes))
    main.refused = refused
    main.lines.append(r.choice(["        LIST    P=" + DEVICE, "\tlist p=" + DEVICE.lower() + " ; device"]))
    main.lines.append("a set 2")
    main.lines.append("b set 3")
    main.lines.append("w set 0")
    main.block(r.randint(5, 40))
    while main.includes:
        main.lines.append('  INCLUDE "%s"' % main.includes.pop())
    if not refused or r.random() < 0.8:
        main.lines.append(r.choice(["        END", "  end ; done"]))
    with open(os.path.join(d, "m.asm"), "wb") as f:
        f.write(encode(r, main.lines, r.random() < 0.7))
    return "m.asm"


def run(tool, src_dir, work, main, options, env):
    if os.path.exists(work):
        shutil.rmtree(work)
    shutil.copytree(src_dir, work)
    p = subprocess.run([tool, main] + options, cwd=work, env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=120)
    files = {}
    for top, _, names in os.walk(work):
        for name in sorted(names):
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, work)] = f.read()
    return p.returncode, p.stdout, p.stderr, files


STATUSES = {}


def compare(ref, new, src_dir, work, main, env):
    """The option sets under which the two builds differ."""
    differing = []
    for options in OPTION_SETS:
        # Both run in the same directory: messages name it.
        a = run(ref, src_dir, work, main, options, env)
        b = run(new, src_dir, work, main, options, env)
        STATUSES[a[0]] = STATUSES.get(a[0], 0) + 1
        if a != b:
            differing.append(" ".join(options))
    return differing


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("ref")
    ap.add_argument("bin", nargs="?", default="build/bin")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--rounds", type=int, default=200)
    ap.add_argument("--files", nargs="*")
    a = ap.parse_args()
    ref = os.path.join(os.path.abspath(a.ref), "harnexgui")
    new = os.path.join(os.path.abspath(a.bin), "harnexgui")
    keep = os.path.join(tempfile.gettempdir(), "asm-reader-diff-failures")
    work = tempfile.mkdtemp()
    try:
        shim = os.path.join(work, "fixedtime.so")
        with open(os.path.join(work, "fixedtime.c"), "w") as f:
            f.write(SHIM)
        subprocess.run(["gcc", "-shared", "-fPIC", "-o", shim, os.path.join(work, "fixedtime.c")], check=True)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work, "XDG_CONFIG_HOME": work,
               "TMPDIR": work, "LD_PRELOAD": shim, "ASAN_OPTIONS": "detect_leaks=0"}
        cases = failures = 0
        if a.files:
            for path in a.files:
                src_dir = os.path.dirname(os.path.abspath(path))
                differing = compare(ref, new, src_dir, os.path.join(work, "run"), os.path.basename(path), env)
                cases += len(OPTION_SETS)
                if differing:
                    failures += len(differing)
                    print("differs: %s under %s" % (path, ", ".join(differing)))
        else:
            for seed in range(a.seed, a.seed + a.rounds):
                r = random.Random(seed)
                src_dir = os.path.join(work, "src")
                shutil.rmtree(src_dir, ignore_errors=True)
                os.makedirs(src_dir)
                main_name = write_case(r, src_dir)
                differing = compare(ref, new, src_dir, os.path.join(work, "run"), main_name, env)
                cases += len(OPTION_SETS)
                if differing:
                    failures += len(differing)
                    os.makedirs(keep, exist_ok=True)
                    dest = os.path.join(keep, "seed%d" % seed)
                    shutil.rmtree(dest, ignore_errors=True)
                    shutil.copytree(src_dir, dest)
                    print("seed %d differs under %s (kept in %s)" % (seed, ", ".join(differing), dest))
        print("asm_reader_diff: %d runs compared, %d differ (statuses of the reference: %s)" %
              (cases, failures, ", ".join("%d: %d runs" % kv for kv in sorted(STATUSES.items()))))
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
