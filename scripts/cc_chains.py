#!/usr/bin/env python3
"""Chains of binary operators: `g = v0 OP v1 OP v2 OP ...;` for every binary
operator of C that groups from the left (* / % + - << >> < > <= >= == !=
& ^ | && || and the comma), run by hand:

    scripts/cc_chains.py [BIN] [--lengths=1024,1025,100000]
                         [--opts=default,Oi+,O-,Opa-] [--progs=extended,traditional]
                         [--run=RUNNER] [--seed=S] [--random=K] [--split=K] [--jobs=J] [--ops=+,*,...]
                         [--operands=plain|mixed] [--table] [--verbose]

BIN (default build/bin) holds the compiler programs. A chain nests nothing
in the source, so every chain must compile, whatever its length, in both
programs and every option set: status 0 and an object, or a refusal by one of
the module's own bounds (its message named; never message 1305, "nested too
deeply"). Each compile is stopped at 120 s of CPU or 3 GB of memory; CPU
time and peak memory are printed per length so their growth can be judged.

--run=RUNNER (build-test/tests/zv_csmith_run) builds chains with values and
runs them on the simulator: for every operator and operand type (8, 16 and
32 bits, signed and unsigned where the operator's C result is defined for
every operand the chain draws), a chain of 1,025 operands and one of a
length drawn from the seed (1,025 to 3,000), over four globals holding
values drawn from the seed, through both programs (extended, and the
non-extended one with auto locals) with -Oi+ and each of the option sets;
the value the program stores is checked against the value computed here
with C's rules (16-bit int, promotions, usual conversions). --random=K adds
K chains from the seed on: random types and lengths (2 to 3,000), one
operator or operators mixed (of one precedence, or of any, grouped by C's
precedence), in one of the forms a chain takes in a program: the value
stored (g = chain), the condition of an if, a while or a for, the argument
of a call, or the initializer of an auto local (in the non-extended program
also with storage settings -scs and -sco, where autos are static).
--operands=mixed makes the operands after the first of every run chain
computed ones of the same value, drawn from the case's seed: a global (v1),
a value computed in a temporary ((v1 ^ z)), an operation of its own that
the math library may do ((v1 * o)) or a call (id(v1)), with z = 0 and o = 1
globals of the chain's type (plain, the default: globals alone).

--split=K adds K chains from the seed on whose code passes what one
section of an object file holds (65,535 relocations or line numbers): 6,000
to 40,000 operands of a random operator and type, stored in g, through both
programs; the compiler cuts such code into pieces, sections of their own
that the linker places anywhere, and the value must still be C's. The count
of the runs whose object held more than one code section is printed.

--table compiles a table of every form instead of drawing: every mix of
the operators of one level of precedence (each alone, each pair, the whole
level) and every pair of operators of different levels, these in
parentheses so that each operator takes the whole chain before as its left
operand ((v0 + v1) * v2 + v3 ...); 1,025 operands of every type (and float
where it takes the operators), written as globals, (v ^ z), (v * o), id(v)
or drawn among those (pairs of levels: (v * o) and drawn); both programs,
with the options default, -Oi+ and -O- (pairs of levels: default and -Oi+),
and -Oi- for chars; the forms in turn. Every such chain must compile: a
refusal of any kind, the module's bounds included, is a failure. With
--run, one chain of every mix and pair for each type (operands drawn) is
also run against C's values, the builds, option sets and forms in turn.
--lengths= leaves out the plain compiles above.

A chain's code that passes one section is cut into pieces, so messages 1070
and 1071 (too many line numbers or relocations in a section) are failures
here: only an absolute section keeps them, and these chains have none.
Refusals by the module's own bounds (1307, 1309-1313) are counted apart and
are not failures.

Counts per part are printed at the end; the status is 1 when any case failed.
"""
import concurrent.futures
import os
import random
import resource
import subprocess
import sys
import tempfile
import threading
import zlib

