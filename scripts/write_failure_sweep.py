#!/usr/bin/env python3
"""Every program of the tool chain with outputs that cannot be written, by hand.

    write_failure_sweep.py [--bin DIR] [--seed N] [--runs N] [--rounds opens,writes] [--keep]

Opens: each source, include file and input of every program missing, a
directory or unreadable, and every run under each limit on open files
below the one it needs: a failed run names the file and the system's
reason, keeps its older outputs, leaves no temporary and, out of
descriptors, stops without a cascade of follow-on errors.

Writes:

Runs each program on inputs the tool chain makes itself, each of its
outputs first holding an older file, under a limit on the size of the
files it writes (RLIMIT_FSIZE), once with SIGXFSZ ignored (as a full disk
would fail a write) and once with SIGXFSZ at its default action, as a
shell's `ulimit -f` leaves it: every program ignores the signal itself, so
both rounds must end alike. The limits are drawn (from SEED) between 0 and
a little more than the largest output of a run that can write everything,
so that a write fails at every point of every output: in the middle, at
the last flush, in the error file. Each run must either succeed with every
output new, or fail with a status from 1 to 127, one message naming an
output and "File too large", and every output that is not a report of the
run (an error file) still the older file. No temporary file may be left.

Then each output in turn cannot be written in every other way: it is
/dev/full (a link to it), a directory of its name, a write-protected older
file (mode 0444: refused even for the superuser), in a directory that does
not exist (for outputs named on the command line), an older file that may
not be renamed over (immutable, where chattr can set it), and, when not run
as the superuser, in a directory that cannot be written. Each such run must
fail with one message naming the output and the system's reason, keep
every older output byte for byte (the failing one as well), leave no
temporary file, and, when an error file of the run could be written, tell
the failure there.

Limits: each run again under a limit on its address space (RLIMIT_AS,
as `prlimit --as` or `ulimit -v` set it) and on its open descriptors
(RLIMIT_NOFILE), drawn (from SEED) between the least the program starts
with and a little more than the least its whole run takes, both found by
bisection first. Each such run must succeed with every output new, or end
with a status from 1 to 127 (no signal: no abort, no kill in the loader),
its message of exhausted memory ("out of memory", in each program's words)
or of the system's reason ("Cannot allocate memory", "Too many open
files") next to the file it concerns, every older output kept and no
temporary file left.

Inputs: each output of each run, in turn, made one of the run's inputs
(the sources and include files an executable names among them, for the COD
converter's listing) by every name: a link to it, a link through "..", a
link through a linked directory, a hard link, and, for an output named on
the command line, the input's own name, its name through "dir/.." and
through a linked directory. Each such run must fail with status 1 and a
message naming the output, before anything is written: every file, the
input too, byte for byte and inode as it was, nothing left. Each input it
reads, in turn, a directory, a loop of links or a file gone: the run fails
naming it (a source of the COD converter's listing that is gone or no
regular file is left out with a warning), keeps every older output and
leaves nothing.

DIR is the directory of the built programs (default: build/bin beside this
script's directory), an optimised build: a sanitized program cannot run
under a limit on its address space. --only NAME,... runs only those
programs; --parts limits,ways,fsize,inputs,reads only those parts. Prints
the counts of runs and of failures found per part; the status is 1 when any
was found. --keep leaves the working directory.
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from open_failure_round import read_failure_round  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def older(name):
    return ("older " + name + "\n").encode()


# Each run: the program, its arguments, the files it writes (below the
# working directory), the outputs that report a failed run too, the outputs
# a failed run leaves none of (the older file at most), and the working
# directory (below the top). An output named on the command line (a word of
# its own or after "=") is also put in a directory that does not exist.
RUNS = [
    ("harnexgui", ["abs.asm", "/e=abs.ERR", "/l=abs.LST", "/x=abs.XRF"],
     ["abs.ERR", "abs.LST", "abs.XRF", "abs.COD", "abs.HEX"], ["abs.ERR"], [], ""),
    ("harnexgui", ["abs.asm", "/a=INHX8S", "/e", "/l-"], ["abs.HXL", "abs.HXH", "abs.COD", "abs.ERR"],
     ["abs.ERR"], [], ""),
    ("harnexgui", ["obj.asm", "/o=obj.O", "/e=obj.ERR", "/l=obj.LST", "/x=obj.XRF"],
     ["obj.O", "obj.ERR", "obj.LST", "obj.XRF"], ["obj.ERR"], [], ""),
    ("zorbind", ["blink.lkr", "main.O", "blink.lib", "/l", ".", "/o", "out.cof", "/m", "out.map"],
     ["out.cof", "out.map"], [], [], ""),
    ("plimbo", ["app.cof"], ["app.hex"], [], [], ""),
    ("tessary", ["app.cof"], ["app.cod", "app.lst"], [], [], ""),
    ("tessary", ["inc.cof"], ["inc.cod", "inc.lst"], [], [], ""),
    ("tessary", ["/d", "app.cof"], ["app.cod"], [], [], ""),
    ("zorarc", ["/c", "new.lib", "main.O", "delay.O"], ["new.lib"], [], [], ""),
    ("zorarc", ["/x", "../two.lib"], ["main.O", "delay.O"], [], [], "xd"),
    ("zorpre", ["-o", "d.i", "-e", "d.err", "d.c"], ["d.i", "d.err"], ["d.err"], [], ""),
    ("zorvan-extended", ["-p", "ZNDE23X", "-fo", "w.o", "-fe", "w.err", "w.c"], ["w.o", "w.err"], ["w.err"],
     ["w.o"], ""),
    ("zorvan-traditional", ["-fo", "w.o", "-fe", "w.err", "w.c"], ["w.o", "w.err"], ["w.err"], ["w.o"], ""),
    ("zorvan", ["-fo", "w.o", "-fe", "w.err", "w.c"], ["w.o", "w.err"], ["w.err"], ["w.o"], ""),
    # Inputs of thousands of symbols and line numbers, so that a limit on
    # memory meets the run at many points.
    ("zorbind", ["blink.lkr", "main.O", "big.O", "/l", ".", "/o", "bigl.cof", "/m", "bigl.map"],
     ["bigl.cof", "bigl.map"], [], [], ""),
    ("tessary", ["big.cof"], ["big.cod", "big.lst"], [], [], ""),
    ("plimbo", ["big.cof"], ["big.hex"], [], [], ""),
    ("zorarc", ["/c", "bigs.lib", "big.O", "main.O"], ["bigs.lib"], [], [], ""),
]

# What each run of RUNS reads (by its index there): every file whose loss an
# output written over it would cause. The COD converter's listing reads the
# sources and include files its executable names; without a listing it
# reads the executable alone.
INPUTS = {
    0: ["abs.asm"], 1: ["abs.asm"], 2: ["obj.asm", "obj.inc"],
    3: ["blink.lkr", "main.O", "blink.lib"],
    4: ["app.cof"],
    5: ["app.cof", "main.asm", "delay.asm"],
    6: ["inc.cof", "inc.asm", "inc.inc"],
    7: ["app.cof"],
    8: ["main.O", "delay.O"],
    9: ["../two.lib"],
    10: ["d.c", "d.h"], 11: ["w.c"], 12: ["w.c"], 13: ["w.c"],
    14: ["blink.lkr", "main.O", "big.O"],
    15: ["big.cof", "big.asm"],
    16: ["big.cof"],
    17: ["big.O", "main.O"],
}

# The ways an output cannot be written besides a file-size limit, with the
# system's reason each gives.
WAYS = [
    ("/dev/full", "No space left on device"),
    ("directory", "Is a directory"),
    ("write-protected file", "Permission denied"),
    ("missing directory", "No such file or directory"),
    ("immutable file", "Operation not permitted"),
    ("read-only directory", "Permission denied"),
]


def chattr(path, flag):
    return subprocess.run(["chattr", flag, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def immutable_files_work(work):
    """Whether chattr +i can be set here (the superuser on a file system that has the flag)."""
    probe = os.path.join(work, "probe")
    with open(probe, "w") as f:
        f.write("x")
    if not shutil.which("chattr") or not chattr(probe, "+i"):
        return False
    try:
        os.rename(probe, probe + ".moved")
        os.rename(probe + ".moved", probe)
        return False
    except OSError:
        return True
    finally:
        chattr(probe, "-i")
        os.unlink(probe)


def named_on_command_line(args, name):
    """The arguments with `name` put in a directory that does not exist, or None where it is derived."""
    out, found = [], False
    for a in args:
        if a == name:
            a, found = "missing/" + name, True
        elif a.endswith("=" + name):
            a, found = a[: -len(name)] + "missing/" + name, True
        out.append(a)
    return out if found else None


def run(program, args, cwd, tmpdir, limit=None, sigxfsz=signal.SIG_IGN, rlimits=()):
    """Status (-N for signal N, -999 for a hang past 120 s) and the output."""
    def child():
        signal.signal(signal.SIGXFSZ, sigxfsz)
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        for which, value in rlimits:
            resource.setrlimit(which, (value, value))
    env = dict(os.environ, TMPDIR=tmpdir, HOME=tmpdir, XDG_CONFIG_HOME=tmpdir, ASAN_OPTIONS="detect_leaks=0")
    try:
        p = subprocess.run([program] + args, cwd=cwd, env=env, preexec_fn=child, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=120)
    except subprocess.TimeoutExpired as e:
        return -999, (e.stdout or b"").decode(errors="replace") + "\n(still running after 120 s)"
    except OSError as e:  # the program could not even be started under the limit
        return -998, "(not started: %s)" % e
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
        f.write(text[:at] + "nop\n        INCLUDE \"obj.inc\"\n" + text[at:])
    with open(os.path.join(top, "obj.inc"), "w") as f:
        f.write("        nop\n")
    with open(os.path.join(top, "inc.asm"), "w") as f:
        f.write(text[:at] + "        INCLUDE \"inc.inc\"\n" + text[at:])
    with open(os.path.join(top, "inc.inc"), "w") as f:
        f.write("        nop\n        nop\n")
    big = "        LIST    P=ZNDE23X\n        GLOBAL  delay\n        UDATA_ACS\ncount   RES     1\nDELAY   CODE\ndelay:\n"
    big += "".join("l%d:  MOVLW   0x%02X\n        MOVWF   count, 0\n" % (i, i & 0xFF) for i in range(3000))
    with open(os.path.join(top, "big.asm"), "w") as f:
        f.write(big + "        RETURN  0\n        END\n")
    for program, args in [("harnexgui", ["inc.asm", "/o", "/q"]),
                          ("zorbind", ["/q", "blink.lkr", "inc.O", "blink.lib", "/l", ".", "/o", "inc.cof"]),
                          ("harnexgui", ["big.asm", "/o", "/q"]),
                          ("zorbind", ["/q", "blink.lkr", "main.O", "big.O", "/l", ".", "/o", "big.cof"])]:
        status, out = run(tool(program), args, top, tmpdir)
        if status != 0:
            sys.exit("could not make the inputs: %s %s\n%s" % (program, " ".join(args), out))
    with open(os.path.join(top, "d.h"), "w") as f:
        f.write("#define _CONFIG_DECL\n")
    with open(os.path.join(top, "d.c"), "w") as f:
        f.write("#include \"d.h\"\n" + "_CONFIG_DECL\n" * 100)
    with open(os.path.join(top, "w.c"), "w") as f:
        f.write("int w;\nvoid main(void) { w = 1; }\n" +
                "".join("#pragma unknown_%d\n" % i for i in range(100)))
    os.mkdir(os.path.join(top, "xd"))


def temporaries(top):
    found = []
    for base, _, files in os.walk(top):
        found += [os.path.join(base, f) for f in files if ".tmp" in f]
    return found


def content_in(cwd, n):
    """The bytes of file `n` of directory `cwd`, or None where it cannot be read."""
    try:
        with open(os.path.join(cwd, n), "rb") as f:
            return f.read()
    except OSError:
        return None


def stale_outputs(cwd, outputs):
    """The fault of a run that succeeded and left an output as it was."""
    stale = [o for o in outputs if content_in(cwd, o) == older(o)]
    return ["a run that succeeded left older files: %s" % stale] if stale else []


def check(what, status, out, outputs, reports, removed, cwd, tmpdir, top, failing, reason, kept_failing=None,
          told=False):
    """The faults of one run, as a list of texts. `kept_failing` is what the
    failing output must still be (its older bytes, or "dir"); with `told`,
    each error file of the run that is not the failing output must tell the
    failure (name and reason)."""
    faults = []
    at = lambda n: os.path.join(cwd, n)
    content = lambda n: content_in(cwd, n)
    plain = [o for o in outputs if o not in reports and o != failing]
    if status == 0 and failing is None:
        faults += stale_outputs(cwd, outputs)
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
        if kept_failing == "dir":
            if not os.path.isdir(at(failing)) or os.path.islink(at(failing)):
                faults.append("the directory %s is gone" % failing)
        elif kept_failing is not None and content(failing) != kept_failing:
            faults.append("the older %s was not kept" % failing)
        if told:
            for r in reports:
                if r != failing and os.path.isfile(at(r)):
                    text = content(r).decode(errors="replace")
                    if not any(failing in l and reason in l for l in text.splitlines()):
                        faults.append("the error file %s does not tell the failure" % r)
    left = temporaries(top) + [os.path.join(tmpdir, f) for f in os.listdir(tmpdir)]
    if left:
        faults.append("left behind: %s" % left)
    return ["%s: %s\n%s" % (what, f, out) for f in faults]


def check_limited(what, status, out, outputs, reports, removed, cwd, tmpdir, top, reasons):
    """The faults of one run under a limit on memory or descriptors: a
    success writes every output, a failure says why and keeps them all."""
    faults = []
    content = lambda n: content_in(cwd, n)
    if status == 0:
        faults += stale_outputs(cwd, outputs)
    else:
        if not 0 < status < 128:
            faults.append("status %d" % status)
        if not any(r.lower() in out.lower() for r in reasons):
            faults.append("no message with any of %s" % reasons)
        for o in outputs:
            if o in reports:
                continue
            if o in removed:
                if content(o) not in (None, older(o)):
                    faults.append("%s is left" % o)
            elif content(o) != older(o):
                faults.append("%s was replaced" % o)
    left = temporaries(top) + [os.path.join(tmpdir, f) for f in os.listdir(tmpdir)]
    if left:
        faults.append("left behind: %s" % left)
    return ["%s: %s\n%s" % (what, f, out) for f in faults]


def least(lo, hi, good):
    """The least value in [lo, hi] for which good() holds, taking it to hold
    from there on; hi + 1 when it does not hold even at hi."""
    if not good(hi):
        return hi + 1
    while lo < hi:
        mid = (lo + hi) // 2
        if good(mid):
            hi = mid
        else:
            lo = mid + 1
    return lo


def started(status, out):
    """Whether a run got past the loader into the program itself."""
    return status not in (-998, 127) and "error while loading shared libraries" not in out


def snapshot(top):
    """Every name below `top`: its kind, inode, and bytes or link text."""
    shot = {}
    for base, dirs, files in os.walk(top):
        for n in dirs + files:
            full = os.path.join(base, n)
            st = os.lstat(full)
            if os.path.islink(full):
                body = os.readlink(full)
            elif os.path.isfile(full):
                with open(full, "rb") as f:
                    body = f.read()
            else:
                body = None
            shot[os.path.relpath(full, top)] = (st.st_mode >> 12, st.st_ino, body)
    return shot


# The names by which an output can be one of the run's inputs: (what, how
# the output's place is made from the input's name f, or the name given in
# its place on the command line). "sub" is an empty directory and "up" a
# link to "." in the run's directory.
LINKS = [
    ("a link", lambda f: f),
    ("a link through ..", lambda f: "sub/../" + f),
    ("a link through a linked directory", lambda f: "up/" + f),
]
NAMES = [
    ("its own name", lambda f: f),
    ("its name through dir/..", lambda f: "sub/../" + f),
    ("its name through a linked directory", lambda f: "up/" + f),
]


def inputs_round(tool, program, args, outputs, reports, inputs, cwd, tmpdir, top):
    """Each output made each input by every name: refused before anything is
    written. Gives (runs, faults)."""
    runs, faults = 0, []
    at = lambda n: os.path.join(cwd, n)
    for sub, up in (("sub", None), ("up", ".")):
        if not os.path.lexists(at(sub)):
            os.symlink(up, at(sub)) if up else os.mkdir(at(sub))
    for o in outputs:
        if o in reports:
            continue  # error files: below
        for f in inputs:
            forms = [(w, None, make(f)) for w, make in LINKS] + [("a hard link", None, None)]
            # The librarian takes the first name ending in ".lib" for the library.
            by_extension = program == "zorarc" and os.path.splitext(f)[1] != os.path.splitext(o)[1]
            if named_on_command_line(args, o) is not None and not by_extension:
                forms += [(w, make(f), None) for w, make in NAMES]
            for way, given, target in forms:
                for other in outputs:
                    if os.path.lexists(at(other)) and not os.path.isdir(at(other)):
                        os.unlink(at(other))
                run_args = args
                if given is not None:
                    run_args = [a[: -len(o)] + given if (a == o or a.endswith("=" + o)) else a for a in args]
                elif target is not None:
                    os.symlink(target, at(o))
                else:
                    os.link(at(f), at(o))
                before = snapshot(top)
                status, out = run(tool, run_args, cwd, tmpdir)
                runs += 1
                after = snapshot(top)
                what = "%s %s, %s as %s of %s" % (program, " ".join(run_args), o, way, f)
                for r in reports:
                    key = os.path.relpath(at(r), top)
                    if key not in before:
                        after.pop(key, None)
                if status != 1:
                    faults.append("%s: status %d\n%s" % (what, status, out))
                named = os.path.basename(given if given is not None else o)
                if named not in out and os.path.basename(f) not in out:
                    faults.append("%s: the message names neither %s nor %s\n%s" % (what, named, f, out))
                if after != before:
                    changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
                    faults.append("%s: files changed: %s\n%s" % (what, changed, out))
                if temporaries(top):
                    faults.append("%s: left behind %s" % (what, temporaries(top)))
                if given is None:
                    os.unlink(at(o))
    for o in outputs:
        if os.path.lexists(at(o)) and not os.path.isdir(at(o)):
            os.unlink(at(o))
    return runs, faults


def reads_round(tool, program, args, outputs, reports, removed, inputs, cwd, tmpdir, top, reset):
    """Each input the run reads gone, a directory or a loop of links. Gives
    (runs, faults)."""
    runs, faults = 0, []
    at = lambda n: os.path.join(cwd, n)
    listed = program == "tessary" and "/d" not in args
    if listed:
        args = ["/v"] + args  # the warning of a source left out
    for f in inputs:
        aside = at(f) + ".aside"
        for way in ("gone", "a directory", "a loop of links"):
            reset()
            os.rename(at(f), aside)
            if way == "a directory":
                os.mkdir(at(f))
            elif way == "a loop of links":
                os.symlink(os.path.basename(f), at(f))
            status, out = run(tool, args, cwd, tmpdir)
            runs += 1
            what = "%s %s, %s %s" % (program, " ".join(args), f, way)
            # A source of the listing that is not there to read is left out.
            left_out = listed and not f.endswith(".cof") and way != "a loop of links"
            if left_out:
                said = [l for l in out.splitlines() if l.startswith("Warning - Could not open source file '")]
                if status != 0 or not any(l.endswith("/" + f + "'.") or l.endswith("'" + f + "'.") for l in said):
                    faults.append("%s: not left out with a warning (status %d)\n%s" % (what, status, out))
            else:
                if status == 0:
                    faults.append("%s: status 0\n%s" % (what, out))
                faults += check_limited(what, status or 1, out, outputs, reports, removed, cwd, tmpdir, top,
                                        [os.path.basename(f)])
            if os.path.isdir(at(f)) and not os.path.islink(at(f)):
                shutil.rmtree(at(f))
            elif os.path.lexists(at(f)):
                os.unlink(at(f))
            os.rename(aside, at(f))
            if temporaries(top):
                faults.append("%s: left behind %s" % (what, temporaries(top)))
    return runs, faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--runs", type=int, default=40, help="limits drawn for each program's run")
    parser.add_argument("--rounds", default="opens,writes", help="the rounds to run, separated by commas")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--only", default="", help="programs to run, by name, comma-separated")
    parser.add_argument("--parts", default="fsize,ways,limits,inputs,reads")
    options = parser.parse_args()
    parts = set(options.parts.split(","))
    only = set(filter(None, options.only.split(",")))
    bindir = os.path.abspath(options.bin)
    rng = random.Random(options.seed)

    work = tempfile.mkdtemp(prefix="write-failure-")
    top = os.path.join(work, "top")
    tmpdir = os.path.join(work, "tmp")
    os.mkdir(top)
    os.mkdir(tmpdir)
    make_inputs(top, bindir, tmpdir)

    faults = []
    open_counts = {"read failures": 0, "descriptor limits": 0}
    rounds = options.rounds.split(",")
    if "opens" in rounds:
        read_failure_round(bindir, top, tmpdir, faults, open_counts)
    runs = failed_runs = 0
    counts = {}  # part -> [runs, faults]

    def count(part, n, found):
        c = counts.setdefault(part, [0, 0])
        c[0] += n
        c[1] += len(found)
        faults.extend(found)
    immutable = immutable_files_work(work)
    superuser = os.geteuid() == 0
    skipped = set()
    for index, (program, args, outputs, reports, removed, sub) in enumerate(RUNS if "writes" in rounds else []):
        if only and program not in only:
            continue
        cwd = os.path.join(top, sub)
        tool = os.path.join(bindir, program)
        at = lambda n: os.path.join(cwd, n)

        def clear(name):
            if os.path.islink(name) or os.path.isfile(name):
                if immutable and not os.path.islink(name):
                    chattr(name, "-i")
                os.unlink(name)
            elif os.path.isdir(name):
                os.chmod(name, 0o755)
                shutil.rmtree(name)

        def reset(failing=None, way=None):
            for o in outputs:
                clear(at(o))
                if o == failing and way == "/dev/full":
                    os.symlink("/dev/full", at(o))
                elif o == failing and way == "directory":
                    os.mkdir(at(o))
                    with open(os.path.join(at(o), "inside"), "w") as f:
                        f.write("a file in the way\n")
                else:
                    with open(at(o), "wb") as f:
                        f.write(older(o))
                    if o == failing and way == "write-protected file":
                        os.chmod(at(o), 0o444)
                    elif o == failing and way == "immutable file":
                        chattr(at(o), "+i")

        reset()
        status, out = run(tool, args, cwd, tmpdir)
        if status != 0:
            sys.exit("%s %s fails without a limit:\n%s" % (program, " ".join(args), out))
        largest = max(os.path.getsize(at(o)) for o in outputs)
        what = program + " " + " ".join(args)
        if "limits" in parts:
            for which, name, low, high, reasons, draws in (
                    (resource.RLIMIT_AS, "address space", 1 << 20, 4 << 30,
                     ["out of memory", "Cannot allocate memory"], options.runs),
                    (resource.RLIMIT_NOFILE, "descriptors", 3, 256, ["Too many open files"], None)):
                def under(value):
                    reset()
                    return run(tool, args, cwd, tmpdir, rlimits=[(which, value)])
                floor = least(low, high, lambda v: started(*under(v)))
                whole = least(floor, high, lambda v: under(v)[0] == 0)
                if whole > high:
                    count("limits", 0, ["%s: fails under every limit on %s" % (what, name)])
                    continue
                if draws is None:
                    values = range(floor, whole + 3)
                else:
                    values = sorted(rng.randrange(floor, whole + whole // 8 + 1) for _ in range(draws))
                found, n = [], 0
                for value in values:
                    reset()
                    status, out = run(tool, args, cwd, tmpdir, rlimits=[(which, value)])
                    n += 1
                    failed_runs += status != 0
                    found += check_limited("%s, %s %d" % (what, name, value), status, out, outputs, reports,
                                           removed, cwd, tmpdir, top, reasons)
                print("%s: %s from %d, whole from %d: %d runs, %d faults" % (what, name, floor, whole, n, len(found)))
                count("limits", n, found)
        if "inputs" in parts and index in INPUTS:
            for o in outputs:
                clear(at(o))
            n, found = inputs_round(tool, program, args, outputs, reports, INPUTS[index], cwd, tmpdir, top)
            count("inputs", n, found)
        if "reads" in parts and index in INPUTS:
            n, found = reads_round(tool, program, args, outputs, reports, removed, INPUTS[index], cwd, tmpdir, top,
                                   reset)
            count("reads", n, found)
        for sigxfsz, how in ((signal.SIG_IGN, "SIGXFSZ ignored"), (signal.SIG_DFL, "SIGXFSZ at its default")):
            if "fsize" not in parts:
                break
            for _ in range(options.runs):
                limit = rng.randrange(0, largest + largest // 4 + 64)
                reset()
                status, out = run(tool, args, cwd, tmpdir, limit, sigxfsz)
                runs += 1
                failed_runs += status != 0
                faults += check("%s, limit %d, %s" % (what, limit, how), status, out, outputs, reports, removed, cwd,
                                tmpdir, top, None, "File too large")
        for failing in outputs:
            if "ways" not in parts:
                break
            for way, reason in WAYS:
                run_args = args
                if way == "missing directory":
                    run_args = named_on_command_line(args, failing)
                    if run_args is None:
                        skipped.add((way, "derived names"))
                        continue
                if way == "immutable file" and not immutable:
                    skipped.add((way, "chattr +i cannot be set here"))
                    continue
                if way == "read-only directory":
                    # The superuser writes into any directory.
                    skipped.add((way, "run as the superuser" if superuser else "not made"))
                    continue
                reset(failing, way)
                status, out = run(tool, run_args, cwd, tmpdir)
                runs += 1
                failed_runs += status != 0
                # An empty output meets no full disk.
                if status == 0 and failing in reports and way == "/dev/full":
                    continue
                kept = {"directory": "dir", "write-protected file": older(failing),
                        "immutable file": older(failing)}.get(way)
                told = way in ("directory", "write-protected file", "missing directory")
                faults += check("%s, %s as %s" % (program + " " + " ".join(run_args), way, failing), status, out,
                                outputs, reports, removed, cwd, tmpdir, top, failing, reason, kept, told)
        for o in outputs:
            clear(at(o))

    for f in faults:
        print(f)
    for way, why in sorted(skipped):
        print("not tried: %s (%s)" % (way, why))
    print("%d runs with an input that cannot be opened, %d runs under a limit on descriptors" % (
        open_counts["read failures"], open_counts["descriptor limits"]))
    for part, (n, found) in sorted(counts.items()):
        print("%s: %d runs, %d faults" % (part, n, found))
    runs += sum(n for n, _ in counts.values())
    print("seed %d: %d runs, %d of them failed, %d faults" % (options.seed, runs, failed_runs, len(faults)))
    if options.keep:
        print("kept", work)
    else:
        shutil.rmtree(work)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
