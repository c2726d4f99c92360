#!/usr/bin/env python3
"""Every program of the tool chain with outputs that cannot be written, by hand.

    write_failure_sweep.py [--bin DIR] [--seed N] [--runs N] [--rounds reads,writes] [--keep]

Reads: each source, include file and input of every program missing, a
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

DIR is the directory of the built programs (default: build/bin beside this
script's directory). Prints the counts of runs and of failures found; the
status is 1 when any was found. --keep leaves the working directory.
"""

import argparse
import os
import random
import re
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
    ("zorarc", ["/c", "new.lib", "main.O", "delay.O"], ["new.lib"], [], [], ""),
    ("zorarc", ["/x", "../two.lib"], ["main.O", "delay.O"], [], [], "xd"),
    ("zorpre", ["-o", "d.i", "-e", "d.err", "d.c"], ["d.i", "d.err"], ["d.err"], [], ""),
    ("zorvan-extended", ["-p", "ZNDE23X", "-fo", "w.o", "-fe", "w.err", "w.c"], ["w.o", "w.err"], ["w.err"],
     ["w.o"], ""),
    ("zorvan-traditional", ["-fo", "w.o", "-fe", "w.err", "w.c"], ["w.o", "w.err"], ["w.err"], ["w.o"], ""),
    ("zorvan", ["-fo", "w.o", "-fe", "w.err", "w.c"], ["w.o", "w.err"], ["w.err"], ["w.o"], ""),
]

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


def run(program, args, cwd, tmpdir, limit=None, sigxfsz=signal.SIG_IGN, user=None, files=None):
    def child():
        signal.signal(signal.SIGXFSZ, sigxfsz)
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        if files is not None:
            resource.setrlimit(resource.RLIMIT_NOFILE, (files, files))
        if user is not None:
            os.setgroups([])
            os.setgid(user)
            os.setuid(user)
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


def check(what, status, out, outputs, reports, removed, cwd, tmpdir, top, failing, reason, kept_failing=None,
          told=False):
    """The faults of one run, as a list of texts. `kept_failing` is what the
    failing output must still be (its older bytes, or "dir"); with `told`,
    each error file of the run that is not the failing output must tell the
    failure (name and reason)."""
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


# Runs that open sources, include files and other inputs: program,
# arguments, the inputs it opens (each with whether it is an include file,
# which the Parts report as not found when it is no file), its outputs,
# and those of them that a run with errors writes as well (reports, the
# assembler's COD file, the preprocessed text).
READ_RUNS = [
    ("harnexgui", ["rf.asm", "/q", "/e=rf.ERR", "/l-"], [("rf.asm", False), ("rf.inc", True)],
     ["rf.ERR", "rf.COD", "rf.HEX"], ["rf.ERR", "rf.COD"]),
    ("zorpre", ["-o", "rf.i", "-e", "rf.err", "rf.c"], [("rf.c", False), ("rf.h", True)], ["rf.i", "rf.err"],
     ["rf.i", "rf.err"]),
    ("zorvan-extended", ["-p", "ZNDE23X", "-fo", "rf.o", "-fe", "rf.err", "rf.c"], [("rf.c", False), ("rf.h", True)],
     ["rf.o", "rf.err"], ["rf.err"]),
    ("zorvan-traditional", ["-fo", "rf.o", "-fe", "rf.err", "rf.c"], [("rf.c", False), ("rf.h", True)],
     ["rf.o", "rf.err"], ["rf.err"]),
    ("zorvan", ["-fo", "rf.o", "-fe", "rf.err", "rf.c"], [("rf.c", False), ("rf.h", True)], ["rf.o", "rf.err"],
     ["rf.err"]),
    ("zorbind", ["blink.lkr", "main.O", "blink.lib", "/l", ".", "/o", "out.cof", "/m", "out.map"],
     [("main.O", False), ("blink.lib", False), ("blink.lkr", False)], ["out.cof", "out.map"], ["out.map"]),
    ("plimbo", ["app.cof"], [("app.cof", False)], ["app.hex"], []),
    ("tessary", ["app.cof"], [("app.cof", False)], ["app.cod", "app.lst"], []),
    ("zorarc", ["/t", "blink.lib"], [("blink.lib", False)], [], []),
]

NOBODY = 65534


