#!/usr/bin/env python3
"""Every program stopped by a signal part-way, every output under odd names,
inputs replaced mid-run and librarian runs at once.

    stop_sweep.py [--bin DIR] [--seed N] [--stops N] [--size F] [--only NAME,...]
                  [--replaces N] [--libraries N] [--rounds stop,names,replace,library] [--keep]

Stops: each program's run (on inputs the tool chain makes itself, large
enough that a run lasts a while) is first timed without a stop; then each of
SIGINT, SIGTERM, SIGHUP and SIGQUIT is sent at drawn fractions (0 to 1.1)
of that time, with every output beforehand absent, an older file, or a
symbolic link to an older file elsewhere, drawn per output. After each stop:
nothing of the run is left (no NAME.tmpXXXXXX, no NAME.oldXXXXXX, nothing in
TMPDIR, no process of the run), every output is either all older (as it
was before) or all new (as a run without a stop writes it), never a mix,
a link stays a link, the inputs are unchanged, and the same run without a
stop then succeeds. The compiler shell gets the signal alone: the compiler
program it started must stop with it.

Names: each output named on the command line (and the assembler's outputs
named after its source) with names of 1 to 255 bytes and paths of up to
4,095 bytes (the system's NAME_MAX and PATH_MAX less one) must be written
and leave nothing else; one byte longer must fail with a message and status.
Links: each output as a dangling link (the file is made where it leads, the
link stays), a link in a loop and a link to a directory (refused with a
message and status, links kept, nothing made) and a link to a file on
another file system (/dev/shm, when it is one: written there, link kept).

Replaced: each input of each reading program (sources and include files,
objects, executables, the sources a listing shows) gets a second version
at a drawn instant of the run, half of them in its last quarter: a new
file renamed onto its name, or the file cut in place. A run with status 0
must give the outputs of the older or of the final version (time stamps
aside); a failed run must say that the input changed, naming it, or fail
as a run on the final version does, and keep its older outputs.

Library: 2 or 8 zorarc runs at once on one library (/r, /d, /c, /x, /t of
members in two versions): some order of the runs, one at a time, must give
every status, every extracted member and listing, and the library left.

DIR is the directory of the built programs (default: build/bin beside this
script's directory). Prints the counts of runs and of faults; the status is
1 when any fault was found.
"""

import argparse
import hashlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]


def older(name):
    return ("older " + os.path.basename(name) + "\n").encode()


def env_for(tmpdir):
    return dict(os.environ, TMPDIR=tmpdir, HOME=tmpdir, XDG_CONFIG_HOME=tmpdir,
                ASAN_OPTIONS="detect_leaks=0:handle_abort=0", UBSAN_OPTIONS="print_stacktrace=0")


def run(program, args, cwd, tmpdir, timeout=600):
    p = subprocess.run([program] + args, cwd=cwd, env=env_for(tmpdir), stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=timeout)
    return p.returncode, p.stdout.decode(errors="replace")


def timed_run(program, args, cwd, tmpdir):
    """A run without an event: its status, its output and how long it took, in seconds."""
    began = time.monotonic()
    status, out = run(program, args, cwd, tmpdir)
    return status, out, time.monotonic() - began


def parallel(jobs, work):
    """Runs the (program, args, cwd) jobs `work` at most `jobs` at a time; the failures."""
    failures, running = [], []
    for item in work:
        while len(running) >= jobs:
            p, what = running.pop(0)
            if p.wait() != 0:
                failures.append(what)
        running.append((item[3](item), item))
    for p, what in running:
        if p.wait() != 0:
            failures.append(what)
    return failures


