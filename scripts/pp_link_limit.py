#!/usr/bin/env python3
"""Runaway inputs of the preprocessor and the linker, run by hand on the
optimised build:

    cmake --build build && scripts/pp_link_limit.py [BIN] [--only=NAME,...]

Each case is a small generated input from one class of growth. zorpre:
every way to make expansion grow (object-like and function-like macros that
double, macros that call themselves through their arguments, ## and #
operands that double, a header included twice by a header included twice,
conditions whose expansion writes nothing), calls nested deeply through
their arguments, long tokens and lines, and unclosed quotes on every line
(the linker's shapes are still to come). For each run the
script measures CPU time (user and system), the bytes of every file the run
wrote and the peak resident memory, and checks them against the rule that
holds for every program: at most 10 s of CPU, 100 MB written and 1 GB of
memory. A case marked "valid" must succeed (status 0); a runaway must end
with status 1 and the message of the bound it met. The script prints one
line a case and the count of failures; its status is 1 when any failed.
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_limits import MAX_CPU_S, MAX_BYTES, MAX_RSS_KB, over_limits  # noqa: E402,F401


def pp_cases():
    """(name, files, expect): expect is 'valid' or a regex of the message."""
    cases = []
    grow = r"macro expansion makes more than|preprocessed text would be longer|macro expansions in one run"
    obj = "#define A0 x\n" + "".join(f"#define A{i} A{i-1} A{i-1}\n" for i in range(1, 41))
    cases.append(("object doubling A40", {"p.c": obj + "A40\n"}, grow))
    cases.append(("object doubling A18 (valid)", {"p.c": obj + "A18\n"}, "valid"))
    tri = "#define T0 x\n" + "".join(f"#define T{i} T{i-1} T{i-1} T{i-1}\n" for i in range(1, 27))
    cases.append(("object tripling T26", {"p.c": tri + "T26\n"}, grow))
    cases.append(("function doubling D nested 40", {"p.c": "#define D(x) x x\n" + "D(" * 40 + "y" + ")" * 40 + "\n"}, grow))
    cases.append(("function doubling D nested 18 (valid)", {"p.c": "#define D(x) x x\n" + "D(" * 18 + "y" + ")" * 18 + "\n"}, "valid"))
    fam = "#define F0(x) x\n" + "".join(f"#define F{i}(x) F{i-1}(F{i-1}(x))\n" for i in range(1, 30))
    cases.append(("F_k(x) = F_k-1(F_k-1(x)), F29", {"p.c": fam + "F29(1)\n"}, grow))
    cases.append(("F(x) = F(F(x)) nested 29", {"p.c": "#define F(x) F(F(x))\n" + "F(" * 29 + "1" + ")" * 29 + "\n"}, "valid"))
    cases.append(("paste doubling Q nested 40", {"p.c": "#define P(a,b) a##b\n#define Q(x) P(x,x)\n" + "Q(" * 40 + "z" + ")" * 40 + "\n"}, grow))
    cases.append(("stringize escaping X nested 40", {"p.c": "#define S(x) #x\n#define X(x) S(x)\n" + "X(" * 40 + "1" + ")" * 40 + "\n"}, grow))
    plus = "#define B0 +1\n" + "".join(f"#define B{i} B{i-1} B{i-1}\n" for i in range(1, 41))
    cases.append(("doubling in #if lines", {"p.c": plus + "#if 0 B40\n#endif\n"}, grow))
    cases.append(("B16 in 2000 #if lines", {"p.c": plus + "#if 0 B16\n#endif\n" * 2000}, grow))
    cases.append(("A30 argument dropped", {"p.c": obj + "#define Z(x)\nZ(A30)\n"}, "valid"))
    inc = {"h0.h": "x\n"}
    for k in range(1, 31):
        inc[f"h{k}.h"] = f'#include "h{k-1}.h"\n#include "h{k-1}.h"\n'
    inc["p.c"] = '#include "h30.h"\n'
    cases.append(("include doubling 30 levels", inc, r"inclusions of files"))
    big = {"big.h": "int a;\n" * 1000, "p.c": '#include "big.h"\n' * 2000}
    cases.append(("2000 includes of a 1000-line header", big, "valid"))
    big2 = {"big.h": "#if 0\n" + "int a;\n" * 200000 + "#endif\n", "p.c": '#include "big.h"\n' * 400}
    cases.append(("400 includes of a 1.4 MB skipped header", big2, r"included files come to more than"))
    cases.append(("C(a,b) a##b nested 20000", {"p.c": "#define C(a,b) a##b\n" + "C(" * 20000 + "x" + ",y)" * 20000 + "\n"}, r"nested too deeply"))
    cases.append(("I(x) nested 100000", {"p.c": "#define I(x) x\n" + "I(" * 100000 + "1" + ")" * 100000 + "\n"}, r"nested too deeply"))
    cases.append(("C(a,b) a##b nested 1000 (valid)", {"p.c": "#define C(a,b) a##b\n" + "C(" * 1000 + "x" + ",y)" * 1000 + "\n"}, "valid"))
    deep = "I(" * 1000 + "1" + ")" * 1000 + "\n"
    cases.append(("I nested 1000 on 2000 lines", {"p.c": "#define I(x) x\n" + deep * 2000}, grow))
    cases.append(("comment of 100 MB (valid)", {"p.c": "/*" + "x" * 100_000_000 + "*/ int a;\n"}, "valid"))
    cases.append(("string literal of 50 MB (valid)", {"p.c": 'char*s="' + "x" * 50_000_000 + '";\n'}, "valid"))
    cases.append(("identifier of 200 MB", {"p.c": "a" * 200_000_000 + "\n"}, r"longer than 128 MB"))
    cases.append(("line of 10M comments (valid)", {"p.c": "/**/ " * 10_000_000 + "\n"}, "valid"))
    for q, k in (("'", "s"), ('"', "d")):
        u = (q + "\\") * 1_000_000
        cases.append((f"unclosed {k} in text", {"p.c": u + "\n"}, "valid"))
        cases.append((f"unclosed {k} in #define", {"p.c": "#define X " + u + "\n"}, "valid"))
        cases.append((f"unclosed {k} in argument", {"p.c": "#define F(x) x\nF(" + u + ")\n"}, "valid"))
        cases.append((f"unclosed {k} on 300000 lines", {"p.c": (q + "\\" + q + "\n") * 300000}, "valid"))
    return cases


def measure(argv, cwd, outputs):
    r = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", "time.txt"] + argv, cwd=cwd,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    with open(os.path.join(cwd, "time.txt")) as f:
        u, s, m = f.read().split()[-3:]
    written = sum(os.path.getsize(os.path.join(cwd, o)) for o in outputs if os.path.exists(os.path.join(cwd, o)))
    written += len(r.stdout)
    return r.returncode, float(u) + float(s), written, int(m), r.stdout.decode("latin-1") + r.stderr.decode("latin-1")


def run_case(binary, argv, files, outputs, expect, name, read_messages):
    with tempfile.TemporaryDirectory() as d:
        for fname, text in files.items():
            with open(os.path.join(d, fname), "w") as f:
                f.write(text)
        code, cpu, written, rss, said = measure([os.path.join(BIN, binary)] + argv, d, outputs)
        said += read_messages(d)
        problems = over_limits(cpu, written, rss)
        if expect == "valid":
            if code != 0:
                problems.append(f"status {code}")
        elif code != 1 or not re.search(expect, said):
            problems.append(f"status {code} without /{expect}/")
        first = said.strip().splitlines()[0][:110] if said.strip() else ""
        verdict = "FAIL " + ",".join(problems) if problems else "ok"
        print(f"{verdict:6} {binary} {name}: status {code}, {cpu:.2f} s, {written} B, {rss // 1024} MB; {first}", flush=True)
        return not problems


def pp_messages(d):
    p = os.path.join(d, "p.err")
    return open(p, encoding="latin-1").read() if os.path.exists(p) else ""


def main():
    global BIN
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    only = None
    for a in sys.argv[1:]:
        if a.startswith("--only="):
            only = a.split("=", 1)[1].split(",")
    BIN = os.path.abspath(args[0] if args else "build/bin")
    failed = total = 0
    for name, files, expect in pp_cases():
        if only and not any(o in name for o in only):
            continue
        total += 1
        if not run_case("zorpre", ["-e", "p.err", "-o", "p.i", "p.c"], files, ["p.i", "p.err"], expect, name, pp_messages):
            failed += 1
    print(f"{total} cases, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
