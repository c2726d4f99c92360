#!/usr/bin/env python3
"""Every program stopped by a signal part-way, and every output under odd names.

    stop_sweep.py [--bin DIR] [--seed N] [--stops N] [--size F] [--only NAME,...]
                  [--limits N] [--children N] [--skip-names] [--keep]

Stops: each program's run (on inputs the tool chain makes itself, large
enough that a run lasts a while) is first timed without a stop; then one of
SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGXCPU is sent at a drawn instant:
a fraction (0 to 1.1) of that time, a fraction near the end (0.85 to 1.05),
or 0 to 3 ms after the first temporary file of an output appears (when the
outputs are about to be put in place), with every output beforehand absent,
an older file, or a symbolic link to an older file elsewhere, drawn per
output. SIGXFSZ, which every program ignores (a write past a file-size
limit fails instead), is sent as well: the run must then end as without
it. After each stop:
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

Limits (--limits N runs of each program): a run under a limit drawn from
SEED on its CPU time (1 s, so the long runs are stopped by SIGXCPU), its
address space (8 MB to 2 GB) or its stack (64 KB to 8 MB), every output an
older file beforehand. A run must succeed with every output new, fail with a
status from 1 to 127, a message and every output but its error file older,
or (the CPU limit) end by SIGXCPU with every output older; never end by
another signal, and leave nothing behind. Address-space limits need a build
without the sanitizers.

Children (--children N runs of each starter): the shell and the compiler
programs run, and the program each started (the compiler program, the
preprocessor) is killed at a drawn instant by SIGKILL, SIGSEGV, SIGBUS,
SIGFPE, SIGABRT, SIGTERM or SIGINT sent to it alone. The starter must fail
(the shell with 3, a compiler program with 1) and name the program and the
signal on its output; when the signal was one that a program cleans up
after (SIGABRT, SIGTERM, SIGINT) nothing may be left and every output must
be older. A child that ended before the signal counts as missed.

DIR is the directory of the built programs (default: build/bin beside this
script's directory). Prints the counts of runs and of faults; the status is
1 when any fault was found.
"""

import argparse
import hashlib
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGXCPU]
# Sent too, and ignored by every program: the run ends as without it.
IGNORED = [signal.SIGXFSZ]


def older(name):
    return ("older " + os.path.basename(name) + "\n").encode()


def env_for(tmpdir):
    # A fault under the sanitizers ends a program by its signal, as without them.
    return dict(os.environ, TMPDIR=tmpdir, HOME=tmpdir, XDG_CONFIG_HOME=tmpdir,
                ASAN_OPTIONS="detect_leaks=0:handle_abort=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0",
                UBSAN_OPTIONS="print_stacktrace=0")


def no_core(limit=None):
    """A function for Popen's preexec_fn: no core file, and `limit` ((resource, value)) set."""
    def apply():
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        if limit is not None:
            which, value = limit
            hard = value + 5 if which == resource.RLIMIT_CPU else value
            resource.setrlimit(which, (value, hard))
    return apply


def run(program, args, cwd, tmpdir, timeout=600):
    p = subprocess.run([program] + args, cwd=cwd, env=env_for(tmpdir), stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=timeout)
    return p.returncode, p.stdout.decode(errors="replace")


def timed_run(program, args, cwd, tmpdir):
    """run(), with the seconds the run took."""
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
    ("zorvan-traditional", ["-fo=w.o", "-fe=w.err", "w.c"], ["w.o", "w.err"], ["w.o", "w.err"], ""),
    ("zorvan", ["-p", "ZNDE23X", "-fo=w.o", "-fe=w.err", "w.c"], ["w.o", "w.err"], ["w.o", "w.err"], ""),
    ("zorvan", ["-fo=w.o", "-fe=w.err", "w.c"], ["w.o", "w.err"], ["w.o", "w.err"], ""),
]

# Outputs that report a run, written by a failed run as well.
REPORTS = {"abs.ERR", "obj.ERR", "d.err", "w.err"}
# The compilers' object, which a compiler program removes as it starts: a
# failed run leaves the older file or none.
REMOVED_WHEN_FAILED = {"w.o"}