OPS = ["*", "/", "%", "+", "-", "<<", ">>", "<", ">", "<=", ">=", "==", "!=", "&", "^", "|", "&&", "||", ","]
MODULE_BOUNDS = ("[1309]", "[1310]", "[1311]", "[1312]", "[1313]", "[1307]")
PRECEDENCE = {"*": 9, "/": 9, "%": 9, "+": 8, "-": 8, "<<": 7, ">>": 7, "<": 6, ">": 6, "<=": 6, ">=": 6,
              "==": 5, "!=": 5, "&": 4, "^": 3, "|": 2, "&&": 1, "||": 0, ",": -1}
FORMS = ["assign", "if", "while", "for", "argument", "auto"]

# (C type, bits, signed)
TYPES = [("unsigned char", 8, False), ("signed char", 8, True), ("unsigned int", 16, False), ("int", 16, True),
         ("unsigned long", 32, False), ("long", 32, True)]


def term(i):
    """The global of the chain's operand i: v0 first, then v1, v2, v3 in turn."""
    return 0 if i == 0 else 1 + (i - 1) % 3


def limit_child():
    resource.setrlimit(resource.RLIMIT_CPU, (120, 120))
    resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def env_in(d):
    e = dict(os.environ)
    e["HOME"] = e["XDG_CONFIG_HOME"] = e["TMPDIR"] = d
    e["ASAN_OPTIONS"] = "detect_leaks=0"
    return e


def compile_chain(bin_dir, prog, opt, op, length, root):
    with tempfile.TemporaryDirectory(dir=root) as d:
        terms = [f"v{term(i)}" for i in range(length)]
        expr = f" {op} ".join(terms)
        if op == ",":
            expr = "(" + expr + ")"
        src = "int v0, v1 = 1, v2 = 2, v3 = 3;\nint g;\nvoid main(void)\n{\n  g = " + expr + ";\n}\n"
        with open(os.path.join(d, "c.c"), "w") as f:
            f.write(src)
        argv = [os.path.join(bin_dir, "zorvan-" + prog)] + ([] if opt == "default" else ["-" + opt]) + ["c.c"]
        p = subprocess.Popen(["/usr/bin/time", "-f", "%U %S %M", "-o", os.path.join(d, "time.txt")] + argv,
                             cwd=d, env=env_in(d), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, preexec_fn=limit_child)
        out = p.communicate()[0].decode("latin-1")
        with open(os.path.join(d, "time.txt")) as f:
            lines = f.read().strip().splitlines()
        user, system, peak = lines[-1].split()
        has_object = os.path.exists(os.path.join(d, "c.o"))
        why = []
        bound = None
        if p.returncode == 0 and not has_object:
            why.append("status 0 without an object")
        elif p.returncode != 0:
            if "[1305]" in out:
                why.append("refused as nested too deeply")
            elif any(b in out for b in MODULE_BOUNDS):
                bound = "module bound"
            else:
                why.append(f"status {p.returncode}: " + out.strip()[-300:])
        return why, float(user) + float(system), int(peak) // 1024, p.returncode, bound


def wrap(v, bits, signed):
    v &= (1 << bits) - 1
    if signed and v >= 1 << (bits - 1):
        v -= 1 << bits
    return v


def promoted(bits, signed, promote=True):
    """The type operands of this type are computed in: (bits, signed). With -Oi- (promote False) a char
    stays a char, and two chars make a char."""
    if bits < 16 and promote:
        return 16, True
    return bits, signed


def apply(op, left, lt, right, rt):
    """One binary operation of C on values of types lt and rt ((bits, signed), already promoted); gives
    (value, type), or None where C leaves the result undefined."""
    if op == ",":
        return right, rt
    if op in ("&&", "||"):
        return int(bool(left) and bool(right)) if op == "&&" else int(bool(left) or bool(right)), (16, True)
    if op in ("<<", ">>"):
        cbits, csigned = lt
        if right < 0 or right >= cbits:
            return None
        if op == "<<":
            if csigned and (left < 0 or (left << right) >= (1 << (cbits - 1))):
                return None
            return wrap(left << right, cbits, csigned), lt
        if left < 0:
            return None
        return left >> right, lt
    cbits = max(lt[0], rt[0])
    csigned = lt[1] if lt[0] > rt[0] else rt[1] if rt[0] > lt[0] else (lt[1] and rt[1])
    a, b = wrap(left, cbits, csigned), wrap(right, cbits, csigned)
    if op in ("<", ">", "<=", ">=", "==", "!="):
        return int({"<": a < b, ">": a > b, "<=": a <= b, ">=": a >= b, "==": a == b, "!=": a != b}[op]), (16, True)
    if op in ("/", "%"):
        if b == 0 or (csigned and (a < 0 or b < 0)):
            return None
        r = a // b if op == "/" else a % b
    else:
        r = {"+": a + b, "-": a - b, "*": a * b, "&": a & b, "|": a | b, "^": a ^ b}[op]
    if csigned and wrap(r, cbits, True) != r:
        return None
    return wrap(r, cbits, csigned), (cbits, csigned)


