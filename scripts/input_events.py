#!/usr/bin/env python3
"""Inputs replaced mid-run and librarian runs at once: the events of a run
besides a stop (scripts/stop_sweep.py, whose inputs and helpers it uses).

    input_events.py [--bin DIR] [--seed N] [--size F] [--only NAME,...]
                    [--replaces N] [--libraries N] [--rounds replace,library] [--keep]

Replace: each input of each reading program (the assembler's source and
include file in both modes, zorpre's, both compiler programs' and the
zorvan shell's source and header, an object and a library of zorbind, the
executable of plimbo and tessary and a source tessary's listing shows) gets
a second version at a drawn instant of the run, half of them in its last
quarter: a new file renamed onto its name, as editors save, or the file
cut in place at a drawn length. A run with status 0 must give the outputs of a run on
the older version or on the version the input ends with, byte for byte
(time stamps aside); a failed run must say that the input changed, naming
it, and keep its older outputs, or fail as a run on the final version
does. Nothing of the run may be left behind.

Library: 2 or 8 zorarc runs at once on one library, each a drawn /r, /d,
/c, /x or /t of members in one of two versions: some order of the runs, one
at a time, must give every run's status, every member it extracted, every
listing and the library they leave.

DIR is the directory of the built programs (default: build/bin beside this
script's directory). Prints the counts of runs and of faults; the status is
1 when any fault was found.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stop_sweep import ROOT, env_for, leftovers, make_inputs, older, run  # noqa: E402


def timed_run(program, args, cwd, tmpdir):
    """A run without an event: its status, its output and how long it took, in seconds."""
    began = time.monotonic()
    status, out = run(program, args, cwd, tmpdir)
    return status, out, time.monotonic() - began


# ---------------------------------------------------------------------------
# Inputs replaced or cut while a run reads them

def coff_stamp_cleared(data):
    """An object or executable without its time stamp (bytes 4 to 7 of the file header)."""
    return data[:4] + b"\0\0\0\0" + data[8:] if data is not None and len(data) >= 8 else data


def no_clock_lines(data):
    """A listing without the lines that carry the date and time of the run."""
    if data is None:
        return None
    return b"\n".join(l for l in data.split(b"\n") if not re.search(rb"\d\d:\d\d:\d\d|\d{4}", l))


def make_replace_inputs(top, bindir, tmpdir, size):
    """The inputs of the replace round in top/rp, each with a second version (NAME.new)."""
    rp = os.path.join(top, "rp")
    os.mkdir(rp)
    at = lambda n: os.path.join(rp, n)
    lines = max(2000, int(40000 * size))
    # A source whose first pass takes label values that the second uses: a
    # new version moves the far label, and its include file changes a value.
    def source(extra):
        text = "        processor MRVF03\n        org 0\n        goto far_label\n        include \"r.inc\"\n"
        text += "        movlw inc_value\n"
        text += "".join("s%d equ %d\n" % (i, i & 0xFF) for i in range(lines))
        text += "        nop\n" * extra + "far_label\n        movlw 1\n        goto far_label\n        end\n"
        return text
    def include(value):
        return "inc_value equ %d\n" % value + "".join("i%d equ %d\n" % (i, i & 0xFF) for i in range(lines // 4))
    def c_source(value):
        text = "#include \"w.h\"\nunsigned char a, b, c;\nvoid main(void) {\n"
        text += "".join("  a = b + %d; c ^= a;\n" % ((i + value) & 0xFF) for i in range(max(100, int(1500 * size))))
        return text + "  c = HVALUE;\n}\n"
    def header(value):
        return "#define HVALUE %d\n" % value + "".join("#define H%d %d\n" % (i, i) for i in range(lines // 4))
    def d_source(value):
        return "#include \"w.h\"\n" + "".join("int v%d = %d;\n" % (i, i + value) for i in range(lines // 2))
    files = {"r.asm": (source(0), source(300)), "r.inc": (include(1), include(2)),
             "w.c": (c_source(0), c_source(7)), "w.h": (header(1), header(2)), "d.c": (d_source(0), d_source(5))}
    for name, (first, second) in files.items():
        with open(at(name), "w") as f:
            f.write(first)
        with open(at(name + ".new"), "w") as f:
            f.write(second)
    tool = lambda n: os.path.join(bindir, n)
    # Objects and an executable in two versions each: main.asm, and main.asm
    # with more code before the call.
    shutil.copy(os.path.join(top, "main.asm"), at("main.asm"))
    shutil.copy(os.path.join(top, "blink.lkr"), at("blink.lkr"))
    shutil.copy(os.path.join(top, "blink.lib"), at("blink.lib"))
    with open(at("main.asm")) as f:
        text = f.read()
    def build_object_and_executable():
        for step in (["main.asm", "/o", "/q"], ["/q", "blink.lkr", "main.O", "blink.lib", "/l", ".", "/o", "app.cof"]):
            status, out = run(tool("harnexgui" if step[0] == "main.asm" else "zorbind"), step, rp, tmpdir)
            if status != 0:
                sys.exit("could not make the inputs: %s\n%s" % (step, out))
    build_object_and_executable()
    shutil.copy(at("main.O"), at("main.O.keep"))
    shutil.copy(at("app.cof"), at("app.cof.keep"))
    with open(at("main.asm"), "w") as f:
        f.write(text.replace("loop:", "        NOP\n        NOP\nloop:"))
    build_object_and_executable()
    os.rename(at("main.O"), at("main.O.new"))
    os.rename(at("app.cof"), at("app.cof.new"))
    os.rename(at("main.O.keep"), at("main.O"))
    os.rename(at("app.cof.keep"), at("app.cof"))
    # A second version of the library: its member with more code.
    with open(os.path.join(top, "delay.asm")) as f:
        delay = f.read()
    with open(at("delay.asm"), "w") as f:
        f.write(delay.replace("again:", "        NOP\nagain:"))
    for program, step in (("harnexgui", ["delay.asm", "/o", "/q"]), ("zorarc", ["/c", "second.lib", "delay.O"])):
        status, out = run(tool(program), step, rp, tmpdir)
        if status != 0:
            sys.exit("could not make the inputs: %s\n%s" % (step, out))
    os.rename(at("second.lib"), at("blink.lib.new"))
    # The listing of app.cof reads main.asm: its second version is the one
    # with the NOPs; the first is the one the executable was made from.
    with open(at("main.asm.new"), "w") as f:
        f.write(text.replace("loop:", "        NOP\n        NOP\nloop:"))
    with open(at("main.asm"), "w") as f:
        f.write(text)


# Each run of the replace round: program, arguments, the outputs compared
# with those of a run on one version (each with how it is compared), the
# reports of the run (written also when it fails), and the inputs replaced.
REPLACE_RUNS = [
    ("harnexgui", ["r.asm", "/q", "/e=r.ERR", "/l-"], {"r.HEX": None}, ["r.ERR", "r.COD"], ["r.asm", "r.inc"]),
    ("harnexgui", ["r.asm", "/q", "/o=r.O", "/e=r.ERR", "/l-"], {"r.O": coff_stamp_cleared}, ["r.ERR"],
     ["r.asm", "r.inc"]),
    ("zorpre", ["-o", "d.i", "-e", "d.err", "d.c"], {"d.i": None}, ["d.err"], ["d.c", "w.h"]),
    ("zorvan-extended", ["-p", "ZNDE23X", "-fo=w.o", "-fe=w.err", "w.c"], {"w.o": coff_stamp_cleared}, ["w.err"],
     ["w.c", "w.h"]),
    ("zorvan-traditional", ["-fo=w.o", "-fe=w.err", "w.c"], {"w.o": coff_stamp_cleared}, ["w.err"], ["w.c", "w.h"]),
    ("zorvan", ["-p", "ZNDE23X", "-fo=w.o", "-fe=w.err", "w.c"], {"w.o": coff_stamp_cleared}, ["w.err"],
     ["w.c", "w.h"]),
    ("zorbind", ["/q", "blink.lkr", "main.O", "blink.lib", "/l", ".", "/o", "out.cof", "/m", "out.map"],
     {"out.cof": coff_stamp_cleared}, ["out.map"], ["main.O", "blink.lib"]),
    ("plimbo", ["/q", "app.cof"], {"app.hex": None}, [], ["app.cof"]),
    ("tessary", ["/q", "app.cof"], {"app.lst": no_clock_lines}, ["app.cod"], ["app.cof", "main.asm"]),
]


def compared(outputs, cwd):
    result = {}
    for o, how in outputs.items():
        p = os.path.join(cwd, o)
        data = open(p, "rb").read() if os.path.isfile(p) else None
        result[o] = how(data) if how else data
    return result


def replace_round(options, rng, bindir, top, tmpdir, faults, counts):
    """Each input of each run replaced by a new version (renamed over) or cut in place at drawn instants."""
    cwd = os.path.join(top, "rp")
    at = lambda n: os.path.join(cwd, n)
    for program, args, outputs, reports, inputs in REPLACE_RUNS:
        if options.only and program not in options.only:
            continue
        tool = os.path.join(bindir, program)
        what = program + " " + " ".join(args)
        first = {i: open(at(i), "rb").read() for i in inputs}
        everything = list(outputs) + reports

        def restore():
            for i in inputs:
                with open(at(i + ".run"), "wb") as f:
                    f.write(first[i])
                os.rename(at(i + ".run"), at(i))
            for o in everything:
                with open(at(o), "wb") as f:
                    f.write(older(o))

        restore()
        status, out, length = timed_run(tool, args, cwd, tmpdir)
        if status != 0:
            faults.append("%s fails on its inputs (status %d):\n%s" % (what, status, out[-2000:]))
            continue
        reference = compared(outputs, cwd)
        for _ in range(options.replaces):
            victim = rng.choice(inputs)
            how = rng.choice(["renamed over", "renamed over", "cut"])
            # Half of the instants near the end of the run, where the
            # second reading and the outputs are.
            fraction = rng.uniform(0.0, 1.1) if rng.random() < 0.5 else rng.uniform(0.75, 1.05)
            restore()
            if how == "renamed over":
                shutil.copy(at(victim + ".new"), at(victim + ".next"))
            cut_at = rng.randrange(0, len(first[victim]) + 1)
            p = subprocess.Popen([tool] + args, cwd=cwd, env=env_for(tmpdir), stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            time.sleep(fraction * length)
            if how == "renamed over":
                os.rename(at(victim + ".next"), at(victim))
            else:
                os.truncate(at(victim), cut_at)
            try:
                text = p.communicate(timeout=max(120, 20 * length))[0].decode(errors="replace")
            except subprocess.TimeoutExpired:
                p.kill()
                p.communicate()
                faults.append("%s: still running after %s was %s" % (what, victim, how))
                continue
            code = p.returncode
            counts["replaces"] += 1
            where = "%s, %s %s at %.2f of %.2f s" % (what, victim, how, fraction, length)
            got = compared(outputs, cwd)
            left = leftovers([top], tmpdir)
            if left:
                faults.append("%s: left behind %s" % (where, left[:5]))
                for f in left:
                    shutil.rmtree(f) if os.path.isdir(f) else os.unlink(f)
            # The outputs a run on the version the input now holds gives.
            for o in everything:
                if os.path.exists(at(o)):
                    os.unlink(at(o))
            now_status, _ = run(tool, args, cwd, tmpdir)
            now = compared(outputs, cwd)
            if code == 0:
                if got == reference:
                    counts["first version"] += 1
                elif got == now and now_status == 0:
                    counts["second version"] += 1
                else:
                    faults.append("%s: status 0 with outputs of neither version (status %d now)" % (where, now_status))
            elif code < 0 or code > 127:
                faults.append("%s: ended with status %d:\n%s" % (where, code, text[-1000:]))
            else:
                said = [l for l in text.splitlines() if "changed" in l and victim in l]
                kept = lambda o: older(o) if outputs[o] is None else outputs[o](older(o))
                if said:
                    counts["changed"] += 1
                    # A run that found its input changed keeps the older outputs.
                    stale = [o for o in outputs if got[o] != kept(o)]
                elif now_status == 0:
                    faults.append("%s: failed (status %d) without saying that %s changed:\n%s" %
                                  (where, code, victim, text[-1000:]))
                    stale = []
                else:
                    counts["failed on the version read"] += 1
                    # Errors of the version read: the older outputs, or what
                    # a run with those errors leaves (the preprocessed text;
                    # no object).
                    stale = [o for o in outputs if got[o] not in (kept(o), now[o])]
                if stale:
                    faults.append("%s: failed but replaced %s" % (where, stale))
        for i in inputs:
            with open(at(i), "wb") as f:
                f.write(first[i])


# ---------------------------------------------------------------------------
# Runs of the librarian changing one library at once

LIBRARY_MEMBERS = 8


def make_library_inputs(top, bindir, tmpdir):
    """Two versions of each member object (mem/mK.O and alt/mK.O) and the
    bytes each has as a member (extracted from a library holding it)."""
    alt = os.path.join(top, "alt")
    os.mkdir(alt)
    env = env_for(tmpdir)
    for k in range(LIBRARY_MEMBERS):
        with open(os.path.join(alt, "m%d.asm" % k), "w") as f:
            f.write("        list p=ZNDE23X\n        global f%d\nc%d code\nf%d movlw 2\n        return 0\n"
                    "        end\n" % (k, k, k))
        status, out = run(os.path.join(bindir, "harnexgui"), ["m%d.asm" % k, "/o", "/q"], alt, tmpdir)
        if status != 0:
            sys.exit("could not assemble alt/m%d.asm:\n%s" % (k, out))
    member = {}
    probe = os.path.join(top, "probe")
    os.mkdir(probe)
    for d in ("mem", "alt"):
        for k in range(LIBRARY_MEMBERS):
            obj = os.path.join(top, d, "m%d.O" % k)
            run(os.path.join(bindir, "zorarc"), ["/q", "/c", "p.lib", obj], probe, tmpdir)
            run(os.path.join(bindir, "zorarc"), ["/q", "/x", "p.lib"], probe, tmpdir)
            member[(d, k)] = open(os.path.join(probe, "m%d.O" % k), "rb").read()
            for f in os.listdir(probe):
                os.unlink(os.path.join(probe, f))
    return member


def library_contents(bindir, libdir, tmpdir, scratch):
    """The members of a library in order, each as its bytes: (name, bytes) pairs."""
    status, out = run(os.path.join(bindir, "zorarc"), ["/t", "../" + os.path.basename(libdir) + "/l.lib"], scratch,
                      tmpdir)
    names = re.findall(r"Member: '([^']*)'", out)
    run(os.path.join(bindir, "zorarc"), ["/q", "/x", "../" + os.path.basename(libdir) + "/l.lib"], scratch, tmpdir)
    result = []
    for n in names:
        p = os.path.join(scratch, n)
        result.append((n, open(p, "rb").read() if os.path.isfile(p) else None))
    for f in os.listdir(scratch):
        os.unlink(os.path.join(scratch, f))
    return status, result


def simulate(state, op):
    """One librarian run on a library of `state` ((name, bytes) pairs): its
    status, what it showed ((name, bytes) extracted or names listed) and the
    library after it."""
    kind, members = op[0], op[1]
    names = [n for n, _ in state]
    if kind == "/r":
        new = list(state)
        for n, data in members:
            if n in [m for m, _ in new]:
                new = [(m, data if m == n else d) for m, d in new]
            else:
                new.append((n, data))
        return 0, None, new
    if kind == "/c":
        return 0, None, list(members)
    if kind == "/d":
        if any(n not in names for n, _ in members):
            return 1, None, state
        gone = set(n for n, _ in members)
        return 0, None, [(m, d) for m, d in state if m not in gone]
    if kind == "/x":
        if any(n not in names for n, _ in members):
            return 1, None, state
        return 0, sorted((n, d) for n, d in state if n in set(m for m, _ in members)), state
    return 0, tuple(names), state  # /t


def linearizable(initial, runs, final):
    """Whether some order of the runs, one at a time from `initial`, gives
    each run's status and what it showed, and ends at `final`."""
    def walk(state, left):
        if not left:
            return state == final
        for i, (op, status, shown) in enumerate(left):
            s, seen, after = simulate(state, op)
            if s != status or (status == 0 and seen is not None and seen != shown):
                continue
            if walk(after, left[:i] + left[i + 1:]):
                return True
        return False
    return walk(list(initial), list(runs))


