#!/usr/bin/env python3
"""Runaway inputs of the compiler programs, run by hand on the optimised
build:

    cmake --build build && scripts/cc_limits.py [BIN] [--only=NAME,...]
        [--prog=extended,traditional,shell] [--opt=default,off] [--scale=F]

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
(0.1 for a quick look). The script prints one line a run and the count of
failures; its status is 1 when any failed.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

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
    return s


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
    for a in sys.argv[1:]:
        if a.startswith("--only="):
            only = a.split("=", 1)[1].split(",")
        elif a.startswith("--prog="):
            progs = a.split("=", 1)[1].split(",")
        elif a.startswith("--opt="):
            opts = a.split("=", 1)[1].split(",")
        elif a.startswith("--scale="):
            SCALE = float(a.split("=", 1)[1])
    BIN = os.path.abspath(args[0] if args else "build/bin")
    failed = total = 0
    start = time.time()
    for name, source, valid in shapes():
        if only and not any(o in name for o in only):
            continue
        total += 1
        failed += check(name, source, valid, progs, opts)
    print(f"{total} shapes, {len(progs) * len(opts)} runs each, {failed} runs failed, {time.time() - start:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
