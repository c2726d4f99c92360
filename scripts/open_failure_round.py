"""The round of scripts/write_failure_sweep.py in which inputs cannot be
opened: every source, include file and other input of every program
missing, a directory or unreadable, and every run under each limit on open
files below the one it needs."""

import os
import re
import resource
import shutil
import subprocess


def older(name):
    return ("older " + name + "\n").encode()


def run(program, args, cwd, tmpdir, user=None, files=None):
    """A run as `user` (a user id) and with at most `files` descriptors: its status and output."""
    def child():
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


def temporaries(top):
    found = []
    for base, _, names in os.walk(top):
        found += [os.path.join(base, f) for f in names if ".tmp" in f]
    return found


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