def temporary_begun(cwd):
    """Whether a temporary file of an output is in `cwd`."""
    try:
        return any(".tmp" in f for f in os.listdir(cwd))
    except OSError:
        return False


def draw_instant(rng, length):
    """When a stop is sent: ('after', seconds) from the start, or ('temporary', seconds) after one appears."""
    mode = rng.choice(["spread", "end", "temporary"])
    if mode == "spread":
        return ("after", rng.uniform(0.0, 1.1) * length)
    if mode == "end":
        return ("after", rng.uniform(0.85, 1.05) * length)
    return ("temporary", rng.uniform(0.0, 0.003))


def wait_for_instant(p, cwd, instant, length):
    """Sleeps until the instant drawn; for a temporary file, until it appears or the run ends."""
    kind, seconds = instant
    if kind == "temporary":
        deadline = time.monotonic() + max(60, 20 * length)
        while not temporary_begun(cwd) and p.poll() is None and time.monotonic() < deadline:
            time.sleep(0.0001)
    time.sleep(seconds)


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
            sig = rng.choice(SIGNALS * 2 + IGNORED)
            instant = draw_instant(rng, length)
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
                                 stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, start_new_session=True,
                                 preexec_fn=no_core())
            wait_for_instant(p, cwd, instant, length)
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
            counts[instant[0]] += 1
            counts[instant[0] + " stopped"] += 1 if stopped else 0
            where = "%s, %s %s %.4f s (run of %.2f s)" % (what, sig.name, instant[0], instant[1], length)
            if sig in IGNORED and stopped:
                faults.append("%s: the run ended by the signal it ignores" % where)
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


def outputs_of(top, cwd, outputs):
    if outputs is None:  # every member of the library
        return sorted(f for f in os.listdir(os.path.join(top, "mem")) if f.endswith(".O"))
    return outputs


def clear_outputs(cwd, outputs):
    for o in outputs:
        if os.path.lexists(os.path.join(cwd, o)):
            os.unlink(os.path.join(cwd, o))


def remove_leftovers(left):
    for f in left:
        if os.path.isdir(f):
            shutil.rmtree(f)
        elif os.path.lexists(f):
            os.unlink(f)


def draw_limit(rng):
    """A limit a user may set: (name, resource, value)."""
    kind = rng.choice(["cpu", "address space", "stack"])
    if kind == "cpu":
        return kind, resource.RLIMIT_CPU, 1
    if kind == "address space":
        return kind, resource.RLIMIT_AS, int(2 ** rng.uniform(23, 31))
    return kind, resource.RLIMIT_STACK, int(2 ** rng.uniform(16, 23))


