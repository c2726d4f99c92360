#!/usr/bin/env python3
"""Runaway inputs of the compiler programs, run by hand on the optimised
build:

    cmake --build build && scripts/cc_limits.py [BIN] [--only=NAME,...]
        [--prog=extended,traditional,shell] [--opt=default,off] [--scale=F]
        [--jobs=J] [--mixed=K [--seed=S]]

Each shape is drawn from C's grammar and the compiler's own inputs: every
kind of token at huge length (string and wide literals, character
constants, identifiers, numbers, _asm blocks, long lines), every kind of
list at a huge count (declarations, functions, parameters, arguments,
initialiser elements, enumeration constants, members, cases, labels, gotos,
statements and locals of one function, string literals), every kind of
nesting deep (parentheses, unary operators, casts, blocks, if/else chains,
loops, declarators, structures, initialiser braces, conditionals, commas),
big objects (huge arrays and sizeof), and the optimiser on long
straight-line code and big switches. Each huge shape stands beside a valid
form of its shape that must compile (status 0).

The module bounds (at most TOKEN_BOUND tokens after preprocessing, message
1312, of which FUNCTION_TOKEN_BOUND in function bodies, 1313, and
INSTRUCTION_BOUND instructions generated before optimisation, 1311; code
is measured against the function bodies' bound, initialisers at file
scope against the module's) have shapes of their own that get past the 100,000-element list
bound by nesting: every kind of statement (expression, empty, compound,
if/else, while, do, for, switch/case, goto/label, return, break, continue)
and of declaration (locals of every type, static, typedef, struct, union,
enum, initialised, lists) in blocks, and initialisers in nested braces,
each at the largest count under the token bound, past it, and well below
it; and code (every arithmetic type with every kind of operator, calls,
pointers, bit-fields, conversions, conditions, loops, switches, functions
of repeats) at the largest count under the token bound, which passes the
instruction bound wherever a statement makes more than two instructions
a token, and at 500 statements, which must compile (with -O- too: a code
section holds at most 65,535 relocations).

Every shape is compiled by both compiler programs (and, with
--prog=shell, through the shell), with default options and with the
optimisations off (-O-). For each run the script measures the CPU time
(user and system, from wait4), the peak resident memory and the bytes of
every file the run wrote, and checks them against the rule that holds for
every program: at most 10 s of CPU, 100 MB written and 1 GB of memory. A
huge shape passes when it stays within the rule, whatever its status; a
refusal must say which limit it met (an "Error [" line). A run is stopped
at 30 s of CPU or 3 GB of address space so that the script itself stays
harmless; such a run is a failure. --scale multiplies every huge count
(0.1 for a quick look); --jobs runs that many shapes side by side. The
script prints one line a run and the count of failures; its status is 1
when any failed.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_limits import MAX_CPU_S, MAX_BYTES, MAX_RSS_KB, over_limits  # noqa: E402,F401
DEVICE = "ZNDE23X"

SCALE = 1.0


def n(count):
    return max(1, int(count * SCALE))


def fn(body, head=""):
    """A translation unit of one main function with BODY."""
    return head + "void main(void)\n{\n" + body + "\n}\n"


def shapes():
    """(name, source, valid): valid True means it must compile."""
    s = []

    def pair(name, make, huge, small):
        s.append((f"{name} x{n(huge)}", lambda: make(n(huge)), False))
        s.append((f"{name} x{small} (valid)", lambda: make(small), True))

    def one(name, source, valid):
        s.append((name, lambda: source, valid))

    # Tokens at huge length.
    pair("string literal", lambda k: 'rom const char *p = "' + "x" * k + '";\n' + fn(""), 30_000_000, 20_000)
    pair("string literal in ram", lambda k: 'char a[] = "' + "x" * k + '";\n' + fn(""), 30_000_000, 200)
    # Wide literals are not in the dialect: only the huge one, refused.
    one("wide literal x30000000", 'rom const char *p = L"' + "x" * n(30_000_000) + '";\n' + fn(""), False)
    pair("adjacent literals", lambda k: 'rom const char *p = ' + '"xxxxxxxxxx"\n' * k + ';\n' + fn(""), 3_000_000, 2_000)
    pair("char constant", lambda k: "int c = '" + "x" * k + "';\n" + fn(""), 30_000_000, 2)
    pair("identifier", lambda k: "int " + "a" * k + ";\n" + fn(""), 30_000_000, 2_000)
    pair("decimal number", lambda k: "long v = " + "1" * k + ";\n" + fn(""), 30_000_000, 9)
    pair("hex number", lambda k: "long v = 0x" + "f" * k + ";\n" + fn(""), 30_000_000, 8)
    pair("float number", lambda k: "float v = 1." + "1" * k + ";\n" + fn(""), 30_000_000, 30)
    pair("float exponent", lambda k: "float v = 1e" + "1" * k + ";\n" + fn(""), 30_000_000, 2)
    pair("_asm block", lambda k: fn("_asm\n" + "nop\n" * k + "_endasm"), 4_000_000, 2_000)
    pair("_asm blocks of 60000 lines", lambda k: "".join(f"void f{i}(void) {{ _asm\n" + "nop\n" * 60000 + "_endasm }\n" for i in range(k)) + fn(""), 70, 1)
    pair("long line of statements", lambda k: "int a;\n" + fn("a++;" * k), 2_000_000, 2_000)
    # Lists at a huge count.
    pair("declarations", lambda k: "".join(f"char v{i};\n" for i in range(k)) + fn(""), 1_000_000, 1_000)
    pair("functions", lambda k: "".join(f"void f{i}(void) {{ }}\n" for i in range(k)) + fn(""), 300_000, 500)
    pair("parameters", lambda k: "void f(" + ", ".join(f"char p{i}" for i in range(k)) + ") { }\n" + fn(""), 500_000, 20)
    pair("prototype parameters", lambda k: "void f(" + ", ".join("char" for _ in range(k)) + ");\n" + fn(""), 1_000_000, 20)
    pair("arguments", lambda k: "void f();\n" + fn("f(" + ", ".join("1" for _ in range(k)) + ");"), 1_000_000, 20)
    pair("initialiser elements", lambda k: "rom const char a[] = {" + ",".join("1" for _ in range(k)) + "};\n" + fn(""), 5_000_000, 20_000)
    pair("initialiser of sized array", lambda k: f"rom const char a[{k}] = {{" + ",".join("7" for _ in range(k)) + "};\n" + fn(""), 5_000_000, 20_000)
    pair("enum constants", lambda k: "enum e {" + ",".join(f"e{i}" for i in range(k)) + "};\n" + fn(""), 1_000_000, 1_000)
    pair("struct members", lambda k: "struct s {" + "".join(f"char m{i};" for i in range(k)) + "};\n" + fn(""), 1_000_000, 50)
    pair("members of one declaration", lambda k: "struct s { char " + ",".join(f"m{i}" for i in range(k)) + ";};\n" + fn(""), 2_000_000, 50)
    pair("enum constants at the list bound", lambda k: "enum e {" + ",".join(f"e{i}" for i in range(k)) + "};\n" + fn(""), 100_001, 100_000)
    pair("switch cases", lambda k: "int a, b;\n" + fn("switch (a) {" + "".join(f"case {i}: b = {i}; break;\n" for i in range(k)) + "}"), 300_000, 1_000)
    pair("labels", lambda k: "int a;\n" + fn("".join(f"l{i}: a++;\n" for i in range(k))), 500_000, 1_000)
    pair("gotos", lambda k: "int a;\n" + fn("".join(f"goto l{i % 1000};\n" for i in range(k)) + "".join(f"l{i}: a++;\n" for i in range(min(k, 1000)))), 500_000, 1_000)
    pair("statements", lambda k: "int a;\n" + fn("a = a * 3 + 1;\n" * k), 500_000, 2_000)
    pair("locals", lambda k: fn("".join(f"static char l{i};\n" for i in range(k))), 500_000, 50)
    pair("string literals", lambda k: "rom const char *p;\n" + fn("".join(f'p = "s{i}";\n' for i in range(k))), 500_000, 1_000)
    pair("calls", lambda k: "void g(void);\n" + fn("g();\n" * k), 500_000, 2_000)
    pair("if statements", lambda k: "int a;\n" + fn("if (a) a = 2;\n" * k), 500_000, 1_000)
    # Nesting deep.
    pair("parentheses", lambda k: "int a;\n" + fn("a = " + "(" * k + "a" + ")" * k + ";"), 5_000_000, 500)
    pair("unary minus", lambda k: "int a;\n" + fn("a = " + "- " * k + "a;"), 5_000_000, 500)
    pair("logical not", lambda k: "int a;\n" + fn("a = " + "!" * k + "a;"), 5_000_000, 500)
    pair("casts", lambda k: "int a;\n" + fn("a = " + "(int)" * k + "a;"), 5_000_000, 500)
    pair("blocks", lambda k: "int a;\n" + fn("{" * k + "a++;" + "}" * k), 5_000_000, 500)
    pair("if chain", lambda k: "int a;\n" + fn("if (a) a++;\n" + "else if (a) a++;\n" * k), 1_000_000, 200)
    pair("nested if", lambda k: "int a;\n" + fn("if (a) " * k + "a++;"), 1_000_000, 500)
    pair("nested while", lambda k: "int a;\n" + fn("while (a) " * k + "a--;"), 1_000_000, 200)
    pair("nested for", lambda k: "int a;\n" + fn("for (;a;) " * k + "a--;"), 1_000_000, 200)
    pair("pointer declarator", lambda k: "char " + "*" * k + "p;\n" + fn(""), 5_000_000, 200)
    pair("array declarator", lambda k: "char a" + "[1]" * k + ";\n" + fn(""), 2_000_000, 200)
    pair("function declarator", lambda k: "char " + "(*" * k + "p" + ")(void)" * k + ";\n" + fn(""), 1_000_000, 100)
    pair("parenthesised declarator", lambda k: "char " + "(" * k + "p" + ")" * k + ";\n" + fn(""), 5_000_000, 200)
    pair("struct in struct", lambda k: "struct s0 {" * k + "char c;" + "} m;" * (k - 1) + "} v;\n" + fn(""), 1_000_000, 100)
    pair("initialiser braces", lambda k: "int a = " + "{" * k + "1" + "}" * k + ";\n" + fn(""), 5_000_000, 200)
    pair("conditional chain", lambda k: "int a;\n" + fn("a = " + "a ? 1 : " * k + "2;"), 1_000_000, 200)
    pair("comma chain", lambda k: "int a;\n" + fn("a = (" + "a, " * k + "a);"), 1_000_000, 500)
    pair("sum chain", lambda k: "int a;\n" + fn("a = " + "a + " * k + "a;"), 1_000_000, 40)
    pair("assignment chain", lambda k: "int a;\n" + fn("a = " * k + "1;"), 1_000_000, 500)
    # Big objects.
    one("array of 4 G elements", "char a[0x7fffffff][2];\n" + fn(""), False)
    one("array of 2 G longs", "long a[0x7fffffff];\n" + fn(""), False)
    one("sizeof of a huge array", "long a = sizeof(char[0x7fffffff][0x7fffffff]);\n" + fn(""), False)
    one("rom array of 1 M bytes", "rom const char a[1000000];\n" + fn(""), False)
    one("rom array of 1000 bytes (valid)", "rom const char a[1000] = {1};\n" + fn(""), True)
    # The optimiser on long straight-line code, big switches and repeats.
    pair("straight-line long arithmetic", lambda k: "long x, y;\n" + fn("x = x * y + 3;\n" * k), 100_000, 1_000)
    pair("repeated calls with arguments", lambda k: "void g(int, int, int);\n" + fn("g(1, 2, 3);\n" * k), 200_000, 1_000)
    pair("switch over a long", lambda k: "long a; int b;\n" + fn("switch (a) {" + "".join(f"case {i * 7}L: b = {i}; break;\n" for i in range(k)) + "}"), 100_000, 1_000)
    pair("functions of repeats", lambda k: "int a;\n" + "".join(f"void f{i}(void) {{ a = a * 3 + 1; a = a * 5 + 2; }}\n" for i in range(k)) + fn(""), 100_000, 500)
    s.extend(module_shapes())
    return s


# The compiler's bounds on a module: tokens after preprocessing, and
# instructions generated before optimisation.
TOKEN_BOUND = 524_288
FUNCTION_TOKEN_BOUND = 262_144
INSTRUCTION_BOUND = 1_048_576

# Lists longer than this are split into blocks, so that the 100,000-element
# list bound does not stop a shape before the module bounds do.
BLOCK = 50_000

GLOBALS = ("int a, b; char c; long l; float f; char *p; struct S { int x; long y; } s, t;\n"
           "union U { int i; char k; } u; rom const char *r;\n")

# Statements of every kind, each the repeated item of a block: (name, item,
# tokens of one item). %d, where present, makes names unique.
STATEMENTS = [
    ("expression statements", "a;\n", 2),
    ("empty statements", ";\n", 1),
    ("compound statements", "{}\n", 2),
    ("nested compound statements", "{{{}}}\n", 6),
    ("if statements", "if (a) ;\n", 5),
    ("if-else statements", "if (a) ; else ;\n", 7),
    ("while statements", "while (a) ;\n", 5),
    ("do statements", "do ; while (a);\n", 7),
    ("for statements", "for (;;) ;\n", 6),
    ("switch statements", "switch (a) { case 1: ; }\n", 10),
    ("labels and gotos", "l%d: goto l%d;\n", 5),
    ("return statements", "if (a) return;\n", 6),
    ("break statements", "while (a) break;\n", 6),
    ("continue statements", "while (a) continue;\n", 6),
]

# Declarations of every kind in blocks of their own.
DECLARATIONS = [
    ("char locals", "{ char x; }\n", 5),
    ("int locals", "{ int x; }\n", 5),
    ("short long locals", "{ short long x; }\n", 6),
    ("long locals", "{ unsigned long x; }\n", 6),
    ("float locals", "{ float x; }\n", 5),
    ("pointer locals", "{ char *x; }\n", 6),
    ("array locals", "{ char x[2][3]; }\n", 11),
    ("function pointer locals", "{ int (*x)(int, char); }\n", 13),
    ("initialised locals", "{ long x = 1; }\n", 7),
    ("static locals", "{ static char x; }\n", 6),
    ("typedefs", "{ typedef int T; }\n", 6),
    ("struct declarations", "{ struct T { int m; }; }\n", 10),
    ("union declarations", "{ union T { int m; char n; } x; }\n", 15),
    ("enum declarations", "{ enum E { e }; }\n", 8),
    ("local declaration lists", "{ int x, y, z, w; }\n", 11),
]

# Statements that make code: every arithmetic type with every kind of
# operator, and calls, pointers, bit-fields, conversions and conditions.
TYPES = ["char", "unsigned char", "int", "unsigned int", "short long", "long", "unsigned long", "float"]
OPERATORS = ["+", "-", "*", "/", "%", "<<", ">>", "&", "|", "^", "<", ">=", "==", "&&", "!", "=", "++"]
OTHER_CODE = [
    ("calls with arguments", "void g(int, long, char);\n", "g(a, l, 3);\n", 11),
    ("calls through pointers", "int (*fp)(int);\n", "a = fp(a);\n", 7),
    ("pointer arithmetic", "long *q; long **qq;\n", "*q = **qq + q[a];\n", 14),
    ("program-memory reads", "", "c = r[a] + *r;\n", 11),
    ("bit-fields", "struct B { unsigned m:3; unsigned n:5; } bf;\n", "bf.m = bf.n + a;\n", 12),
    ("conversions", "", "f = (float)l + (long)c * (char)f;\n", 20),
    ("struct copies", "struct L { long v[8]; } x8, y8;\n", "x8 = y8;\n", 4),
    ("conditions", "", "if (a < b) a++; else b--;\n", 14),
    ("loops", "", "while (a) { a--; b++; }\n", 13),
    ("switches", "", "switch (a) { case 1: b = 1; break; case 2: b = 4; break; case 9: b = 0; }\n", 32),
]


def statement(t, op):
    if op == "!":
        return "x = !x;\n", 6
    if op == "=":
        return "x = y;\n", 4
    if op == "++":
        return "x++;\n", 3
    return f"x = x {op} y;\n", 6


def blocks(item, k, first=0):
    """K items in blocks of at most BLOCK; %d in the item is its number."""
    out = []
    for start in range(0, k, BLOCK):
        body = (item % ((first + i,) * item.count("%d")) for i in range(start, min(k, start + BLOCK))) \
            if "%d" in item else [item * (min(k, start + BLOCK) - start)]
        out.append("{\n" + "".join(body) + "}\n")
    return "".join(out)


def functions(item, k, per=1000):
    """K items in functions of PER items each."""
    return "".join(f"void f{i}(void)\n{{\n" + item * min(per, k - i * per) + "}\n"
                   for i in range((k + per - 1) // per))


def module_shapes():
    """Shapes past the list bound through nesting: each kind of statement,
    declaration and initialiser at the largest count under the token bound
    (the costliest module the bound lets through), past it, and a valid
    form well below; and code of every type and operator, calls, switches
    and functions at the largest count under the token bound (past the
    instruction bound where the shape makes more than two instructions a
    token) and well below."""
    s = []
    # Code counts against the bound on function bodies' tokens, tables at
    # file scope against the module's.
    under, past = 0.98 * FUNCTION_TOKEN_BOUND, 1.1 * FUNCTION_TOKEN_BOUND

    def three(name, make, tokens, small, valid_small=True, bound=FUNCTION_TOKEN_BOUND):
        s.append((f"{name} under the token bound", lambda: make(n(0.98 * bound / tokens)), False))
        s.append((f"{name} past the token bound", lambda: make(n(1.1 * bound / tokens)), False))
        s.append((f"{name} x{small} (valid)", lambda: make(small), valid_small))

    for name, item, tokens in STATEMENTS:
        three(name, lambda k, item=item: fn(blocks(item, k), GLOBALS), tokens, 1000)
    # Blocks side by side each take their locals' own room in the stack
    # frame, which holds about a hundred bytes: the valid form stays in it.
    for name, item, tokens in DECLARATIONS:
        three(name, lambda k, item=item: fn(blocks(item, k), GLOBALS), tokens, 10)
    # Initialisers in nested braces: a program-memory table of rows of
    # 10,000 bytes, an array of structures, and rows of rows.
    three("initialiser rows", lambda k: f"rom const char t[{max(1, k // 10_000)}][10000] = {{\n"
          + ",\n".join("{" + ",".join(str((i + j) % 100) for j in range(10_000)) + "}" for i in range(max(1, k // 10_000)))
          + "};\n" + fn(""), 2, 20_000, bound=TOKEN_BOUND)
    three("initialised structures", lambda k: "struct P { char a; int b; long c; };\n"
          f"rom const struct P t[{max(1, k // 10)}] = {{" + ",".join("{1, 2, 3}" for _ in range(max(1, k // 10)))
          + "};\n" + fn(""), 0.8, 10_000, bound=TOKEN_BOUND)
    three("initialiser rows of rows", lambda k: f"rom const char t[{max(1, k // 1000)}][10][100] = {{\n"
          + ",\n".join("{" + ",".join("{" + ",".join("7" for _ in range(100)) + "}" for _ in range(10)) + "}"
                        for _ in range(max(1, k // 1000))) + "};\n" + fn(""), 2, 20_000, bound=TOKEN_BOUND)
    for t in TYPES:
        for op in OPERATORS:
            if t == "float" and op in ("%", "<<", ">>", "&", "|", "^"):
                continue
            item, tokens = statement(t, op)
            name = f"{t} {'assignment' if op == '=' else op} statements"
            head = f"{t} x, y;\n"
            s.append((f"{name} under the token bound", lambda item=item, head=head, tokens=tokens:
                      head + functions(item, n(under / tokens)) + fn(""), False))
            s.append((f"{name} x500 (valid)", lambda item=item, head=head: head + functions(item, 500) + fn(""), True))
    for name, head, item, tokens in OTHER_CODE:
        s.append((f"{name} under the token bound", lambda item=item, head=head, tokens=tokens:
                  GLOBALS + head + functions(item, n(under / tokens)) + fn(""), False))
        s.append((f"{name} x500 (valid)", lambda item=item, head=head: GLOBALS + head + functions(item, 500) + fn(""), True))
    s.append(("long statements in one function under the token bound",
              lambda: "long x, y;\n" + fn(blocks("x = x * y + 3;\n", n(under / 8))), False))
    s.append(("functions of repeats under the token bound", lambda: "int a;\n" + "".join(
        f"void f{i}(void) {{ a = a * 3 + 1; a = a * 5 + 2; }}\n" for i in range(n(under / 25))) + fn(""), False))
    return s


def mixed_shapes(count, seed):
    """COUNT modules of statements drawn at random (from SEED on) from every
    kind above (statements, declarations in blocks, code of every type and
    operator, calls, pointers, bit-fields, conversions, conditions, loops,
    switches), each with weights of its own, in functions of random length,
    up to a tenth, a quarter, a half of the token bound or just under it:
    kinds side by side cost what no module of one kind shows (the
    optimiser's passes and procedural abstraction meet branches, calls and
    repeats together)."""
    import random
    # Blocks side by side each take their locals' own room in a frame of
    # about a hundred bytes: only declarations that take none are drawn.
    pool = [(item, tokens, "") for _, item, tokens in STATEMENTS] + \
        [(item, tokens, "") for name, item, tokens in DECLARATIONS
         if name in ("static locals", "typedefs", "struct declarations", "enum declarations")]
    typed = []
    for k, t in enumerate(TYPES):
        typed.append(f"{t} x{k}, y{k};\n")
        for op in OPERATORS:
            if t == "float" and op in ("%", "<<", ">>", "&", "|", "^"):
                continue
            item, tokens = statement(t, op)
            pool.append((item.replace("x", f"x{k}").replace("y", f"y{k}"), tokens, ""))
    pool += [(item, tokens, head) for _, head, item, tokens in OTHER_CODE]
    heads = GLOBALS + "".join(typed) + "".join(head for _, head, _, _ in OTHER_CODE)
    out = []
    for i in range(count):
        def make(s=seed + i):
            rng = random.Random(s)
            kinds = rng.sample(pool, rng.choice([1, 2, 3, 5, 8, 20, len(pool)]))
            weights = [rng.random() ** 2 + 0.01 for _ in kinds]
            # Heavy kinds pass the instruction bound long before the token
            # bound: some modules stop short of it, so that the optimiser
            # gets the whole module.
            share = rng.choice([0.1, 0.25, 0.5, 0.98])
            budget, spent, label, funcs = share * FUNCTION_TOKEN_BOUND * SCALE, 0, 0, []
            while spent < budget:
                body = []
                for _ in range(rng.choice([10, 100, 500, 1000, 3000])):
                    item, tokens, _ = rng.choices(kinds, weights)[0]
                    if spent + tokens + 6 > budget:
                        break
                    if "%d" in item:
                        item, label = item.replace("%d", str(label)), label + 1
                    body.append(item)
                    spent += tokens
                if not body:
                    break
                funcs.append(f"void m{len(funcs)}(void)\n{{\n" + "".join(body) + "}\n")
                spent += 6
            return heads + "".join(funcs) + fn("")
        out.append((f"mixed statements, seed {seed + i}", make, False))
    return out


def run(argv, cwd, files_before):
    # prlimit sets the guard limits; /usr/bin/time, a small process, forks
    # the program and reads its peak memory and CPU from wait4, so the
    # memory of this script (which holds the source) is not counted.
    guard = ["prlimit", "--cpu=30", f"--as={3 << 30}", "--fsize=400000000", "--",
             "/usr/bin/time", "-f", "%U %S %M", "-o", "time.txt"]
    env = dict(os.environ, HOME=cwd, XDG_CONFIG_HOME=cwd, TMPDIR=cwd)
    with open(os.path.join(cwd, "out.txt"), "wb") as out:
        p = subprocess.run(guard + argv, cwd=cwd, stdout=out, stderr=subprocess.STDOUT, env=env)
    with open(os.path.join(cwd, "time.txt")) as f:
        words = f.read().split()
    u, st, m = words[-3:]
    code = p.returncode
    if "signal" in words:
        code = -int(words[words.index("signal") + 1])
    cpu = float(u) + float(st)
    written = 0
    for top, _, names in os.walk(cwd):
        for name in names:
            if top != cwd or (name not in files_before and name != "time.txt"):
                written += os.path.getsize(os.path.join(top, name))
    with open(os.path.join(cwd, "out.txt"), "rb") as f:
        said = f.read(200_000).decode("latin-1")
    return code, cpu, written, int(m), said


PROGRAMS = {
    "extended": ("zorvan-extended", []),
    "traditional": ("zorvan-traditional", []),
    "shell": ("zorvan", []),
}
OPTS = {"default": [], "off": ["-O-"]}


def check(name, source, valid, progs, opts):
    failures = 0
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "t.c"), "w") as f:
            f.write(source())
        for prog in progs:
            exe, extra = PROGRAMS[prog]
            for opt in opts:
                for left in os.listdir(d):
                    if left != "t.c" and left != "time.txt":
                        gone = os.path.join(d, left)
                        shutil.rmtree(gone) if os.path.isdir(gone) else os.remove(gone)
                argv = [os.path.join(BIN, exe), "-p", DEVICE] + extra + OPTS[opt] + ["t.c", "-fo=t.o"]
                code, cpu, written, rss, said = run(argv, d, {"t.c"})
                problems = over_limits(cpu, written, rss)
                if code < 0:
                    problems.append(f"signal {-code}")
                if valid and code != 0:
                    problems.append(f"status {code}")
                if not valid and code != 0 and "Error [" not in said and "rror" not in said:
                    problems.append("no message")
                if code != 0 and os.path.exists(os.path.join(d, "t.o")):
                    problems.append("object left")
                errs = [l for l in said.splitlines() if "rror" in l]
                first = (errs[0] if errs else (said.strip().splitlines() or [""])[0])[:100]
                verdict = "FAIL " + ",".join(problems) if problems else "ok"
                outcome = "pass" if code == 0 else f"refused({code})"
                print(f"{verdict:6} {prog:11} {opt:7} {name}: {outcome}, {cpu:.2f} s, {rss // 1024} MB, "
                      f"{written} B; {first}", flush=True)
                failures += bool(problems)
    return failures


def main():
    global BIN, SCALE
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    only = None
    progs = ["extended", "traditional"]
    opts = ["default", "off"]
    jobs = 1
    mixed, seed = 0, 1
    for a in sys.argv[1:]:
        if a.startswith("--only="):
            only = a.split("=", 1)[1].split(",")
        elif a.startswith("--prog="):
            progs = a.split("=", 1)[1].split(",")
        elif a.startswith("--opt="):
            opts = a.split("=", 1)[1].split(",")
        elif a.startswith("--scale="):
            SCALE = float(a.split("=", 1)[1])
        elif a.startswith("--jobs="):
            jobs = int(a.split("=", 1)[1])
        elif a.startswith("--mixed="):
            mixed = int(a.split("=", 1)[1])
        elif a.startswith("--seed="):
            seed = int(a.split("=", 1)[1])
    BIN = os.path.abspath(args[0] if args else "build/bin")
    chosen = [shape for shape in shapes() + mixed_shapes(mixed, seed) if not only or any(o in shape[0] for o in only)]
    start = time.time()
    # Shapes run side by side with --jobs; each run's CPU and memory are its
    # own, measured by wait4, whatever runs beside it.
    with ThreadPoolExecutor(jobs) as pool:
        failed = sum(pool.map(lambda shape: check(*shape, progs, opts), chosen))
    total = len(chosen)
    print(f"{total} shapes, {len(progs) * len(opts)} runs each, {failed} runs failed, {time.time() - start:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
