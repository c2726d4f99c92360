#!/usr/bin/env python3
"""Every program of the tool chain under file-size limits, by hand.

    write_failure_sweep.py [--bin DIR] [--seed N] [--runs N] [--keep]

Runs each program on inputs the tool chain makes itself, each of its
outputs first holding an older file, under a limit on the size of the
files it writes (RLIMIT_FSIZE with SIGXFSZ ignored, as a full disk would
fail a write). The limits are drawn (from SEED) between 0 and a little
more than the largest output of a run that can write everything, so that a
write fails at every point of every output: in the middle, at the last
flush, in the error file. Each run must either succeed with every output
new, or fail with a status from 1 to 127, one message naming an output and
"File too large", and every output that is not a report of the run (an
error file) still the older file. No temporary file may be left. A second
round points each output in turn at /dev/full.

DIR is the directory of the built programs (default: build/bin beside this
script's directory). Prints the counts of runs and of failures found; the
status is 1 when any was found. --keep leaves the working directory.
"""

import argparse
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def older(name):
    return ("older " + name + "\n").encode()


# Each run: the program, its arguments, the files it writes (below the
# working directory), the outputs that report a failed run too, the outputs
# a failed run leaves none of (the older file at most), and the working
# directory (below the top).
RUNS = [
    ("harnexgui", ["abs.asm", "/e", "/l", "/x"], ["abs.ERR", "abs.LST", "abs.XRF", "abs.COD", "abs.HEX"],
     ["abs.ERR"], [], ""),
    ("harnexgui", ["abs.asm", "/a=INHX8S", "/e", "/l-"], ["abs.HXL", "abs.HXH", "abs.COD", "abs.ERR"],
     ["abs.ERR"], [], ""),
    ("harnexgui", ["obj.asm", "/o", "/e", "/l", "/x"], ["obj.O", "obj.ERR", "obj.LST", "obj.XRF"], ["obj.ERR"], [],
     ""),
    ("zorbind", ["blink.lkr", "main.O", "blink.lib", "/l", ".", "/o", "out.cof", "/m", "out.map"],
     ["out.cof", "out.map"], [], [], ""),
    ("plimbo", ["app.cof"], ["app.hex"], [], [], ""),
    ("tessary", ["app.cof"], ["app.cod", "app.lst"], [], [], ""),
    ("zorarc", ["/c", "new.lib", "main.O", "delay.O"], ["new.lib"], [], [], ""),
    ("zorarc", ["/x", "../two.lib"], ["main.O", "delay.O"], [], [], "xd"),
    ("zorpre", ["-o", "d.i", "-e", "d.err", "d.c"], ["d.i", "d.err"], ["d.err"], [], ""),
    ("zorvan-extended", ["-p", "ZNDE23X", "-fo", "w.o", "-fe", "w.err", "w.c"], ["w.o", "w.err"], ["w.err"],
     ["w.o"], ""),
    ("zorvan-traditional", ["-fo", "w.o", "-fe", "w.err", "w.c"], ["w.o", "w.err"], ["w.err"], ["w.o"], ""),
]


def run(program, args, cwd, tmpdir, limit=None):
    def child():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    env = dict(os.environ, TMPDIR=tmpdir, HOME=tmpdir, XDG_CONFIG_HOME=tmpdir, ASAN_OPTIONS="detect_leaks=0")
    p = subprocess.run([program] + args, cwd=cwd, env=env, preexec_fn=child, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=120)
    return p.returncode, p.stdout.decode(errors="replace")


def make_inputs(top, bindir, tmpdir):
    for name in ("main.asm", "delay.asm", "blink.lkr"):
        shutil.copy(os.path.join(ROOT, "examples", name), top)
    tool = lambda n: os.path.join(bindir, n)
    for program, args in [("harnexgui", ["main.asm", "/o", "/q"]), ("harnexgui", ["delay.asm", "/o", "/q"]),
                          ("zorarc", ["/q", "/c", "blink.lib", "delay.O"]),
                          ("zorarc", ["/q", "/c", "two.lib", "main.O", "delay.O"]),
                          ("zorbind", ["/q", "blink.lkr", "main.O", "blink.lib", "/l", ".", "/o", "app.cof"])]:
        status, out = run(tool(program), args, top, tmpdir)
        if status != 0:
            sys.exit("could not make the inputs: %s %s\n%s" % (program, " ".join(args), out))
    source = "        processor MRVF03\n        org 0\n"
    for i in range(40):
        source += "v%d movlw %d\n        movwf 0xA0\n" % (i, i)
    with open(os.path.join(top, "abs.asm"), "w") as f:
        f.write(source + "        end\n")
    with open(os.path.join(top, "main.asm")) as f:
        text = f.read()
    at = text.rfind("        END")
    with open(os.path.join(top, "obj.asm"), "w") as f:
        f.write(text[:at] + "nop\n" + text[at:])
    with open(os.path.join(top, "d.c"), "w") as f:
        f.write("#define _CONFIG_DECL\n" + "_CONFIG_DECL\n" * 100)
    with open(os.path.join(top, "w.c"), "w") as f:
        f.write("int w;\nvoid main(void) { w = 1; }\n" +
                "".join("#pragma unknown_%d\n" % i for i in range(100)))
    os.mkdir(os.path.join(top, "xd"))