def limits_round(options, rng, bindir, top, tmpdir, faults, counts):
    """Every program under a limit on its CPU time, address space or stack."""
    for program, args, outputs, _, sub in RUNS:
        if options.only and program not in options.only:
            continue
        cwd = os.path.join(top, sub)
        tool = os.path.join(bindir, program)
        outputs = outputs_of(top, cwd, outputs)
        at = lambda n: os.path.join(cwd, n)
        what = program + " " + " ".join(a for a in args if len(a) < 40)
        clear_outputs(cwd, outputs)
        status, out = run(tool, args, cwd, tmpdir)
        if status != 0:
            faults.append("%s fails without a limit (status %d):\n%s" % (what, status, out[-2000:]))
            continue
        new = {o: state(at(o)) for o in outputs}
        for _ in range(options.limits):
            kind, which, value = draw_limit(rng)
            clear_outputs(cwd, outputs)
            for o in outputs:
                with open(at(o), "wb") as f:
                    f.write(older(o))
            p = subprocess.Popen([tool] + args, cwd=cwd, env=env_for(tmpdir), stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, preexec_fn=no_core((which, value)))
            text = p.communicate(timeout=600)[0].decode(errors="replace")
            code = p.returncode
            counts["limited"] += 1
            where = "%s under a %s limit of %d" % (what, kind, value)
            left = leftovers([top], tmpdir)
            if left:
                faults.append("%s: left behind %s (status %d)" % (where, left[:5], code))
                remove_leftovers(left)
            is_older = {o: state(at(o)) == ("file", older(o)) for o in outputs}
            if code == 0:
                counts["limited ran"] += 1
                stale = [o for o in outputs if new[o][0] == "file" and (is_older[o] or state(at(o))[0] != "file")]
                if stale:
                    faults.append("%s: status 0 but %s not new" % (where, stale))
            elif 0 < code < 128:
                counts["limited failed"] += 1
                if not text.strip():
                    faults.append("%s: status %d with no message" % (where, code))
                changed = [o for o in outputs if not is_older[o] and o not in REPORTS and
                           not (o in REMOVED_WHEN_FAILED and state(at(o)) == ("absent",))]
                if changed:
                    faults.append("%s: failed (status %d) but changed %s:\n%s" % (where, code, changed, text[-600:]))
            elif kind == "cpu" and code == -signal.SIGXCPU:
                counts["limited stopped"] += 1
                changed = [o for o in outputs if not is_older[o]]
                if changed:
                    faults.append("%s: stopped by SIGXCPU but changed %s" % (where, changed))
            else:
                faults.append("%s: ended with status %d:\n%s" % (where, code, text[-600:]))
        clear_outputs(cwd, outputs)


def processes_under(pid):
    """The processes whose parent is `pid`."""
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(c) for c in f.read().split()]
    except (OSError, ValueError):
        pass  # a kernel without the list: every process is read
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
        except OSError:
            continue
        if int(stat[stat.rfind(")") + 2:].split()[1]) == pid:
            found.append(int(name))
    return found


CHILD_SIGNALS = [signal.SIGKILL, signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGABRT, signal.SIGTERM,
                 signal.SIGINT]
# The signals after which a program cleans up: a child they end leaves nothing.
CLEANED = {signal.SIGABRT, signal.SIGTERM, signal.SIGINT}