def read_failure_round(bindir, top, tmpdir, faults, counts):
    """Every input of every run that cannot be opened: missing, a directory,
    not readable, and every run out of descriptors at each limit below the
    one it needs. The run must fail with a status from 1 to 127 and a
    message naming the file and the system's reason (a missing include
    file keeps its own words), keep every older output and leave no
    temporary file; out of descriptors, it ends without a cascade of
    follow-on errors."""
    rd = os.path.join(top, "rd")
    os.mkdir(rd)
    superuser = os.geteuid() == 0
    for name in ("main.O", "blink.lib", "blink.lkr", "app.cof", "main.asm", "delay.asm"):
        shutil.copy(os.path.join(top, name), rd)
    sources = {
        "rf.asm": "        processor MRVF03\n        include \"rf.inc\"\n        org 0\n        movlw inc_value\n"
                  "        end\n",
        "rf.inc": "inc_value equ 5\n",
        "rf.c": "#include \"rf.h\"\nunsigned char a;\nvoid main(void) { a = HVALUE; }\n",
        "rf.h": "#define HVALUE 5\n",
    }
    for name, text in sources.items():
        with open(os.path.join(rd, name), "w") as f:
            f.write(text)
    # Unreadable files stop no superuser: such runs are made as nobody,
    # who must reach the directory and the temporary one.
    if superuser:
        for d in (os.path.dirname(top), top):
            os.chmod(d, 0o755)
        for d in (rd, tmpdir):
            os.chmod(d, 0o777)
        for f in os.listdir(rd):
            os.chmod(os.path.join(rd, f), 0o666)
    for program, args, inputs, outputs, reports in READ_RUNS:
        tool = os.path.join(bindir, program)
        at = lambda n: os.path.join(rd, n)

        def reset():
            for o in outputs:
                if os.path.lexists(at(o)):
                    os.unlink(at(o))
                with open(at(o), "wb") as f:
                    f.write(older(o))
                os.chmod(at(o), 0o666)

        def judge(what, status, out, names, reasons, bounded):
            if not 0 < status < 128:
                faults.append("%s: status %d\n%s" % (what, status, out))
            # The error file of the run tells the failure as well.
            for r in reports:
                if r.lower().endswith(".err") and os.path.isfile(at(r)):
                    with open(at(r), "rb") as f:
                        out += "\n" + f.read().decode(errors="replace")
            lines = [l for l in out.splitlines() if any(r in l for r in reasons)]
            if not any(any(n in l for n in names) for l in lines):
                faults.append("%s: no message names %s with %s:\n%s" % (what, names, reasons, out))
            if bounded:
                errors = [l for l in out.splitlines() if re.search(r"\berror\b", l, re.I) and
                          not re.match(r"\s*Errors? *:", l)]
                if len(errors) > 3:
                    faults.append("%s: %d error lines, a cascade:\n%s" % (what, len(errors), out[-1500:]))
            for o in outputs:
                if o in reports:
                    continue
                with open(at(o), "rb") as f:
                    if f.read() != older(o):
                        faults.append("%s: %s was replaced by a failed run" % (what, o))
            left = temporaries(top) + [os.path.join(tmpdir, f) for f in os.listdir(tmpdir)]
            if left:
                faults.append("%s: left behind %s" % (what, left))
                for f in left:
                    shutil.rmtree(f) if os.path.isdir(f) else os.unlink(f)

        reset()
        status, out = run(tool, args, rd, tmpdir)
        if status != 0:
            faults.append("%s %s fails on its inputs:\n%s" % (program, " ".join(args), out))
            continue
        for name, include in inputs:
            kept = at(name + ".kept")
            os.rename(at(name), kept)
            # A missing file may be told in its program's own words, and so
            # may an include file that is a directory: the search passes it.
            not_found = ["not found", "unable to locate", "could not find", "Could not find"]
            for way in ("missing", "directory", "not readable"):
                reset()
                if way == "directory":
                    os.mkdir(at(name))
                elif way == "not readable":
                    shutil.copy(kept, at(name))
                    os.chmod(at(name), 0)
                user = NOBODY if superuser and way == "not readable" else None
                status, out = run(tool, args, rd, tmpdir, user=user)
                counts["read failures"] += 1
                reason = {"missing": "No such file or directory", "directory": "Is a directory",
                          "not readable": "Permission denied"}[way]
                judge("%s %s, %s %s" % (program, " ".join(args), name, way), status, out, [name],
                      [reason] + (not_found if way == "missing" or include and way == "directory" else []), False)
                if way == "directory":
                    os.rmdir(at(name))
                elif os.path.exists(at(name)):
                    os.unlink(at(name))
            os.rename(kept, at(name))
        # Out of descriptors: every limit below the one the run needs.
        for limit in range(3, 64):
            reset()
            status, out = run(tool, args, rd, tmpdir, files=limit)
            counts["descriptor limits"] += 1
            if status == 0:
                break
            if "error while loading shared libraries" in out:
                continue  # too few for the system to load the program
            judge("%s %s, %d descriptors" % (program, " ".join(args), limit), status, out,
                  [n for n, _ in inputs] + outputs + [tmpdir], ["Too many open files"], True)
        else:
            faults.append("%s %s: fails with 63 descriptors" % (program, " ".join(args)))
    if superuser:
        os.chmod(tmpdir, 0o700)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--runs", type=int, default=40, help="limits drawn for each program's run")
    parser.add_argument("--rounds", default="reads,writes", help="the rounds to run, separated by commas")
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
    counts = {"read failures": 0, "descriptor limits": 0}
    rounds = options.rounds.split(",")
    if "reads" in rounds:
        read_failure_round(bindir, top, tmpdir, faults, counts)
    runs = failed_runs = 0
    immutable = immutable_files_work(work)
    superuser = os.geteuid() == 0
    skipped = set()
    for program, args, outputs, reports, removed, sub in RUNS if "writes" in rounds else []:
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
        for sigxfsz, how in ((signal.SIG_IGN, "SIGXFSZ ignored"), (signal.SIG_DFL, "SIGXFSZ at its default")):
            for _ in range(options.runs):
                limit = rng.randrange(0, largest + largest // 4 + 64)
                reset()
                status, out = run(tool, args, cwd, tmpdir, limit, sigxfsz)
                runs += 1
                failed_runs += status != 0
                faults += check("%s, limit %d, %s" % (what, limit, how), status, out, outputs, reports, removed, cwd,
                                tmpdir, top, None, "File too large")
        for failing in outputs:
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
        counts["read failures"], counts["descriptor limits"]))
    print("seed %d: %d runs, %d of them failed to write, %d faults" % (options.seed, runs, failed_runs, len(faults)))
    if options.keep:
        print("kept", work)
    else:
        shutil.rmtree(work)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
