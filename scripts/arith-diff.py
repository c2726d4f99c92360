#!/usr/bin/env python3
"""Rounds of scripts/arith_gen.py's self-checking programs on the simulator.

    arith-diff.py [-n PROGRAMS] [-s SEED] [-c BUILDS] [-j JOBS] [--kinds=assign,expr,field]
                  [--promote=both|on|off] [--cases=N] [--table] [-k KEEP_DIR]

For each seed from SEED on, each kind (assign: the value of every
assignment form on every kind of lvalue, converted; expr: every operator
between operands of every pair of types; field: every assignment form,
++ and -- on bit-fields of each declared type, width and place in their
byte, reached every way, the value used or not) and each promotion setting (the
compilers' default without integer promotion, and -Oi+), arith_gen.py
writes one program whose every check carries the value that its model of
the dialect gives; each build of BUILDS (comma-separated ext, sca, ext:O-,
sca:O-: the extended program, the non-extended one with auto locals,
without the optimizer) compiles and links it with the test start-up and
the math library and runs it on the simulator (tests' zv_csmith_run,
from $ZV_BUILD_DIR or build-test), and the program's counts of checks
and differences are read back. Prints every difference (seed, kind,
setting, build, check, the model's value and the program's, and the
expression; --kinds=both has programs of both kinds of case mixed), then the counts: programs, builds, results compared,
differences, builds or runs that failed. A program whose count of checks
is not the generator's is a run failure.

--table runs, for each seed, the whole table of the kinds assign and
field instead of cases drawn: every form on every kind of lvalue and type
(assign), every form on every kind of field, width and way of reaching it
(field), cut into programs of about --cases cases each; the start values,
right operands and uses of the values are drawn from the seed.

A failure keeps the program, the model's checks and the runner's output
in KEEP_DIR (by default a new directory under $TMPDIR). Exit status 0
without differences or failures, 1 with some, 2 for a bad command line.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(HERE, "arith_gen.py")
SHOWN = ["-V", "zv_count:2", "-V", "zv_bad:2", "-V", "zv_fails:2:8", "-V", "zv_fgot:4:8"]


def one_program(args, runner, work, keep, seed, kind, promote, part=None):
    """Generates one program (part PART/PARTS of the kind's table, or cases
    drawn) and runs it in every build; gives a list of report lines and the
    counts (builds, results, differences, failures)."""
    tag = "%d-%s-%s" % (seed, kind, "Oi+" if promote else "default")
    table = []
    if part is not None:
        tag += "-%d.%d" % part
        table = ["--table=%d/%d" % part]
    d = os.path.join(work, tag)
    os.makedirs(d, exist_ok=True)
    src = os.path.join(d, "prog.c")
    gen = [sys.executable, GEN, "--kind=" + kind, "--cases=%d" % args.cases] + table + [str(seed), src]
    if promote:
        gen.insert(2, "--promote")
    out = subprocess.run(gen, capture_output=True, text=True, check=False)
    if out.returncode != 0:
        return ["%s generator failed: %s" % (tag, out.stderr.strip())], (0, 0, 0, 1)
    checks = {}
    for line in out.stdout.splitlines():
        m = re.match(r"CHECK (\d+) ([0-9A-F]{8}) (.*)", line)
        if m:
            checks[int(m.group(1))] = (m.group(2), m.group(3))
    lines, builds, results, diffs, failures = [], 0, 0, 0, 0
    kept = False
    for b in args.builds.split(","):
        name, _, rest = b.partition(":")
        opts = ["-" + o for o in rest.split(":") if o]
        if not promote:
            opts.append("-Oi-")  # after the runner's own -Oi+
        bd = os.path.join(d, b.replace(":", "_"))
        run = subprocess.run([runner, "-d", bd, "-c", name] + SHOWN + [src] + opts,
                             capture_output=True, text=True, check=False, timeout=1800)
        builds += 1
        values = {}
        for line in run.stdout.splitlines():
            m = re.match(r"(\w+)\[(\d+)\]=([0-9A-F]{8})$", line)
            if m:
                values.setdefault(m.group(1), {})[int(m.group(2))] = int(m.group(3), 16)
        count = values.get("zv_count", {}).get(0)
        problem = None
        if run.returncode != 0:
            problem = "runner status %d: %s" % (run.returncode, (run.stdout + run.stderr).strip().splitlines()[0:3])
        elif count != len(checks):
            problem = "ran %s checks of %d" % (count, len(checks))
        if problem is not None:
            failures += 1
            lines.append("%s %s FAILED %s" % (tag, b, problem))
        else:
            results += count
            bad = values["zv_bad"][0]
            diffs += bad
            for i in range(min(bad, 8)):
                n = values["zv_fails"][i]
                want, text = checks.get(n, ("?", "?"))
                lines.append("%s %s DIFF check %d: model %s, program %08X: %s" %
                             (tag, b, n, want, values["zv_fgot"][i], text))
            if bad > 8:
                lines.append("%s %s ... %d differences in all" % (tag, b, bad))
            if bad == 0:
                shutil.rmtree(bd, ignore_errors=True)
                continue
        with open(os.path.join(bd + ".log"), "w") as f:
            f.write(run.stdout + run.stderr)
        kept = True
    if kept:
        k = os.path.join(keep, tag)
        shutil.copytree(d, k, dirs_exist_ok=True)
        with open(os.path.join(k, "checks.txt"), "w") as f:
            f.write(out.stdout)
        with open(os.path.join(k, "case.txt"), "w") as f:
            f.write("generated by: python3 scripts/arith_gen.py %s--kind=%s --cases=%d %s%d prog.c\n" %
                    ("--promote " if promote else "", kind, args.cases, table[0] + " " if table else "", seed))
        lines.append("%s kept in %s" % (tag, k))
    shutil.rmtree(d, ignore_errors=True)
    return lines, (builds, results, diffs, failures)


def main():
    ap = argparse.ArgumentParser(description="scripts/arith_gen.py's programs on the simulator")
    ap.add_argument("-n", type=int, default=4, dest="programs", help="seeds")
    ap.add_argument("-s", type=int, default=1, dest="seed", help="first seed")
    ap.add_argument("-c", default="ext,ext:O-,sca,sca:O-", dest="builds")
    ap.add_argument("-j", type=int, default=2, dest="jobs")
    ap.add_argument("-k", default="", dest="keep")
    ap.add_argument("--kinds", default="assign,expr")
    ap.add_argument("--promote", choices=["both", "on", "off"], default="both")
    ap.add_argument("--cases", type=int, default=60)
    ap.add_argument("--table", action="store_true", help="the whole table of the kinds assign and field")
    args = ap.parse_args()
    for b in args.builds.split(","):
        name, _, rest = b.partition(":")
        if name not in ("ext", "sca") or any(not re.fullmatch(r"O[a-z]*[-+]|pa=\d+", o)
                                             for o in rest.split(":") if o):
            print("arith-diff: unknown build '%s' (ext or sca, with :O- or another optimizer switch)" % b,
                  file=sys.stderr)
            return 2
    kinds = args.kinds.split(",")
    if any(k not in ("assign", "expr", "both", "field") for k in kinds) or args.programs < 1 or args.cases < 1 or \
            (args.table and any(k not in ("assign", "field") for k in kinds)):
        print("arith-diff: bad --kinds, -n or --cases (--table takes assign and field)", file=sys.stderr)
        return 2
    build = os.environ.get("ZV_BUILD_DIR", os.path.join(HERE, "..", "build-test"))
    runner = os.path.join(build, "tests", "zv_csmith_run")
    if not os.access(runner, os.X_OK):
        print("arith-diff: %s is missing; build the tests first" % runner, file=sys.stderr)
        return 2
    settings = {"both": [False, True], "on": [True], "off": [False]}[args.promote]
    work = tempfile.mkdtemp(prefix="zv-arith-")
    keep = args.keep or tempfile.mkdtemp(prefix="zv-arith-failures-")
    os.makedirs(keep, exist_ok=True)
    if args.table:
        jobs = []
        for k in kinds:
            size = int(subprocess.run([sys.executable, GEN, "--kind=" + k, "--table-size"], capture_output=True,
                                      text=True, check=True).stdout)
            parts = max(1, (size + args.cases - 1) // args.cases)
            jobs += [(s, k, p, (i, parts)) for s in range(args.seed, args.seed + args.programs) for p in settings
                     for i in range(parts)]
    else:
        jobs = [(s, k, p) for s in range(args.seed, args.seed + args.programs) for k in kinds for p in settings]
    totals = [0, 0, 0, 0]
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futures = [pool.submit(one_program, args, runner, work, keep, *j) for j in jobs]
            for f in futures:
                lines, counts = f.result()
                for line in lines:
                    print(line, flush=True)
                totals = [a + b for a, b in zip(totals, counts)]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    builds, results, diffs, failures = totals
    print("arith-diff: %d programs (seeds %d-%d, %s%s; %s), %d builds, %d results compared, %d differ, "
          "%d builds or runs failed" % (len(jobs), args.seed, args.seed + args.programs - 1, args.kinds,
                                        ", whole table" if args.table else "",
                                        {"both": "default and -Oi+", "on": "-Oi+", "off": "default"}[args.promote],
                                        builds, results, diffs, failures))
    if diffs or failures:
        print("failures kept in %s" % keep)
        return 1
    try:
        os.rmdir(keep)
    except OSError:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