def make_inputs(top, bindir, tmpdir, size):
    """The inputs of every run, in `top`; `size` scales the long ones."""
    tool = lambda n: os.path.join(bindir, n)
    for name in ("main.asm", "delay.asm", "blink.lkr"):
        shutil.copy(os.path.join(ROOT, "examples", name), top)
    members = max(20, int(300 * size))
    lib = os.path.join(top, "mem")
    os.mkdir(lib)
    for k in range(members):
        with open(os.path.join(lib, "m%d.asm" % k), "w") as f:
            f.write("        list p=ZNDE23X\n        global f%d\nc%d code\nf%d movlw 0\n        movlw 1\n"
                    "        return 0\nd%d udata\nv%d res 1\n        end\n" % (k, k, k, k, k))
    env = env_for(tmpdir)
    start = lambda item: subprocess.Popen([tool("harnexgui"), item[1], "/o", "/q"], cwd=item[2], env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    failed = parallel(3, [("harnexgui", "m%d.asm" % k, lib, start) for k in range(members)])
    if failed:
        sys.exit("could not assemble the members: %s" % failed[:3])
    objects = ["mem/m%d.O" % k for k in range(members)]
    for program, args in [("harnexgui", ["main.asm", "/o", "/q"]), ("harnexgui", ["delay.asm", "/o", "/q"]),
                          ("zorarc", ["/q", "/c", "blink.lib", "delay.O"]),
                          ("zorarc", ["/q", "/c", "big.lib"] + objects),
                          ("zorbind", ["blink.lkr", "main.O", "blink.lib", "/l", ".", "/o", "app.cof"])]:
        status, out = run(tool(program), args, top, tmpdir)
        if status != 0:
            sys.exit("could not make the inputs: %s %s\n%s" % (program, " ".join(args), out))
    lines = max(2000, int(60000 * size))
    with open(os.path.join(top, "abs.asm"), "w") as f:
        f.write("        processor MRVF03\n        org 0\n")
        for i in range(lines):
            f.write("s%d equ %d\n" % (i, i & 0xFF))
        for i in range(40):
            f.write("v%d movlw %d\n        movwf 0xA0\n" % (i, i))
        f.write("        end\n")
    statements = max(200, int(4000 * size))
    with open(os.path.join(top, "w.c"), "w") as f:
        f.write("unsigned char a, b, c;\nvoid main(void) {\n")
        for i in range(statements):
            f.write("  a = b + %d; c ^= a;\n" % (i & 0xFF))
        f.write("}\n")
        # Warnings, so that the error file is written.
        f.write("".join("#pragma unknown_%d\n" % i for i in range(3)))
    with open(os.path.join(top, "d.c"), "w") as f:
        # A warning, so that the error file is written.
        f.write("#define _CONFIG_DECL\n_CONFIG_DECL\n#define TWICE(x) x x\n")
        for i in range(max(2000, int(60000 * size))):
            f.write("int TWICE(v%d;) /* %d */\n" % (i, i))
    os.mkdir(os.path.join(top, "xd"))


# Each run: program, arguments, outputs (below its working directory), the
# outputs named on the command line, and its working directory below the top.
RUNS = [
    ("harnexgui", ["abs.asm", "/q", "/e=abs.ERR", "/l=abs.LST", "/x=abs.XRF"],
     ["abs.ERR", "abs.LST", "abs.XRF", "abs.COD", "abs.HEX"], ["abs.ERR", "abs.LST", "abs.XRF"], ""),
    ("harnexgui", ["main.asm", "/q", "/o=obj.O", "/e=obj.ERR", "/l=obj.LST"], ["obj.O", "obj.ERR", "obj.LST"],
     ["obj.O", "obj.ERR", "obj.LST"], ""),
    ("zorbind", ["blink.lkr", "main.O", "blink.lib", "/l", ".", "/o", "out.cof", "/m", "out.map"],
     ["out.cof", "out.map"], ["out.cof", "out.map"], ""),
    ("plimbo", ["/q", "app.cof"], ["app.hex"], [], ""),
    ("tessary", ["app.cof"], ["app.cod", "app.lst"], [], ""),
    ("zorarc", ["/c", "new.lib"] + ["../mem/m%d.O" % k for k in range(20)], ["new.lib"], ["new.lib"], "xd"),
    ("zorarc", ["/q", "/x", "../big.lib"], None, [], "xd"),
    ("zorpre", ["-o", "d.i", "-e", "d.err", "d.c"], ["d.i", "d.err"], ["d.i", "d.err"], ""),
    ("zorvan-extended", ["-p", "ZNDE23X", "-fo=w.o", "-fe=w.err", "w.c"], ["w.o", "w.err"], ["w.o", "w.err"], ""),
    ("zorvan", ["-p", "ZNDE23X", "-fo=w.o", "-fe=w.err", "w.c"], ["w.o", "w.err"], ["w.o", "w.err"], ""),
]


def leftovers(dirs, tmpdir):
    found = []
    for top in dirs:
        for base, _, files in os.walk(top):
            found += [os.path.join(base, f) for f in files if ".tmp" in f or ".old" in f]
    return found + [os.path.join(tmpdir, f) for f in os.listdir(tmpdir)]


def state(path):
    """What an output is: ('absent',), ('file', bytes) or ('link', where, bytes or None)."""
    if os.path.islink(path):
        where = os.readlink(path)
        try:
            with open(path, "rb") as f:
                return ("link", where, f.read())
        except OSError:
            return ("link", where, None)
    if os.path.isfile(path):
        with open(path, "rb") as f:
            return ("file", f.read())
    return ("absent",) if not os.path.exists(path) else ("other",)


def digest_tree(top, skip):
    h = {}
    for base, _, files in os.walk(top):
        for f in files:
            p = os.path.join(base, f)
            if p in skip or os.path.islink(p):
                continue
            with open(p, "rb") as fh:
                h[p] = hashlib.sha1(fh.read()).hexdigest()
    return h


def is_file(name):
    """os.path.isfile for a name longer than the system takes whole: read a directory at a time."""
    head, base = os.path.split(name)
    try:
        fd = os.open(head or ".", os.O_RDONLY | os.O_DIRECTORY)
    except OSError:
        return False
    try:
        import stat
        return stat.S_ISREG(os.stat(base, dir_fd=fd, follow_symlinks=False).st_mode)
    except OSError:
        return False
    finally:
        os.close(fd)


def group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def stop_round(options, rng, bindir, top, held, tmpdir, faults, counts):
    for program, args, outputs, _, sub in RUNS:
        if options.only and program not in options.only:
            continue
        cwd = os.path.join(top, sub)
        tool = os.path.join(bindir, program)
        if outputs is None:  # every member of the library
            outputs = sorted(f for f in os.listdir(os.path.join(top, "mem")) if f.endswith(".O"))
        at = lambda n: os.path.join(cwd, n)
        what = program + " " + " ".join(a for a in args if len(a) < 40)

        def clear():
            for o in outputs:
                if os.path.lexists(at(o)):
                    os.unlink(at(o))
            for f in os.listdir(held):
                os.unlink(os.path.join(held, f))

        # The new outputs and the time of a run without a stop.
        clear()
        status, out, length = timed_run(tool, args, cwd, tmpdir)
        if status != 0:
            faults.append("%s fails without a stop (status %d):\n%s" % (what, status, out[-2000:]))
            continue
        new = {o: state(at(o)) for o in outputs}
        for o in outputs:
            if os.path.lexists(at(o)):
                os.unlink(at(o))
        counts["timed"] += 1
        inputs_before = digest_tree(top, set(at(o) for o in outputs))
        for _ in range(options.stops):
            sig = rng.choice(SIGNALS)
            fraction = rng.uniform(0.0, 1.1)
            clear()
            prior = {}
            for o in outputs:
                kind = rng.choice(["absent", "older", "link"])
                if kind == "older":
                    with open(at(o), "wb") as f:
                        f.write(older(o))
                elif kind == "link":
                    target = os.path.join(held, os.path.basename(o))
                    with open(target, "wb") as f:
                        f.write(older(o))
                    os.symlink(target, at(o))
                prior[o] = state(at(o))
            p = subprocess.Popen([tool] + args, cwd=cwd, env=env_for(tmpdir), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, start_new_session=True)
            time.sleep(fraction * length)
            try:
                p.send_signal(sig)
            except ProcessLookupError:
                pass
            try:
                code = p.wait(timeout=max(60, 20 * length))
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
                faults.append("%s: still running after %s" % (what, sig.name))
                continue
            # Nothing of the run may run on (the compiler program under the shell).
            deadline = time.monotonic() + 30
            while group_alive(p.pid) and time.monotonic() < deadline:
                time.sleep(0.02)
            if group_alive(p.pid):
                os.killpg(p.pid, signal.SIGKILL)
                faults.append("%s: a process of the run outlived it after %s" % (what, sig.name))
            counts["stops"] += 1
            stopped = code == -sig
            counts["stopped" if stopped else "finished"] += 1
            where = "%s, %s at %.2f of %.2f s" % (what, sig.name, fraction, length)
            if not stopped and code != 0:
                faults.append("%s: ended with status %d" % (where, code))
            left = leftovers([top, held], tmpdir)
            if left:
                faults.append("%s: left behind %s" % (where, left[:5]))
                for f in left:
                    if os.path.isdir(f):
                        shutil.rmtree(f)
                    else:
                        os.unlink(f)
            kinds = set()
            for o in outputs:
                now = state(at(o))
                is_old = now == prior[o]
                new_bytes = new[o][1] if new[o][0] == "file" else None
                # The new bytes, but for the dates and times a run writes
                # (listings, map files, object headers): of the same length.
                same = lambda data: data is not None and new_bytes is not None and data != older(o) and \
                    len(data) == len(new_bytes)
                if prior[o][0] == "link":
                    # A link stays a link and leads to the older or the new bytes.
                    is_new = (now[0] == "link" and now[1] == prior[o][1] and same(now[2])
                              if new_bytes is not None else now == ("link", prior[o][1], None))
                else:
                    is_new = now[0] == "file" and same(now[1]) if new_bytes is not None else now[0] == "absent"
                if not is_old and not is_new:
                    faults.append("%s: %s is neither older nor new: %s (it was %s; status %d)" %
                                  (where, o, str(now)[:80], str(prior[o])[:60], code))
                elif is_old != is_new:
                    kinds.add("old" if is_old else "new")
            if len(kinds) > 1:
                counts["mixed"] += 1
                faults.append("%s: older and new outputs mixed (%s; status %d)" % (
                    where, ", ".join("%s %s, was %s" % (o, str(state(at(o)))[:30], str(prior[o])[:30]) for o in outputs),
                    code))
            if stopped is False and code == 0 and "old" in kinds:
                faults.append("%s: a finished run left older outputs" % where)
            if digest_tree(top, set(at(o) for o in outputs)) != inputs_before:
                faults.append("%s: an input changed" % where)
            status, out = run(tool, args, cwd, tmpdir)
            if status != 0:
                faults.append("%s: the next run fails (status %d):\n%s" % (where, status, out[-1000:]))
        clear()


def names_round(options, bindir, top, tmpdir, faults, counts):
    """Every output named on the command line at the longest name and path, and as a link of each kind."""
    shm = "/dev/shm" if os.path.isdir("/dev/shm") and os.stat("/dev/shm").st_dev != os.stat(top).st_dev else None
    for program, args, outputs, named, sub in RUNS:
        if options.only and program not in options.only:
            continue
        cwd = os.path.join(top, sub)
        tool = os.path.join(bindir, program)
        for o in named:
            stem, ext = os.path.splitext(o)
            cases = []
            for length in (200, 245, 246, 250, 255, 256):
                cases.append(("name of %d bytes" % length, "n" * (length - len(ext)) + ext, length <= 255))
            # A path of 4,095 bytes in all (the most a name may have), and one longer.
            # Past the longest path, a program may still reach the name a
            # directory at a time, or refuse it: either is sound.
            for total in (4086, 4095, 4096):
                depth_name = "d" * 200
                parts, size = [], 0
                while size + 201 + 1 + len(o) < total:
                    parts.append(depth_name)
                    size += 201
                rest = total - size - len(ext)
                if rest < 1 or rest > 255:
                    continue
                cases.append(("path of %d bytes" % total, "/".join(parts + ["p" * rest + ext]),
                              True if total <= 4095 else None))
            for label, name, fits in cases:
                if "/" in name:
                    os.makedirs(os.path.join(cwd, os.path.dirname(name)), exist_ok=True)
                run_args = [a.replace(o, name) if a == o or a.endswith("=" + o) else a for a in args]
                status, out = run(tool, run_args, cwd, tmpdir)
                counts["names"] += 1
                # A path this long is reached from its working directory only.
                os.chdir(cwd)
                target = name
                if fits is None:
                    fits = status == 0 and is_file(target)
                here = "%s %s as %s" % (program, o, label)
                if fits and (status != 0 or not is_file(target)):
                    faults.append("%s: not written (status %d):\n%s" % (here, status, out[-600:]))
                if not fits and (status == 0 or not out.strip()):
                    faults.append("%s: status %d with no message" % (here, status))
                left = leftovers([top], tmpdir)
                if left:
                    faults.append("%s: left behind %s" % (here, [l[-60:] for l in left[:3]]))
                    for f in left:
                        os.unlink(f) if not os.path.isdir(f) else shutil.rmtree(f)
                if "/" in name:
                    shutil.rmtree(name.split("/")[0])
                os.chdir(top)
                for f in os.listdir(cwd):
                    if f.startswith("nnnnn") or f.startswith("ppppp"):
                        os.unlink(os.path.join(cwd, f))
            # Links of every kind.
            for kind in ("dangling", "loop", "directory", "other file system"):
                for f in outputs or []:
                    if os.path.lexists(os.path.join(cwd, f)):
                        os.unlink(os.path.join(cwd, f))
                link = os.path.join(cwd, o)
                made = None
                if kind == "dangling":
                    made = os.path.join(cwd, "dangling-target")
                    os.symlink("dangling-target", link)
                elif kind == "loop":
                    os.symlink("loop2", link)
                    os.symlink(o, os.path.join(cwd, "loop2"))
                elif kind == "directory":
                    os.mkdir(os.path.join(cwd, "a-dir"))
                    os.symlink("a-dir", link)
                else:
                    if shm is None:
                        continue
                    made = os.path.join(shm, "zv-stop-sweep-%d" % os.getpid())
                    with open(made, "wb") as fh:
                        fh.write(b"older\n")
                    os.symlink(made, link)
                status, out = run(tool, args, cwd, tmpdir)
                counts["links"] += 1
                here = "%s %s as a %s link" % (program, o, kind)
                if not os.path.islink(link):
                    faults.append("%s: the link is gone" % here)
                if made is not None:
                    if status != 0 or not os.path.isfile(made) or open(made, "rb").read() == b"older\n":
                        faults.append("%s: not written where it leads (status %d):\n%s" % (here, status, out[-600:]))
                elif status == 0 or not out.strip():
                    faults.append("%s: status %d, refused with no message" % (here, status))
                left = leftovers([top] + ([shm] if shm and made and made.startswith(shm) else []), tmpdir)
                left = [l for l in left if shm is None or not l.startswith(shm) or "zv-stop-sweep" in l and ".tmp" in l]
                if left:
                    faults.append("%s: left behind %s" % (here, left[:3]))
                    for f in left:
                        os.unlink(f)
                for f in (link, os.path.join(cwd, "loop2"), os.path.join(cwd, "dangling-target")):
                    if os.path.lexists(f):
                        os.unlink(f)
                if os.path.isdir(os.path.join(cwd, "a-dir")):
                    shutil.rmtree(os.path.join(cwd, "a-dir"))
                if made and os.path.exists(made):
                    os.unlink(made)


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
    for step in (["main.asm", "/o", "/q"], ["/q", "blink.lkr", "main.O", "blink.lib", "/l", ".", "/o", "app.cof"]):
        status, out = run(tool("harnexgui" if step[0] == "main.asm" else "zorbind"), step, rp, tmpdir)
        if status != 0:
            sys.exit("could not make the inputs: %s\n%s" % (step, out))
    shutil.copy(at("main.O"), at("main.O.keep"))
    shutil.copy(at("app.cof"), at("app.cof.keep"))
    with open(at("main.asm"), "w") as f:
        f.write(text.replace("loop:", "        NOP\n        NOP\nloop:"))
    for step in (["main.asm", "/o", "/q"], ["/q", "blink.lkr", "main.O", "blink.lib", "/l", ".", "/o", "app.cof"]):
        status, out = run(tool("harnexgui" if step[0] == "main.asm" else "zorbind"), step, rp, tmpdir)
        if status != 0:
            sys.exit("could not make the inputs: %s\n%s" % (step, out))
    os.rename(at("main.O"), at("main.O.new"))
    os.rename(at("app.cof"), at("app.cof.new"))
    os.rename(at("main.O.keep"), at("main.O"))
    os.rename(at("app.cof.keep"), at("app.cof"))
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
     {"out.cof": coff_stamp_cleared}, ["out.map"], ["main.O"]),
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
    parser.add_argument("--stops", type=int, default=24, help="stops of each program's run")
    parser.add_argument("--size", type=float, default=1.0, help="scales the long inputs")
    parser.add_argument("--only", default="", help="programs, by name, separated by commas")
    parser.add_argument("--replaces", type=int, default=12, help="inputs replaced or cut in each program's run")
    parser.add_argument("--libraries", type=int, default=40, help="rounds of librarian runs at once")
    parser.add_argument("--rounds", default="stop,names,replace,library",
                        help="the rounds to run, separated by commas")
    parser.add_argument("--skip-names", action="store_true")
    parser.add_argument("--keep", action="store_true")
    options = parser.parse_args()
    options.only = [p for p in options.only.split(",") if p]
    bindir = os.path.abspath(options.bin)
    rng = random.Random(options.seed)
    work = tempfile.mkdtemp(prefix="stop-sweep-")
    top, held, tmpdir = (os.path.join(work, d) for d in ("top", "held", "tmp"))
    for d in (top, held, tmpdir):
        os.mkdir(d)
    rounds = set(options.rounds.split(","))
    if options.skip_names:
        rounds.discard("names")
    make_inputs(top, bindir, tmpdir, options.size)
    faults = []
    counts = {k: 0 for k in ("timed", "stops", "stopped", "finished", "mixed", "names", "links", "replaces",
                             "first version", "second version", "changed", "failed on the version read",
                             "libraries", "library runs", "library runs status 0")}
    if "stop" in rounds:
        stop_round(options, rng, bindir, top, held, tmpdir, faults, counts)
    if "names" in rounds:
        names_round(options, bindir, top, tmpdir, faults, counts)
    if "replace" in rounds:
        make_replace_inputs(top, bindir, tmpdir, options.size)
        replace_round(options, rng, bindir, top, tmpdir, faults, counts)
    if "library" in rounds:
        member = make_library_inputs(top, bindir, tmpdir)
        library_round(options, rng, bindir, top, tmpdir, faults, counts, member)
    for f in faults:
        print(f)
    print("seed %d: %d runs timed, %d stops (%d stopped by the signal, %d finished first, %d mixed), "
          "%d name runs, %d link runs, %d faults" % (options.seed, counts["timed"], counts["stops"], counts["stopped"],
                                                     counts["finished"], counts["mixed"], counts["names"],
                                                     counts["links"], len(faults)))
    print("%d inputs replaced or cut mid-run: %d runs gave the outputs of the first version, %d of the second, "
          "%d said the input changed, %d failed on the version they read" % (
              counts["replaces"], counts["first version"], counts["second version"], counts["changed"],
              counts["failed on the version read"]))
    print("%d rounds of librarian runs at once: %d runs, %d of them status 0" % (
        counts["libraries"], counts["library runs"], counts["library runs status 0"]))
    if options.keep:
        print("kept", work)
    else:
        shutil.rmtree(work)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