def evaluate_mixed(ops, values, bits, signed, promote=True):
    """Evaluates v0 ops[0] v1 ops[1] ... with C's precedence (every operator grouping from the left),
    without recursion; None when some step is undefined. && and || evaluate their right operand only
    where C does."""
    t = promoted(bits, signed, promote)
    # Operands and operators by precedence climbing on an explicit stack: (value, type) or None
    # for undefined, and for a skipped right operand of && or || the value is not needed.
    vals = [(wrap(values[0], *t), t)]
    stack = []

    def reduce_top():
        op = stack.pop()
        r = vals.pop()
        l = vals.pop()
        if l is None:
            vals.append(None)
            return
        if op in ("&&", "||") and (bool(l[0]) == (op == "||")):
            vals.append((int(op == "||"), (16, True)))
            return
        if r is None:
            vals.append(None)
            return
        vals.append(apply(op, l[0], l[1], r[0], r[1]))

    for op, v in zip(ops, values[1:]):
        while stack and PRECEDENCE[stack[-1]] >= PRECEDENCE[op]:
            reduce_top()
        stack.append(op)
        vals.append((wrap(v, *t), t))
    while stack:
        reduce_top()
    return None if vals[0] is None else vals[0][0]


def operand_values(rng, op, bits, signed, promote=True):
    top = (1 << (bits - 1)) - 1 if signed else (1 << bits) - 1
    if op == "<<":
        return [rng.randrange(0, min(top, 255) + 1), 0, 0, 0]
    if op == ">>":
        return [rng.randrange(0, top + 1), rng.randrange(0, 2), 0, 0]
    if op in ("/", "%"):
        return [rng.randrange(1, top + 1) for _ in range(4)]
    if op in ("&&", "||"):
        return [rng.choice([0, 1, rng.randrange(0, top + 1)]) for _ in range(4)]
    if op == "mixed":
        # Small values keep products and sums of many terms defined; shifts of more than the width
        # and divisions by 0 are drawn at times and then skipped.
        return [rng.choice([0, 1, 2, 3, rng.randrange(0, min(top, 15) + 1)]) for _ in range(4)]
    if promoted(bits, signed, promote)[1] and op in ("+", "-", "*"):
        return [rng.randrange(0, 2) for _ in range(4)]
    lo = -top - 1 if signed else 0
    return [rng.randrange(lo, top + 1) for _ in range(4)]


# How an operand after the first is written (--operands=mixed): each gives the global's value.
SHAPES = ["{}", "({} ^ z)", "({} * o)", "id({})"]
# The operators a float takes.
FLOAT_OPS = {"*", "/", "+", "-", "<", ">", "<=", ">=", "==", "!=", "&&", "||", ","}


def shapes_of(kind, length, rng, bits):
    """The shapes of a chain's operands: None (globals alone) for False, one drawn for each operand for
    True, or SHAPES[kind] for every operand. A float (bits 0) adds z where the others XOR it."""
    if kind is False or kind is None:
        return None
    pool = SHAPES if bits else [x.replace("^", "+") for x in SHAPES]
    if kind is True:
        return [rng.choice(pool) for _ in range(length)]
    return [pool[kind]] * length