def library_round(options, rng, bindir, top, tmpdir, faults, counts, member):
    """2 and 8 librarian runs at once on one library, of every kind of
    change and the runs that only read: every status must be that of some
    order of the runs, one at a time, and so must the library they leave."""
    if options.only and "zorarc" not in options.only:
        return
    libdir = os.path.join(top, "libs")
    scratch = os.path.join(top, "scratch")
    os.mkdir(libdir)
    os.mkdir(scratch)
    tool = os.path.join(bindir, "zorarc")
    env = env_for(tmpdir)
    obj = lambda d, k: os.path.join(top, d, "m%d.O" % k)
    for trial in range(options.libraries):
        at_once = rng.choice([2, 8])
        start_with = rng.sample(range(LIBRARY_MEMBERS), rng.randint(1, 4))
        initial = [("m%d.O" % k, member[("mem", k)]) for k in start_with]
        lib = os.path.join(libdir, "l.lib")
        if os.path.exists(lib):
            os.unlink(lib)
        status, out = run(tool, ["/q", "/c", lib] + [obj("mem", k) for k in start_with], libdir, tmpdir)
        if status != 0:
            faults.append("could not make the library:\n" + out)
            continue
        ops = []
        for i in range(at_once):
            kind = rng.choice(["/r", "/r", "/d", "/x", "/t", "/c"])
            ks = rng.sample(range(LIBRARY_MEMBERS), rng.randint(1, 2))
            vs = [rng.choice(["mem", "alt"]) for _ in ks]
            members = [("m%d.O" % k, member[(v, k)]) for k, v in zip(ks, vs)]
            wd = os.path.join(scratch, "r%d" % i)
            os.mkdir(wd)
            if kind in ("/r", "/c"):
                argv = ["/q", kind, lib] + [obj(v, k) for k, v in zip(ks, vs)]
            elif kind == "/t":
                argv = [kind, lib]
            else:
                argv = ["/q", kind, lib] + ["m%d.O" % k for k in ks]
            ops.append(((kind, members), argv, wd))
        procs = [subprocess.Popen([tool] + argv, cwd=wd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  stdin=subprocess.DEVNULL) for _, argv, wd in ops]
        runs = []
        for (op, argv, wd), p in zip(ops, procs):
            text = p.communicate(timeout=600)[0].decode(errors="replace")
            status = 0 if p.returncode == 0 else 1
            if p.returncode not in (0, 1):
                faults.append("zorarc %s: status %d:\n%s" % (" ".join(argv), p.returncode, text[-500:]))
            shown = None
            if op[0] == "/x":
                shown = sorted((f, open(os.path.join(wd, f), "rb").read()) for f in os.listdir(wd))
            elif op[0] == "/t":
                shown = tuple(re.findall(r"Member: '([^']*)'", text))
            runs.append((op, status, shown))
            shutil.rmtree(wd)
            counts["library runs"] += 1
            counts["library runs status 0"] += status == 0
        _, final = library_contents(bindir, libdir, tmpdir, scratch)
        counts["libraries"] += 1
        if not linearizable(initial, runs, final):
            faults.append("%d zorarc runs at once: no order of them gives their statuses and the library %s "
                          "(from %s; runs %s)" % (at_once, [n for n, _ in final], [n for n, _ in initial],
                                                 [(op[0], [n for n, _ in op[1]], s) for op, s, _ in runs]))
        left = leftovers([libdir], tmpdir)
        if left:
            faults.append("zorarc runs at once left %s" % left[:5])
            for f in left:
                os.unlink(f)
    shutil.rmtree(libdir)
    shutil.rmtree(scratch)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--size", type=float, default=1.0, help="scales the long inputs")
    parser.add_argument("--only", default="", help="programs, by name, separated by commas")
    parser.add_argument("--replaces", type=int, default=12, help="inputs replaced or cut in each program's run")
    parser.add_argument("--libraries", type=int, default=40, help="rounds of librarian runs at once")
    parser.add_argument("--rounds", default="replace,library", help="the rounds to run, separated by commas")
    parser.add_argument("--keep", action="store_true")
    options = parser.parse_args()
    options.only = [p for p in options.only.split(",") if p]
    bindir = os.path.abspath(options.bin)
    rng = random.Random(options.seed)
    work = tempfile.mkdtemp(prefix="input-events-")
    top, tmpdir = (os.path.join(work, d) for d in ("top", "tmp"))
    for d in (top, tmpdir):
        os.mkdir(d)
    rounds = options.rounds.split(",")
    make_inputs(top, bindir, tmpdir, options.size)
    faults = []
    counts = {k: 0 for k in ("replaces", "first version", "second version", "changed", "failed on the version read",
                             "libraries", "library runs", "library runs status 0")}
    if "replace" in rounds:
        make_replace_inputs(top, bindir, tmpdir, options.size)
        replace_round(options, rng, bindir, top, tmpdir, faults, counts)
    if "library" in rounds:
        member = make_library_inputs(top, bindir, tmpdir)
        library_round(options, rng, bindir, top, tmpdir, faults, counts, member)
    for f in faults:
        print(f)
    print("%d inputs replaced or cut mid-run: %d runs gave the outputs of the first version, %d of the second, "
          "%d said the input changed, %d failed on the version they read" % (
              counts["replaces"], counts["first version"], counts["second version"], counts["changed"],
              counts["failed on the version read"]))
    print("%d rounds of librarian runs at once: %d runs, %d of them status 0" % (
        counts["libraries"], counts["library runs"], counts["library runs status 0"]))
    print("seed %d: %d faults" % (options.seed, len(faults)))
    if options.keep:
        print("kept", work)
    else:
        shutil.rmtree(work)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
