#!/usr/bin/env python3
"""Every program stopped by a signal part-way, and every output under odd names.

    stop_sweep.py [--bin DIR] [--seed N] [--stops N] [--size F] [--only NAME,...] [--keep]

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

DIR is the directory of the built programs (default: build/bin beside this
script's directory). Prints the counts of runs and of faults; the status is
1 when any fault was found.
"""

import argparse
import hashlib
import os
import random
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
        began = time.monotonic()
        status, out = run(tool, args, cwd, tmpdir)
        length = time.monotonic() - began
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--stops", type=int, default=24, help="stops of each program's run")
    parser.add_argument("--size", type=float, default=1.0, help="scales the long inputs")
    parser.add_argument("--only", default="", help="programs, by name, separated by commas")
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
    counts = {k: 0 for k in ("timed", "stops", "stopped", "finished", "mixed", "names", "links")}
    stop_round(options, rng, bindir, top, held, tmpdir, faults, counts)
    if not options.skip_names:
        names_round(options, bindir, top, tmpdir, faults, counts)
    for f in faults:
        print(f)
    print("seed %d: %d runs timed, %d stops (%d stopped by the signal, %d finished first, %d mixed), "
          "%d name runs, %d link runs, %d faults" % (options.seed, counts["timed"], counts["stops"], counts["stopped"],
                                                     counts["finished"], counts["mixed"], counts["names"],
                                                     counts["links"], len(faults)))
    if options.keep:
        print("kept", work)
    else:
        shutil.rmtree(work)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