def chain_text(ops, length, shapes=None, spine=False):
    """v0 ops[0] x1 ops[1] x2 ... (the operators in turn), operand i written by shapes[i] (the global
    itself without them). With spine, the chain before is put in parentheses where the next operator
    binds tighter, so that every operator takes the whole chain before as its left operand, whatever
    the levels of precedence it mixes."""
    parts = ["v0"]
    opened = 0
    top = None
    for i in range(1, length):
        op = ops[(i - 1) % len(ops)]
        if spine and top is not None and PRECEDENCE[top] < PRECEDENCE[op]:
            parts.append(")")
            opened += 1
        parts.append(f" {op} " + (shapes[i] if shapes else "{}").format(f"v{term(i)}"))
        top = op
    text = "(" * opened + "".join(parts)
    return "(" + text + ")" if "," in ops else text


def evaluate_spine(ops, values, bits, signed, promote=True):
    """Evaluates the chain of chain_text(spine=True): each operator on the value so far and the next
    operand; None when some step is undefined."""
    t = promoted(bits, signed, promote)
    acc = (wrap(values[0], *t), t)
    for i, v in enumerate(values[1:]):
        op = ops[i % len(ops)]
        if op in ("&&", "||") and bool(acc[0]) == (op == "||"):
            acc = (int(op == "||"), (16, True))
            continue
        acc = apply(op, acc[0], acc[1], wrap(v, *t), t)
        if acc is None:
            return None
    return acc[0]


def chain_source(ctype, bits, vals, ops, length, form, shapes=None, spine=False, standalone=False):
    """The program of one chain in one form; it leaves the chain's value, as uint32_t, in g. shapes[i]
    writes operand i (SHAPES; the global itself without them). A standalone program needs no header
    and reports nothing: it is only compiled."""
    text = chain_text(ops, length, shapes, spine)
    decl = ", ".join(f"v{i} = {vals[i]}" + ("L" if bits == 32 else "") for i in range(4))
    head = "typedef unsigned long uint32_t;\n" if standalone else '#include "csmith.h"\n'
    head += f"{ctype} {decl};\nuint32_t g;\n"
    if shapes:
        head += f"{ctype} z = 0, o = 1;\n{ctype} id({ctype} a) {{ return a; }}\n"
    tail = "}\n" if standalone else \
        "  transparent_crc(g, \"g\", 0);\n  platform_main_end(crc32_context ^ 0xFFFFFFFFUL, 0);\n}\n"
    # The conditions store the value through the branch they take: 1 where it is not 0.
    body = {
        "assign": f"  g = (uint32_t)({text});\n",
        "if": f"  if ({text}) g = 1; else g = 0;\n",
        "while": f"  g = 0;\n  while ({text}) {{\n    g = 1;\n    break;\n  }}\n",
        "for": f"  for (g = 0; {text}; ) {{\n    g = 1;\n    break;\n  }}\n",
        "argument": f"  g = pass((uint32_t)({text}));\n",
        "auto": f"  g = in_auto();\n",
    }[form]
    extra = ""
    if form == "argument":
        extra = "uint32_t pass(uint32_t a) { return a; }\n"
    if form == "auto":
        # auto named, so that -scs and -sco (whose plain locals are static,
        # with constant initializers) keep it an auto.
        extra = f"uint32_t in_auto(void)\n{{\n  auto {ctype} t = {text};\n  return (uint32_t)t;\n}}\n"
    return head + extra + "void main(void)\n{\n" + body + tail


