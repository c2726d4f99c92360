#!/usr/bin/env python3
"""How the compiler programs' costs grow with their input, run by hand on the
optimised build:

    cmake --build build && scripts/cc_scaling.py [BIN] [--only=NAME,...]
        [--prog=extended,traditional] [--opt=default,off] [--jobs=J]
        [--set=limits,grammar] [--seed=S] [--sample=K] [--target=SECONDS]

A bound on the input's size keeps a run within the limits only if the cost
of a unit of input is flat. For every shape the script finds a count N at
which a run takes about TARGET seconds of CPU (0.2 by default, by doubling
from a small count with `zorvan-extended` and default options), then
compiles the shape at N, 2N and 4N with every chosen program and options
and measures the CPU time and the peak memory of each run (less those of an
empty program). A shape whose cost grows by more than 2.3 times a doubling
(the geometric mean of its two doublings, in CPU or, above 50 MB, in
memory; confirmed by measuring the three sizes again and keeping the least
of each) is flagged "GROWS"; one whose
cost at 4N is still under 0.3 s, or which is refused (an error status)
before three sizes compile, gets no verdict ("small", "bounded").

The shapes are those of scripts/cc_limits.py (every huge shape, its count
scaled) and the nested shapes of a generator drawn from C's grammar: every
kind of statement, declaration, expression operator and type, each
repeated in every nesting context (one block, blocks of one unit, nested
N deep, N functions, a loop's body, a switch's arms). --sample=K takes K
of the generated shapes at random from --seed (all by default). Before
measuring, each generated shape must compile at a small count; one that
does not is reported as "invalid" (a fault of the generator or of the
compiler).

The script prints one line a shape and configuration (counts, CPU and
memory at the three sizes, growth ratios, verdict) and the counts of the
round; its status is 1 when a shape grows or is invalid.
"""
import concurrent.futures
import itertools
import math
import os
import random
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cc_limits  # noqa: E402

GROWTH_LIMIT = 2.3
MIN_CPU_S = 0.3
START_COUNT = 500


# --- shapes of cc_limits.py, their counts scaled -----------------------------

LIMITS_LOCK = threading.Lock()


