#!/usr/bin/env python3
"""Chains of binary operators: `g = v0 OP v1 OP v2 OP ...;` for every binary
operator of C that groups from the left (* / % + - << >> < > <= >= == !=
& ^ | && || and the comma), run by hand:

    scripts/cc_chains.py [BIN] [--lengths=1024,1025,100000]
                         [--opts=default,Oi+,O-,Opa-] [--progs=extended,traditional]
                         [--run=RUNNER] [--seed=S] [--random=K] [--jobs=J] [--verbose]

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
K chains of random operators, types and lengths from the seed on.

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
        if p.returncode == 0 and not has_object:
            why.append("status 0 without an object")
        elif p.returncode != 0:
            if "[1305]" in out:
                why.append("refused as nested too deeply")
            elif not any(b in out for b in MODULE_BOUNDS):
                why.append(f"status {p.returncode}: " + out.strip()[-300:])
        return why, float(user) + float(system), int(peak) // 1024, p.returncode


def wrap(v, bits, signed):
    v &= (1 << bits) - 1
    if signed and v >= 1 << (bits - 1):
        v -= 1 << bits
    return v


def promoted(bits, signed):
    """The type operands of this type are computed in, with -Oi+: (bits, signed)."""
    if bits < 16:
        return 16, True
    return bits, signed


def evaluate(op, values, bits, signed):
    """Evaluates the chain left to right with C's rules; None when some step is undefined."""
    obits, osigned = promoted(bits, signed)
    left, lbits, lsigned = values[0], obits, osigned
    for v in values[1:]:
        # The usual arithmetic conversions between the left's type and the operand's.
        rbits, rsigned = obits, osigned
        if op in ("<<", ">>"):
            cbits, csigned = lbits, lsigned
            if v < 0 or v >= cbits:
                return None
            if op == "<<":
                if csigned and (left < 0 or (left << v) >= (1 << (cbits - 1))):
                    return None
                left = wrap(left << v, cbits, csigned)
            else:
                if left < 0:
                    return None
                left = left >> v
            lbits, lsigned = cbits, csigned
            continue
        cbits = max(lbits, rbits)
        csigned = lsigned if lbits > rbits else rsigned if rbits > lbits else (lsigned and rsigned)
        a, b = wrap(left, cbits, csigned), wrap(v, cbits, csigned)
        if op in ("&&", "||", ","):
            left = int(bool(a) and bool(b)) if op == "&&" else int(bool(a) or bool(b)) if op == "||" else v
            lbits, lsigned = (16, True) if op != "," else (rbits, rsigned)
            continue
        if op in ("<", ">", "<=", ">=", "==", "!="):
            left = int({"<": a < b, ">": a > b, "<=": a <= b, ">=": a >= b, "==": a == b, "!=": a != b}[op])
            lbits, lsigned = 16, True
            continue
        if op in ("/", "%"):
            if b == 0 or (csigned and a < 0) or (csigned and b < 0):
                return None
            r = a // b if op == "/" else a % b
        elif op == "+":
            r = a + b
        elif op == "-":
            r = a - b
        elif op == "*":
            r = a * b
        elif op == "&":
            r = a & b
        elif op == "|":
            r = a | b
        else:
            r = a ^ b
        if csigned and wrap(r, cbits, True) != r:
            return None  # signed overflow
        left, lbits, lsigned = wrap(r, cbits, csigned), cbits, csigned
    return left


def operand_values(rng, op, bits, signed):
    top = (1 << (bits - 1)) - 1 if signed else (1 << bits) - 1
    if op == "<<":
        return [rng.randrange(0, min(top, 255) + 1), 0, 0, 0]
    if op == ">>":
        return [rng.randrange(0, top + 1), rng.randrange(0, 2), 0, 0]
    if op in ("/", "%"):
        return [rng.randrange(1, top + 1) for _ in range(4)]
    if op in ("&&", "||"):
        return [rng.choice([0, 1, rng.randrange(0, top + 1)]) for _ in range(4)]
    if promoted(bits, signed)[1] and op in ("+", "-", "*"):
        return [rng.randrange(0, 2) for _ in range(4)]
    lo = -top - 1 if signed else 0
    return [rng.randrange(lo, top + 1) for _ in range(4)]