def children_round(options, rng, bindir, top, tmpdir, faults, counts):
    """The program a starter started killed by a signal sent to it alone."""
    starters = [("zorvan", ["-fo=w.o", "-fe=w.err", "w.c"], ["zorvan-traditional", "zorpre"], 3),
                ("zorvan", ["-p", "ZNDE23X", "-fo=w.o", "-fe=w.err", "w.c"], ["zorvan-extended", "zorpre"], 3),
                ("zorvan-extended", ["-p", "ZNDE23X", "-fo=w.o", "-fe=w.err", "w.c"], ["zorpre"], 1),
                ("zorvan-traditional", ["-fo=w.o", "-fe=w.err", "w.c"], ["zorpre"], 1)]
    outputs = ["w.o", "w.err"]
    at = lambda n: os.path.join(top, n)
    for starter, args, targets, failure in starters:
        if options.only and starter not in options.only:
            continue
        tool = os.path.join(bindir, starter)
        status, out, length = timed_run(tool, args, top, tmpdir)
        if status != 0:
            faults.append("%s fails without a signal (status %d):\n%s" % (starter, status, out[-2000:]))
            continue
        for _ in range(options.children):
            target = rng.choice(targets)
            sig = rng.choice(CHILD_SIGNALS)
            # From the target's start: the preprocessor's run is short.
            delay = rng.uniform(0.0, 0.005) if target == "zorpre" else rng.choice([0.0, rng.uniform(0.0, 0.8 * length)])
            clear_outputs(top, outputs)
            for o in outputs:
                with open(at(o), "wb") as f:
                    f.write(older(o))
            p = subprocess.Popen([tool] + args, cwd=top, env=env_for(tmpdir), stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True,
                                 preexec_fn=no_core())
            # The target: a child of the starter, or of its child (the shell's preprocessor).
            victim, deadline, sent = None, time.monotonic() + max(60, 20 * length), False
            while victim is None and p.poll() is None and time.monotonic() < deadline:
                line = processes_under(p.pid)
                if line and starter == "zorvan" and target == "zorpre":
                    line = processes_under(line[0])
                for pid in line:
                    try:
                        if os.path.basename(os.readlink("/proc/%d/exe" % pid)) == target:
                            victim = pid
                    except OSError:
                        pass
                if victim is None:
                    time.sleep(0.0002)
            if victim is not None:
                time.sleep(delay)
                try:
                    os.kill(victim, sig)
                    sent = True
                except ProcessLookupError:
                    pass
            text = p.communicate(timeout=600)[0].decode(errors="replace")
            code = p.returncode
            where = "%s, %s killed by %s at %.3f s" % (starter, target, sig.name, delay)
            named = "program '%s' stopped by signal %s" % (os.path.join(bindir, target), sig.name)
            said = named in text
            if not sent or (code == 0 and not said):
                counts["children missed"] += 1
                if code != 0:
                    faults.append("%s: missed, yet status %d:\n%s" % (where, code, text[-600:]))
            else:
                counts["children killed"] += 1
                if code != failure or not said:
                    faults.append("%s: status %d (not %d) or the program and signal not named:\n%s" %
                                  (where, code, failure, text[-600:]))
            left = leftovers([top], tmpdir)
            if left:
                if sent and sig not in CLEANED and said:
                    counts["left by a killed child"] += 1
                else:
                    faults.append("%s: left behind %s" % (where, left[:5]))
                remove_leftovers(left)
            if said and sig in CLEANED:
                changed = [o for o in outputs if state(at(o)) != ("file", older(o))]
                if changed:
                    faults.append("%s: failed but changed %s" % (where, changed))
        clear_outputs(top, outputs)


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--stops", type=int, default=24, help="stops of each program's run")
    parser.add_argument("--size", type=float, default=1.0, help="scales the long inputs")
    parser.add_argument("--only", default="", help="programs, by name, separated by commas")
    parser.add_argument("--limits", type=int, default=0, help="runs of each program under a drawn limit")
    parser.add_argument("--children", type=int, default=0, help="runs of each starter with its child killed")
    parser.add_argument("--skip-stops", action="store_true")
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
    make_inputs(top, bindir, tmpdir, options.size)
    faults = []
    counts = {k: 0 for k in ("timed", "stops", "stopped", "finished", "mixed", "names", "links", "after",
                             "temporary", "after stopped", "temporary stopped", "limited", "limited ran",
                             "limited failed", "limited stopped", "children killed", "children missed",
                             "left by a killed child")}
    if not options.skip_stops:
        stop_round(options, rng, bindir, top, held, tmpdir, faults, counts)
    if options.limits:
        limits_round(options, rng, bindir, top, tmpdir, faults, counts)
    if options.children:
        children_round(options, rng, bindir, top, tmpdir, faults, counts)
    if not options.skip_names:
        names_round(options, bindir, top, tmpdir, faults, counts)
    for f in faults:
        print(f)
    print("seed %d: %d runs timed, %d stops (%d stopped by the signal, %d finished first, %d mixed; "
          "%d at drawn times (%d stopped), %d as a temporary file appeared (%d stopped)), "
          "%d name runs, %d link runs, %d faults" % (options.seed, counts["timed"], counts["stops"], counts["stopped"],
                                                     counts["finished"], counts["mixed"], counts["after"],
                                                     counts["after stopped"], counts["temporary"],
                                                     counts["temporary stopped"], counts["names"], counts["links"],
                                                     len(faults)))
    if options.limits:
        print("limits: %d runs (%d ran, %d failed with a message, %d stopped by SIGXCPU)" % (
            counts["limited"], counts["limited ran"], counts["limited failed"], counts["limited stopped"]))
    if options.children:
        print("children: %d killed and named, %d missed (ended first), %d left files (killed outright)" % (
            counts["children killed"], counts["children missed"], counts["left by a killed child"]))
    if options.keep:
        print("kept", work)
    else:
        shutil.rmtree(work)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