def limit_shapes():
    """(name, make): make(count) gives the source of the shape at COUNT.
    Every huge count of cc_limits.py goes through its n(); while a shape is
    made, n() gives COUNT for that shape's huge count and 1 for the others
    (the fixed shapes are built eagerly and must stay small)."""
    out = []
    listed = cc_limits.shapes()
    for index, (name, _, valid) in enumerate(listed):
        if valid or " x" not in name:
            continue
        base, huge = name.rsplit(" x", 1)
        if not huge.isdigit() or "bound" in base:
            continue

        def make(count, index=index, huge=int(huge)):
            with LIMITS_LOCK:
                scaled = cc_limits.n
                cc_limits.n = lambda c: count if c == huge else 1
                try:
                    return cc_limits.shapes()[index][1]()
                finally:
                    cc_limits.n = scaled
        make.start = max(1, min(START_COUNT, int(huge) // 200))
        out.append(("limits: " + base, make))
    return out


# --- the generator of nested shapes -----------------------------------------

TYPES = ["char", "unsigned char", "int", "unsigned int", "short long", "long",
         "unsigned long", "float", "char *"]
BINARY = ["+", "-", "*", "/", "%", "<<", ">>", "&", "|", "^", "&&", "||",
          "==", "!=", "<", ">", "<=", ">="]
ASSIGNING = ["=", "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", "&=", "|=", "^="]
INTEGER_ONLY = {"%", "<<", ">>", "&", "|", "^", "%=", "<<=", ">>=", "&=", "|=", "^="}
POINTER_OK = {"+", "-", "==", "!=", "<", ">", "<=", ">=", "&&", "||", "=", "+=", "-="}


def ok_for(op, t):
    if t == "float" and op in INTEGER_ONLY:
        return False
    if t.endswith("*") and op not in POINTER_OK:
        return False
    return True


def expressions(t):
    """Expression statements over variables x, y of type T (i an int)."""
    rhs = "i" if t.endswith("*") else "y"
    out = []
    for op in BINARY:
        if ok_for(op, t):
            if t.endswith("*") and op in ("+", "-"):
                out.append((f"x = x {op} i;", op))
            else:
                out.append((f"i = x {op} y;" if op in ("&&", "||", "==", "!=", "<", ">", "<=", ">=")
                            else f"x = x {op} {rhs};", op))
    for op in ASSIGNING:
        if ok_for(op, t):
            out.append((f"x {op} {'i' if t.endswith('*') and op != '=' else rhs if op != '=' else 'y'};", op))
    unary = ["x++;", "x--;", "++x;", "--x;", "i = !x;"]
    if not t.endswith("*"):
        unary += ["x = -x;"]
        if t != "float":
            unary += ["x = ~x;"]
    else:
        unary += ["i = *x;"]
    out += [(u, "unary " + u) for u in unary]
    out.append(("x = i ? x : y;", "?:"))
    out.append(("x = (i, y);", ","))
    out.append(("i = sizeof(x);", "sizeof"))
    out.append((f"x = ({t})i;" if not t.endswith("*") else "x = (char *)x;", "cast"))
    out.append(("g(x);", "call"))
    return out


def statements():
    """(unit, label): statements over globals x, y (type T), i (int)."""
    return [
        (";", "empty"),
        ("{ }", "empty block"),
        ("i;", "expression"),
        ("if (i) ;", "if"),
        ("if (i) x = y; else y = x;", "if-else"),
        ("while (i) i--;", "while"),
        ("do i--; while (i);", "do"),
        ("for (i = 0; i < 3; i++) x = y;", "for"),
        ("switch (i) { case 1: x = y; break; default: break; }", "switch"),
        ("g(x);", "call"),
        ("{ int l; l = i; i = l + 1; }", "block with a local"),
        ("{ static char s; s++; }", "block with a static"),
        ("goto L%d; L%d: i++;", "goto and label"),
        ("while (i) { if (i) break; else continue; }", "break and continue"),
        ("if (i) return;", "return"),
        ("_asm\nnop\n_endasm", "_asm"),
    ]


def declarations():
    """(global text with %d, label): declarations at file scope."""
    return [
        ("T v%d;", "global"),
        ("static T v%d;", "static global"),
        ("T v%d = 0;", "initialised global"),
        ("extern T v%d;", "extern"),
        ("typedef T t%d;", "typedef"),
        ("struct s%d { T m; int n; };", "struct tag"),
        ("union u%d { T m; int n; };", "union tag"),
        ("T f%d(T p);", "prototype"),
        ("static T f%d(T p) { return p; }", "function"),
        ("rom const T r%d = 0;", "rom constant"),
    ]


def _fill(text, i):
    return text.replace("%d", str(i))


def generated_shapes():
    """(name, make) for every combination of the grammar's forms."""
    out = []

    def header(t):
        return f"{t} x; {t} y; int i; void g({t});\n"

    out.append(("grammar: enum tag: file scope",
                lambda k: "".join(f"enum e{j} {{ e{j}_a, e{j}_b }};\n" for j in range(k)) + "void main(void) { }\n"))
    for t in TYPES:
        units = [(u, "stmt " + label) for u, label in statements()] + \
                [(u, "expr " + label) for u, label in expressions(t)]
        for unit, label in units:
            def one_block(k, unit=unit, t=t):
                return header(t) + "void main(void)\n{\n" + "".join(_fill(unit, j) + "\n" for j in range(k)) + "}\n"

            def blocks(k, unit=unit, t=t):
                return header(t) + "void main(void)\n{\n" + "".join("{ " + _fill(unit, j) + " }\n" for j in range(k)) + "}\n"

            def nested(k, unit=unit, t=t):
                return header(t) + "void main(void)\n{\n" + "".join("if (i) { " + _fill(unit, j) + "\n" for j in range(k)) + "}" * k + "\n}\n"

            def functions(k, unit=unit, t=t):
                return header(t) + "".join(f"void f{j}(void) {{ " + _fill(unit, j) + " }\n" for j in range(k)) + "void main(void) { }\n"

            def loop_body(k, unit=unit, t=t):
                return header(t) + "void main(void)\n{\nwhile (i) {\n" + "".join(_fill(unit, j) + "\n" for j in range(k)) + "}\n}\n"

            def switch_arms(k, unit=unit, t=t):
                return header(t) + "void main(void)\n{\nswitch (i) {\n" + "".join(f"case {j}: " + _fill(unit, j) + " break;\n" for j in range(k)) + "}\n}\n"

            for context, make in [("one block", one_block), ("blocks", blocks), ("nested", nested),
                                  ("functions", functions), ("loop body", loop_body), ("switch arms", switch_arms)]:
                out.append((f"grammar: {t}: {label}: {context}", make))
        # Expression chains: one expression of K operators.
        for op in BINARY:
            if ok_for(op, t) and not t.endswith("*"):
                out.append((f"grammar: {t}: chain {op}",
                            lambda k, op=op, t=t: header(t) + "void main(void)\n{\nx = " + f"y {op} " * k + "y;\n}\n"))
        # Declarations of the type, at file scope and as locals.
        for text, label in declarations():
            d = text.replace("T", t)
            out.append((f"grammar: {t}: {label}: file scope",
                        lambda k, d=d: "".join(_fill(d, j) + "\n" for j in range(k)) + "void main(void) { }\n"))
        out.append((f"grammar: {t}: local: one block",
                    lambda k, t=t: "void main(void)\n{\n" + "".join(f"{t} l{j};\n" for j in range(k)) + "}\n"))
        out.append((f"grammar: {t}: parameters",
                    lambda k, t=t: "void f(" + ", ".join(f"{t} p{j}" for j in range(k)) + ") { }\nvoid main(void) { }\n"))
        out.append((f"grammar: {t}: members",
                    lambda k, t=t: "struct s {" + "".join(f"{t} m{j};" for j in range(k)) + "} v;\nvoid main(void) { }\n"))
        out.append((f"grammar: {t}: initialiser",
                    lambda k, t=t: f"{t} a[] = {{" + ",".join("0" for _ in range(k)) + "};\nvoid main(void) { }\n"))
    return out


# --- measuring ---------------------------------------------------------------

PROGRAMS = {"extended": "zorvan-extended", "traditional": "zorvan-traditional"}
OPTS = {"default": [], "off": ["-O-"]}


def compile_once(source, prog, opt):
    """(status, CPU s, peak KB) of one compilation of SOURCE."""
    with tempfile.TemporaryDirectory(dir=TMP) as d:
        with open(os.path.join(d, "t.c"), "w") as f:
            f.write(source)
        argv = [os.path.join(BIN, PROGRAMS[prog]), "-p", cc_limits.DEVICE] + OPTS[opt] + ["t.c", "-fo=t.o"]
        code, cpu, _, rss, said = cc_limits.run(argv, d, {"t.c"})
        return code, cpu, rss, said


BASE = {}


def baseline(prog, opt):
    if (prog, opt) not in BASE:
        runs = [compile_once("void main(void) { }\n", prog, opt) for _ in range(3)]
        BASE[(prog, opt)] = (min(r[1] for r in runs), min(r[2] for r in runs))
    return BASE[(prog, opt)]


def calibrate(make):
    """The count at which the shape costs about TARGET s, or a verdict."""
    start = count = getattr(make, "start", START_COUNT)
    last_ok = None
    while True:
        code, cpu, _, said = compile_once(make(count), "extended", "default")
        if code != 0:
            break
        last_ok = count
        if cpu >= TARGET or count >= 1 << 24:
            break
        count *= 2
    if last_ok is None:
        return None, "refused at %d: %s" % (count, first_error(said))
    if last_ok < count or cpu < TARGET:
        # Refused (or capped) before the target: the three largest sizes
        # that compiled, when there are three.
        return max(start, last_ok // 4), None
    return max(start, count // 4 if cpu > 4 * TARGET else count), None


def first_error(said):
    lines = [l for l in said.splitlines() if "rror" in l] or said.strip().splitlines() or [""]
    return lines[0][:90]


def growth(cpus, rsss):
    """The larger of the CPU growth and (for a run of more than 50 MB) the
    memory growth a doubling, from sizes N and 4N."""
    g = math.sqrt(cpus[2] / cpus[0])
    if rsss[2] > 50_000:
        g = max(g, math.sqrt(rsss[2] / rsss[0]))
    return g


def measure(name, make, progs, opts):
    lines = []
    bad = 0
    if name.startswith("grammar:"):
        code, _, _, said = compile_once(make(2), "extended", "default")
        if code != 0:
            return [f"invalid  {name}: status {code} at 2: {first_error(said)}"], 1, {"invalid": 1}
    count, verdict = calibrate(make)
    if count is None:
        return [f"bounded  {name}: {verdict}"], 0, {"bounded": 1}
    tally = {}
    for prog, opt in itertools.product(progs, opts):
        base_cpu, base_rss = baseline(prog, opt)
        n = count
        while True:
            # A size refused by a bound: the three sizes below it, down to
            # a quarter of the calibrated count.
            cpus, rsss, note = [], [], ""
            for k in (n, 2 * n, 4 * n):
                code, cpu, rss, said = compile_once(make(k), prog, opt)
                if code != 0:
                    note = f"refused at {k}: {first_error(said)}"
                    break
                cpus.append(max(cpu - base_cpu, 0.005))
                rsss.append(max(rss - base_rss, 1024))
            if not note or n // 2 < max(1, count // 4):
                break
            n //= 2
        if not note and cpus[2] >= MIN_CPU_S and growth(cpus, rsss) > GROWTH_LIMIT:
            # Confirmed on a second measure of each size (the least of the
            # two), so that a run slowed by the machine's other work does
            # not pass for growth.
            for i, k in enumerate((n, 2 * n, 4 * n)):
                code, cpu, rss, said = compile_once(make(k), prog, opt)
                if code == 0:
                    cpus[i] = min(cpus[i], max(cpu - base_cpu, 0.005))
                    rsss[i] = min(rsss[i], max(rss - base_rss, 1024))
        if note:
            verdict = "bounded"
            text = note
        else:
            g_cpu = math.sqrt(cpus[2] / cpus[0])
            g_rss = math.sqrt(rsss[2] / rsss[0])
            if cpus[2] < MIN_CPU_S:
                verdict = "small"
            elif growth(cpus, rsss) > GROWTH_LIMIT:
                verdict = "GROWS"
                bad += 1
            else:
                verdict = "ok"
            text = (f"N={n}: CPU {cpus[0]:.2f} {cpus[1]:.2f} {cpus[2]:.2f} s x{g_cpu:.2f}, "
                    f"memory {rsss[0] // 1024} {rsss[1] // 1024} {rsss[2] // 1024} MB x{g_rss:.2f}")
        tally[verdict] = tally.get(verdict, 0) + 1
        lines.append(f"{verdict:8} {prog:11} {opt:7} {name}: {text}")
    return lines, bad, tally


def main():
    global BIN, TARGET, TMP
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    opts = dict(a[2:].split("=", 1) for a in sys.argv[1:] if a.startswith("--") and "=" in a)
    BIN = os.path.abspath(args[0] if args else "build/bin")
    TARGET = float(opts.get("target", "0.2"))
    progs = opts.get("prog", "extended,traditional").split(",")
    optsel = opts.get("opt", "default,off").split(",")
    sets = opts.get("set", "limits,grammar").split(",")
    only = opts["only"].split(",") if "only" in opts else None
    jobs = int(opts.get("jobs", "3"))
    shapes = []
    if "limits" in sets:
        shapes += limit_shapes()
    if "grammar" in sets:
        generated = generated_shapes()
        if "sample" in opts:
            rng = random.Random(int(opts.get("seed", "1")))
            generated = rng.sample(generated, min(int(opts["sample"]), len(generated)))
        shapes += generated
    if only:
        shapes = [s for s in shapes if any(o in s[0] for o in only)]
    start = time.time()
    with tempfile.TemporaryDirectory() as tmp:
        TMP = tmp
        os.environ.update(HOME=tmp, XDG_CONFIG_HOME=tmp, TMPDIR=tmp)
        for prog in progs:
            for opt in optsel:
                baseline(prog, opt)
        failed = 0
        tally = {}
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            futures = [pool.submit(measure, name, make, progs, optsel) for name, make in shapes]
            for future in futures:
                lines, bad, counts = future.result()
                for line in lines:
                    print(line, flush=True)
                failed += bad
                for key, value in counts.items():
                    tally[key] = tally.get(key, 0) + value
    summary = ", ".join(f"{v} {k}" for k, v in sorted(tally.items()))
    print(f"{len(shapes)} shapes, {summary}; {time.time() - start:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