def run_chain(runner, build, opt, op, ctype, bits, signed, length, rng, root, form="assign", mixed=False,
              spine=False):
    ops = op if isinstance(op, list) else [op]
    promote = opt != "Oi-"
    for _ in range(20):
        vals = operand_values(rng, ops[0] if len(set(ops)) == 1 else "mixed", bits, signed, promote)
        seq = [vals[term(i)] for i in range(length)]
        if spine:
            expected = evaluate_spine(ops, seq, bits, signed, promote)
        else:
            expected = evaluate_mixed([ops[(i - 1) % len(ops)] for i in range(1, length)], seq, bits, signed,
                                      promote)
        if expected is not None:
            break
    else:
        return None
    # Drawn after the values, which stay those of the plain chain.
    shapes = shapes_of(mixed, length, rng, bits)
    if form in ("if", "while", "for"):
        expected = int(expected != 0)
    elif form == "auto":
        expected = wrap(expected, bits, signed)  # stored in an auto of the operands' type
    with tempfile.TemporaryDirectory(dir=root) as d:
        src = chain_source(ctype, bits, vals, ops, length, form, shapes, spine)
        with open(os.path.join(d, "prog.c"), "w") as f:
            f.write(src)
        args = [runner, "-d", os.path.join(d, "b"), "-c", build, "prog.c"] + ([] if opt in ("default", "Oi+") else
                                                                               ["-" + opt])
        p = subprocess.run(args, cwd=d, env=env_in(d), capture_output=True, text=True, errors="replace")
        want = zlib.crc32((expected & 0xFFFFFFFF).to_bytes(4, "little"))
        got = [l for l in p.stdout.splitlines() if l.startswith("checksum=")]
        if p.returncode != 0 or not got:
            return [f"status {p.returncode}: " + (p.stdout + p.stderr).strip()[-300:]]
        if int(got[0].split("=")[1], 16) != want:
            return [f"value: got {got[0]}, want checksum={want:08X} (g = {expected & 0xFFFFFFFF:#x}, "
                    f"operands {vals})"]
        # A code section cut into pieces names its second piece after the first, with "#2".
        for name in os.listdir(os.path.join(d, "b")):
            if name.lower().endswith(".o"):
                with open(os.path.join(d, "b", name), "rb") as f:
                    if b"#2\0" in f.read():
                        return "split"
        return []


def level_mixes():
    """Every mix of the operators of one level of precedence: each alone, each pair, and the whole level
    where it has more than two."""
    mixes = []
    for level in sorted(set(PRECEDENCE.values()), reverse=True):
        ops = [o for o in OPS if PRECEDENCE[o] == level]
        mixes += [[o] for o in ops]
        mixes += [[a, b] for i, a in enumerate(ops) for b in ops[i + 1:]]
        if len(ops) > 2:
            mixes.append(ops)
    return mixes


def cross_pairs():
    """Every pair of operators of different levels, for chains whose operators take turns."""
    return [[a, b] for i, a in enumerate(OPS) for b in OPS[i + 1:] if PRECEDENCE[a] != PRECEDENCE[b]]


# The types of the table: the chain types and float (bits 0: no value is run).
TABLE_TYPES = TYPES + [("float", 0, True)]


def table_cases():
    """(ops, spine, ctype, bits, shape, prog, opt, form) for every compile of --table."""
    cases = []
    for spine, mixes in ((False, level_mixes()), (True, cross_pairs())):
        for ops in mixes:
            for ctype, bits, _ in TABLE_TYPES:
                if bits == 0 and not set(ops) <= FLOAT_OPS:
                    continue
                opts = ["default", "Oi+"] + ([] if spine else ["O-"]) + (["Oi-"] if bits == 8 else [])
                for shape in ([2, True] if spine else [0, 1, 2, 3, True]):
                    for prog in ("extended", "traditional"):
                        for opt in opts:
                            cases.append((ops, spine, ctype, bits, shape, prog, opt, FORMS[len(cases) % len(FORMS)]))
    return cases


def compile_table_case(bin_dir, case, seed, index, root):
    """Compiles one chain of the table; the reasons it failed (none for an object with status 0)."""
    ops, spine, ctype, bits, shape, prog, opt, form = case
    rng = random.Random(seed * 100003 + index)
    with tempfile.TemporaryDirectory(dir=root) as d:
        src = chain_source(ctype, bits, [1, 2, 3, 1], ops, TABLE_LENGTH, form,
                           shapes_of(shape, TABLE_LENGTH, rng, bits), spine, standalone=True)
        with open(os.path.join(d, "c.c"), "w") as f:
            f.write(src)
        argv = [os.path.join(bin_dir, "zorvan-" + prog)] + ([] if opt == "default" else ["-" + opt]) + ["c.c"]
        p = subprocess.run(argv, cwd=d, env=env_in(d), stdin=subprocess.DEVNULL, capture_output=True,
                           preexec_fn=limit_child)
        out = (p.stdout + p.stderr).decode("latin-1")
        if p.returncode != 0:
            return [f"status {p.returncode}: " + out.strip()[-300:]]
        if not os.path.exists(os.path.join(d, "c.o")):
            return ["status 0 without an object"]
        return []