def run_chain(runner, build, opt, op, ctype, bits, signed, length, rng, root):
    for _ in range(20):
        vals = operand_values(rng, op, bits, signed)
        seq = [vals[term(i)] for i in range(length)]
        expected = evaluate(op, seq, bits, signed)
        if expected is not None:
            break
    else:
        return None
    with tempfile.TemporaryDirectory(dir=root) as d:
        expr = f" {op} ".join(f"v{term(i)}" for i in range(length))
        if op == ",":
            expr = "(" + expr + ")"
        decl = ", ".join(f"v{i} = {vals[i]}" + ("L" if bits == 32 else "") for i in range(4))
        src = (f'#include "csmith.h"\n{ctype} {decl};\nuint32_t g;\nvoid main(void)\n{{\n'
               f"  g = (uint32_t)({expr});\n  transparent_crc(g, \"g\", 0);\n"
               f"  platform_main_end(crc32_context ^ 0xFFFFFFFFUL, 0);\n}}\n")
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
        return []


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    opts = dict(a[2:].split("=", 1) if "=" in a else (a[2:], "1") for a in sys.argv[1:] if a.startswith("--"))
    bin_dir = os.path.abspath(args[0] if args else "build/bin")
    lengths = [int(x) for x in opts.get("lengths", "1024,1025,100000").split(",") if x]
    option_sets = opts.get("opts", "default,Oi+,O-,Opa-").split(",")
    progs = opts.get("progs", "extended,traditional").split(",")
    jobs = int(opts.get("jobs", 2))
    seed = int(opts.get("seed", 1))
    verbose = "verbose" in opts
    lock = threading.Lock()
    tally = {}
    failures = []

    def note(part, why, what):
        with lock:
            row = tally.setdefault(part, [0, 0])
            row[0] += 1
            if why:
                row[1] += 1
                failures.append(f"{part} {what}: {'; '.join(why)}")
                print(f"FAIL {part} {what}: {'; '.join(why)}", flush=True)

    with tempfile.TemporaryDirectory(prefix="cc_chains.") as root, \
            concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        cost = {}

        def one_compile(prog, opt, op, length):
            why, cpu, mb, status = compile_chain(bin_dir, prog, opt, op, length, root)
            what = f"zorvan-{prog} {opt} '{op}' x {length}"
            with lock:
                c = cost.setdefault(length, [0.0, 0, 0.0])
                c[0] = max(c[0], cpu)
                c[1] = max(c[1], mb)
                c[2] += cpu
            if verbose:
                print(f"ok   {what}: status {status}, {cpu:.2f} s, {mb} MB", flush=True)
            note("compile", why, what)

        work = [pool.submit(one_compile, prog, opt, op, length)
                for length in lengths for prog in progs for opt in option_sets for op in OPS]
        for w in work:
            w.result()
        for length in sorted(cost):
            print(f"length {length}: largest {cost[length][0]:.2f} s of CPU, {cost[length][1]} MB; "
                  f"total {cost[length][2]:.1f} s")

        if "run" in opts:
            runner = os.path.abspath(opts["run"] if opts["run"] != "1" else "build-test/tests/zv_csmith_run")
            rng = random.Random(seed)
            cases = []
            for op in OPS:
                for ctype, bits, signed in TYPES:
                    for length in (1025, rng.randint(1025, 3000)):
                        cases.append((op, ctype, bits, signed, length))
            for _ in range(int(opts.get("random", 0))):
                ctype, bits, signed = rng.choice(TYPES)
                cases.append((rng.choice(OPS), ctype, bits, signed, rng.randint(2, 3000)))

            def one_run(i, case):
                op, ctype, bits, signed, length = case
                r = random.Random(seed * 100003 + i)
                build = ("ext", "sca")[i % 2]
                opt = option_sets[(i // 2) % len(option_sets)]
                why = run_chain(runner, build, opt, op, ctype, bits, signed, length, r, root)
                what = f"{build} {opt} {ctype} '{op}' x {length} (case {i})"
                if why is None:
                    if verbose:
                        print(f"skip {what}: no defined chain drawn", flush=True)
                    return
                if verbose and not why:
                    print(f"ok   {what}", flush=True)
                note("run", why, what)

            work = [pool.submit(one_run, i, c) for i, c in enumerate(cases)]
            for w in work:
                w.result()

    print("part      cases  failures")
    for part, (n, f) in sorted(tally.items()):
        print(f"{part:9} {n:5} {f:5}")
    print(f"failures: {len(failures)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