def temporaries(top):
    found = []
    for base, _, files in os.walk(top):
        found += [os.path.join(base, f) for f in files if ".tmp" in f]
    return found


def check(what, status, out, outputs, reports, removed, cwd, tmpdir, top, failing, reason):
    """The faults of one run, as a list of texts."""
    faults = []
    at = lambda n: os.path.join(cwd, n)
    def content(n):
        try:
            with open(at(n), "rb") as f:
                return f.read()
        except OSError:
            return None
    plain = [o for o in outputs if o not in reports and o != failing]
    if status == 0 and failing is None:
        stale = [o for o in outputs if content(o) == older(o)]
        if stale:
            faults.append("a run that succeeded left older files: %s" % stale)
    else:
        if not 0 < status < 128:
            faults.append("status %d" % status)
        # One message for each file that failed (two outputs past a limit
        # are two failures), each naming its file.
        lines = [l for l in out.splitlines() if reason in l]
        if not lines or (failing is not None and len(lines) != 1):
            faults.append("%d messages with '%s'" % (len(lines), reason))
        if len(set(lines)) != len(lines):
            faults.append("a failure reported twice")
        for line in lines:
            # The compiler's preprocessed text is a file of the run as well,
            # in its private directory.
            if not any(o in line for o in outputs) and tmpdir not in line:
                faults.append("the message names no output: %s" % line)
        if "Errors    :" in out and "Errors    : 1\n" not in out:
            faults.append("not one error counted")
        for o in plain:
            if o in removed:
                # A failed compile leaves no object, or the older one when
                # it failed before compiling.
                if content(o) not in (None, older(o)):
                    faults.append("%s is left" % o)
            elif content(o) != older(o):
                faults.append("%s was replaced" % o)
    left = temporaries(top) + [os.path.join(tmpdir, f) for f in os.listdir(tmpdir)]
    if left:
        faults.append("left behind: %s" % left)
    return ["%s: %s\n%s" % (what, f, out) for f in faults]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--runs", type=int, default=40, help="limits drawn for each program's run")
    parser.add_argument("--keep", action="store_true")
    options = parser.parse_args()
    bindir = os.path.abspath(options.bin)
    rng = random.Random(options.seed)

    work = tempfile.mkdtemp(prefix="write-failure-")
    top = os.path.join(work, "top")
    tmpdir = os.path.join(work, "tmp")
    os.mkdir(top)
    os.mkdir(tmpdir)
    make_inputs(top, bindir, tmpdir)

    faults = []
    runs = failed_runs = 0
    for program, args, outputs, reports, removed, sub in RUNS:
        cwd = os.path.join(top, sub)
        tool = os.path.join(bindir, program)
        at = lambda n: os.path.join(cwd, n)

        def reset(failing=None):
            for o in outputs:
                if os.path.lexists(at(o)):
                    os.unlink(at(o))
                if o == failing:
                    os.symlink("/dev/full", at(o))
                else:
                    with open(at(o), "wb") as f:
                        f.write(older(o))

        reset()
        status, out = run(tool, args, cwd, tmpdir)
        if status != 0:
            sys.exit("%s %s fails without a limit:\n%s" % (program, " ".join(args), out))
        largest = max(os.path.getsize(at(o)) for o in outputs)
        what = program + " " + " ".join(args)
        for _ in range(options.runs):
            limit = rng.randrange(0, largest + largest // 4 + 64)
            reset()
            status, out = run(tool, args, cwd, tmpdir, limit)
            runs += 1
            failed_runs += status != 0
            faults += check("%s, limit %d" % (what, limit), status, out, outputs, reports, removed, cwd, tmpdir,
                            top, None, "File too large")
        for failing in outputs:
            reset(failing)
            status, out = run(tool, args, cwd, tmpdir)
            runs += 1
            failed_runs += status != 0
            # An empty output meets no full disk.
            if status == 0 and failing in reports:
                continue
            faults += check("%s, /dev/full as %s" % (what, failing), status, out, outputs, reports, removed, cwd,
                            tmpdir, top, failing, "No space left on device")
        for o in outputs:
            if os.path.lexists(at(o)):
                os.unlink(at(o))

    for f in faults:
        print(f)
    print("seed %d: %d runs, %d of them failed to write, %d faults" % (options.seed, runs, failed_runs, len(faults)))
    if options.keep:
        print("kept", work)
    else:
        shutil.rmtree(work)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