# Operands of a chain of the table: past the nesting bound, so that no chain of it counts levels.
TABLE_LENGTH = 1025


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    opts = dict(a[2:].split("=", 1) if "=" in a else (a[2:], "1") for a in sys.argv[1:] if a.startswith("--"))
    bin_dir = os.path.abspath(args[0] if args else "build/bin")
    lengths = [int(x) for x in opts.get("lengths", "1024,1025,100000").split(",") if x]
    option_sets = opts.get("opts", "default,Oi+,O-,Opa-").split(",")
    progs = opts.get("progs", "extended,traditional").split(",")
    jobs = int(opts.get("jobs", 2))
    ops_only = [o for o in opts["ops"].split(",") if o] if "ops" in opts else OPS
    seed = int(opts.get("seed", 1))
    if opts.get("operands", "plain") not in ("plain", "mixed"):
        print("cc_chains.py: --operands is plain or mixed", file=sys.stderr)
        return 2
    mixed = opts.get("operands", "plain") == "mixed"
    verbose = "verbose" in opts
    lock = threading.Lock()
    tally = {}
    bounds = {}
    failures = []

    def note(part, why, what):
        with lock:
            row = tally.setdefault(part, [0, 0])
            row[0] += 1
            if why:
                row[1] += 1
                failures.append(f"{part} {what}: {'; '.join(why)}")
                print(f"FAIL {part} {what}: {'; '.join(why)}", flush=True)

    def report(part, why, what):
        """A run's outcome: None (no chain with a value of C drawn) is skipped; a run whose code was cut
        into pieces is counted apart."""
        if why is None:
            if verbose:
                print(f"skip {what}: no defined chain drawn", flush=True)
            return
        if why == "split":
            with lock:
                bounds.setdefault(("code cut into pieces", "run"), []).append(what)
            why = []
        if verbose and not why:
            print(f"ok   {what}", flush=True)
        note(part, why, what)

    with tempfile.TemporaryDirectory(prefix="cc_chains.") as root, \
            concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        cost = {}

        def one_compile(prog, opt, op, length):
            why, cpu, mb, status, bound = compile_chain(bin_dir, prog, opt, op, length, root)
            what = f"zorvan-{prog} {opt} '{op}' x {length}"
            if bound is not None:
                with lock:
                    bounds.setdefault((bound, length), []).append(what)
            with lock:
                c = cost.setdefault(length, [0.0, 0, 0.0])
                c[0] = max(c[0], cpu)
                c[1] = max(c[1], mb)
                c[2] += cpu
            if verbose:
                print(f"ok   {what}: status {status}, {cpu:.2f} s, {mb} MB", flush=True)
            note("compile", why, what)

        work = [pool.submit(one_compile, prog, opt, op, length)
                for length in lengths for prog in progs for opt in option_sets for op in ops_only]
        for w in work:
            w.result()
        for length in sorted(cost):
            print(f"length {length}: largest {cost[length][0]:.2f} s of CPU, {cost[length][1]} MB; "
                  f"total {cost[length][2]:.1f} s")
        for (bound, length), whats in sorted(bounds.items()):
            print(f"{bound} at length {length}: {len(whats)} compiles" +
                  (": " + ", ".join(whats) if verbose else ""))

        if "table" in opts:
            table = table_cases()

            def one_table_compile(i, case):
                why = compile_table_case(bin_dir, case, seed, i, root)
                ops, spine, ctype, bits, shape, prog, opt, form = case
                shown = ("(" if spine else "") + " ".join(ops) + (")" if spine else "")
                what = f"zorvan-{prog} {opt} {ctype} {form} '{shown}' operands {SHAPES[shape] if shape is not True else 'drawn'}"
                if verbose and not why:
                    print(f"ok   {what}", flush=True)
                note("table", why, what)

            work = [pool.submit(one_table_compile, i, c) for i, c in enumerate(table)]
            for w in work:
                w.result()

        if "run" in opts and "table" in opts:
            runner = os.path.abspath(opts["run"] if opts["run"] != "1" else "build-test/tests/zv_csmith_run")
            runs = [(ops, spine, t) for spine, mixes in ((False, level_mixes()), (True, cross_pairs()))
                    for ops in mixes for t in TYPES]

            def one_table_run(i, case):
                ops, spine, (ctype, bits, signed) = case
                r = random.Random(seed * 100003 + 7 * i + 1)
                build = ["ext", "sca", "scs", "sco"][i % 4]
                opt = (option_sets + (["Oi-"] if bits == 8 else []))[(i // 4) % (len(option_sets) + (bits == 8))]
                form = FORMS[(i // 2) % len(FORMS)]
                why = run_chain(runner, build, opt, ops, ctype, bits, signed, TABLE_LENGTH, r, root, form, True, spine)
                shown = ("(" if spine else "") + " ".join(ops) + (")" if spine else "")
                what = f"{build} {opt} {ctype} {form} '{shown}' x {TABLE_LENGTH} (table run {i})"
                report("table run", why, what)

            work = [pool.submit(one_table_run, i, c) for i, c in enumerate(runs)]
            for w in work:
                w.result()
        elif "run" in opts:
            runner = os.path.abspath(opts["run"] if opts["run"] != "1" else "build-test/tests/zv_csmith_run")
            rng = random.Random(seed)
            cases = []
            unpromoted = []
            for op in ops_only:
                for ctype, bits, signed in TYPES:
                    for length in (1025, rng.randint(1025, 3000)):
                        cases.append((op, ctype, bits, signed, length))
                        # Chars computed as chars (-Oi-): the 8-bit operations of the W register. After the
                        # random chains, which stay those a seed drew before.
                        if bits == 8:
                            unpromoted.append((op, ctype, bits, signed, length, "assign", "Oi-"))
            fixed = len(cases)
            for _ in range(int(opts.get("random", 0))):
                ctype, bits, signed = rng.choice(TYPES)
                kind = rng.choice(["one", "precedence", "any"])
                if kind == "one":
                    ops = [rng.choice(OPS)]
                elif kind == "precedence":
                    level = PRECEDENCE[rng.choice(OPS)]
                    ops = [o for o in OPS if PRECEDENCE[o] == level]
                    ops = [rng.choice(ops) for _ in range(rng.randint(1, 6))]
                else:
                    ops = [rng.choice(OPS) for _ in range(rng.randint(2, 8))]
                length = rng.randint(2, 3000)
                form = rng.choice(FORMS)
                # Drawn apart, so that a seed's chains stay those it drew before -Oi- was drawn too.
                chars = bits == 8 and random.Random(f"{seed} {len(cases)} Oi-").random() < 0.5
                cases.append((ops, ctype, bits, signed, length, form) + (("Oi-",) if chars else ()))
            for _ in range(int(opts.get("split", 0))):
                ctype, bits, signed = rng.choice(TYPES)
                cases.append((rng.choice(ops_only), ctype, bits, signed, rng.randint(6000, 40000), "assign"))
            cases += unpromoted

            def one_run(i, case):
                op, ctype, bits, signed, length = case[:5]
                form = case[5] if len(case) > 5 else "assign"
                r = random.Random(seed * 100003 + i)
                build = ("ext", "sca")[i % 2]
                opt = case[6] if len(case) > 6 else option_sets[(i // 2) % len(option_sets)]
                # The non-extended program's autos are static with -scs and -sco.
                if build == "sca" and i >= fixed:
                    build = r.choice(["sca", "scs", "sco"])
                why = run_chain(runner, build, opt, op, ctype, bits, signed, length, r, root, form, mixed)
                shown = " ".join(op) if isinstance(op, list) else op
                what = f"{build} {opt} {ctype} {form} '{shown}' x {length} (case {i})"
                report("run", why, what)

            work = [pool.submit(one_run, i, c) for i, c in enumerate(cases)]
            for w in work:
                w.result()
        for key in [k for k in bounds if k[1] == "run"]:
            print(f"{key[0]} in runs: {len(bounds[key])} cases")

    print("part      cases  failures")
    for part, (n, f) in sorted(tally.items()):
        print(f"{part:9} {n:5} {f:5}")
    print(f"failures: {len(failures)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
