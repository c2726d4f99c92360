#!/usr/bin/env python3
"""The long round of the assembler's limits and of runs stopped or refused.

    scripts/asm_limits_round.py [--bin DIR] [--seed N] [--runs N] [--only PART,...]

Parts, each drawn from the seed:
  addresses  sources of many cases, each at an address of its own: every
             directive that places words, reserves room or defines a label,
             for the four cores, in absolute and object mode, at random
             distances around the last address the formats (or the core)
             hold and far past it. A line whose words, range or label pass
             that address must draw error 117, no other line may; nothing
             of an absolute run may lie in the first addresses of the map.
  reports    error lines of many numbers, each once, put at random before or
             after 8 MB of reports, with errors found once the pass is over
             (a missing END, a long include name): the listing's totals
             count every error, and each is written or named in the line
             of reports left out, which ends the error file.
  codfull    the number of 127-character debug messages swept across the
             point where the COD file runs out of blocks, with and without a
             listing: error 102 comes exactly from that point on, the
             listing's totals count it, and a COD file written without it
             holds every block.
  refused    command lines of valid switches with one bad switch (unknown
             letters, bad values, a device name mistyped, /y on a device
             without the extended set, a sixth /d) at a random place: status
             1, the error file (when named) holds the messages shown, no
             other output is written, an older error file never stays.
  cancel     the text form assembles a long source and is sent Cancel at a
             random fraction of the run's measured length, in absolute and
             object mode, every output older beforehand: a cancelled run
             keeps every older output and its error file ends with
             "User Abort."; a run that ended first wrote its outputs.
  streams    every program with standard input, output and error closed in
             turn: the files equal those of a run with the streams open.
  lines      input lines of random length around the 65,536-character bound
             and unending inputs to the text form: status and message.

Every run's HOME, TMPDIR and files stay in a temporary directory. Prints the
runs and failures of each part; exit status 1 when any failed.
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

LAST = 0xFFFFFFFF
CORES = [  # device, byte addressed, last unit a placed word may occupy, has idata
    ("KSTD01", False, 0xFFFF, False),
    ("MRVF03", False, 0xFFFF, True),
    ("PLKD01", False, 0xFFFF, True),
    ("ZNDE23X", True, 0xFFFFFFFF, True),
]


class Round:
    def __init__(self, bindir, work):
        self.bin = bindir
        self.work = work
        self.counts = {}
        self.failures = []

    def tool(self, name):
        return os.path.join(self.bin, name)

    def env(self, extra=None):
        e = dict(os.environ)
        e.update({"HOME": self.work, "TMPDIR": self.work, "XDG_CONFIG_HOME": os.path.join(self.work, "cfg"),
                  "DISPLAY": "", "ASAN_OPTIONS": "detect_leaks=0"})
        if extra:
            e.update(extra)
        return e

    def run(self, args, cwd, timeout=600, **kw):
        return subprocess.run(args, cwd=cwd, env=self.env(), capture_output=True, timeout=timeout, **kw)

    def count(self, part, ok, what):
        runs, fails = self.counts.get(part, (0, 0))
        self.counts[part] = (runs + 1, fails + (0 if ok else 1))
        if not ok:
            self.failures.append(part + ": " + what)
            print("FAIL " + part + ": " + what, flush=True)

    def fresh(self, name):
        d = os.path.join(self.work, name)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        return d


def read(path, binary=False):
    try:
        with open(path, "rb" if binary else "r", errors=None if binary else "replace") as f:
            return f.read()
    except OSError:
        return None


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


# ---------------------------------------------------------------- addresses

def placing(core):
    w = 2 if core[1] else 1
    return [("nop", w), ("dw 1", w), ("dw 1, 2, 3", 3 * w), ("data 1", w), ("dt 1", w), ("db 1, 2", w),
            ("fill 0, %d" % (2 * w), 2 * w), ("fill 0, %d" % (8 * w), 8 * w), ("movlw low $", w),
            ("dw 1, 2, 3, 4, 5, 6, 7", 7 * w)]


def part_addresses(r, rng, runs):
    d = r.fresh("addresses")
    for _ in range(runs):
        core = rng.choice(CORES)
        obj = rng.random() < 0.5
        w = 2 if core[1] else 1
        lines = ["        list p=" + core[0], "        radix dec"]
        refused, accepted = [], []
        n = 0

        def add(text, bad):
            lines.append(text)
            (refused if bad else accepted).append(len(lines))

        def start(address, section="code"):
            nonlocal n
            n += 1
            add(("c%d %s 0x%X" % (n, section, address)) if obj else ("        org 0x%X" % address), False)

        for _ in range(rng.randint(5, 30)):
            kind = rng.random()
            if kind < 0.6:
                text, units = rng.choice(placing(core))
                last = core[2]
                k = rng.randint(-3 * units, 3 * units)
                address = last + 1 - units + k
                if address < 0:
                    continue
                if not core[1] and rng.random() < 0.2:
                    address = rng.choice([0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, rng.randint(0x10000, LAST)])
                if core[1] and address > LAST:
                    continue  # no address past 32 bits can be written
                start(address)
                add("        " + text, address + units - 1 > last)
            elif kind < 0.85:
                section = "udata" if obj else "code"
                size = rng.randint(1, 64)
                k = rng.randint(-8, 8)
                address = LAST + 1 - size + k
                if address < 0 or address > LAST:
                    continue
                start(address, section)
                add("        res %d" % size, address + size > LAST + 1)
                if rng.random() < 0.5:
                    add("lab%d" % len(lines), address + size > LAST)
            elif obj and core[3]:
                count = rng.randint(1, 6)
                address = LAST + 1 - count + rng.randint(-3, 3)
                if address < 0 or address > LAST:
                    continue
                start(address, "idata")
                add("        db " + ", ".join(str(i) for i in range(count)), address + count - 1 > LAST)
        lines.append("        end")
        src = "\n".join(lines) + "\n"
        write(os.path.join(d, "prog.asm"), src)
        for f in os.listdir(d):
            if f != "prog.asm":
                os.remove(os.path.join(d, f))
        args = [r.tool("harnexgui"), "prog.asm", "/q", "/aINHX32"] + (["/o"] if obj else [])
        p = r.run(args, d)
        report = read(os.path.join(d, "prog.ERR")) or ""
        bad117 = set(int(m) for m in re.findall(r"Error\[117\]\s+\S+ (\d+) :", report))
        ok = p.returncode in (0, 1) and bad117 == set(refused) and not (set(accepted) & bad117)
        if not obj:
            listing = read(os.path.join(d, "prog.LST")) or ""
            ok = ok and "\n0000 :" not in listing
        if refused:
            ok = ok and p.returncode == 1 and not os.path.exists(os.path.join(d, "prog.HEX"))
        r.count("addresses", ok, "%s %s: expected %s, got %s\n%s" % (core[0], "object" if obj else "absolute",
                                                                    sorted(refused), sorted(bad117), src))


# ---------------------------------------------------------------- reports

TRIGGERS = [  # a line, the error it raises
    ('        error   "stop"', 101),
    ("        movlw   1)", 110),
    ("        movlw   0x12 0x34", 112),
    ("        movlw   undefined_name", 113),
    ("        movlw   1/0", 114),
    ("twice   nop\ntwice   nop", 116),
    ("        org", 128),
    ("        endc", 144),
    ("        endm", 145),
    ("        exitm", 146),
]


def part_reports(r, rng, runs):
    d = r.fresh("reports")
    inc = "n" * 70 + ".inc"
    write(os.path.join(d, inc), "; nothing\n")
    loops = ("i       set     0\n        while   i < 100\nj       set     0\n        while   j < 200\n"
             "        messg   \"" + "m" * 180 + "\"\nj       set     j + 1\n        endw\ni       set     i + 1\n"
             "        endw\n")
    for _ in range(runs):
        before, after = [], []
        chosen = rng.sample(TRIGGERS, rng.randint(1, len(TRIGGERS)))
        for t in chosen:
            (before if rng.random() < 0.5 else after).append(t)
        with_include = rng.random() < 0.5
        with_end = rng.random() < 0.5
        src = "        processor MRVF03\n        radix   dec\n"
        src += "".join(t[0] + "\n" for t in before) + loops + "".join(t[0] + "\n" for t in after)
        if with_include:
            src += '        include "%s"\n' % inc
        if with_end:
            src += "        end\n"
        write(os.path.join(d, "prog.asm"), src)
        listing_on = rng.random() < 0.7
        p = r.run([r.tool("harnexgui"), "prog.asm", "/q"] + ([] if listing_on else ["/l-"]), d)
        expected = [t[1] for t in chosen] + ([173] if with_include else []) + ([] if with_end else [129])
        report = read(os.path.join(d, "prog.ERR")) or ""
        written = [int(m) for m in re.findall(r"^Error\[(\d+)\]", report, re.M)]
        m = re.search(r"^(\d+) more reports not written \(numbers ([0-9, ]+)\)", report, re.M)
        named = set(int(x) for x in m.group(2).split(", ")) if m else set()
        ok = p.returncode == 1 and m is not None and report.endswith(m.group(0) + report[m.end():]) \
            and report[m.end():].count("\n") == 1
        ok = ok and set(expected) <= set(written) | named and set(written) <= set(expected)
        if listing_on:
            listing = read(os.path.join(d, "prog.LST")) or ""
            ok = ok and ("Errors   : %5d\n" % len(expected)) in listing
        r.count("reports", ok, "expected %s, written %s, named %s\n%s" % (expected, written, sorted(named), src[:400]))


def part_codfull(r, rng, runs):
    """Sweeps the number of debug messages across the COD file's last block."""
    d = r.fresh("codfull")
    text = "d" * 127

    def source(n):
        # n messages: rounds of 400 (WHILE runs at most 256 rounds and holds
        # 100 lines) and the rest written out.
        rounds, rest = divmod(n, 400)
        s = "        processor MRVF03\n        radix dec\ni set 0\n        while i < %d\nj set 0\n" % rounds
        s += "        while j < 40\n" + ("        bcdirect a, \"%s\"\n" % text) * 10
        s += "j set j + 1\n        endw\ni set i + 1\n        endw\n"
        s += ("        bcdirect a, \"%s\"\n" % text) * rest
        return s + "        retlw 7\n        end\n"

    def assemble(n, listing):
        write(os.path.join(d, "prog.asm"), source(n))
        p = r.run([r.tool("harnexgui"), "prog.asm", "/q"] + ([] if listing else ["/l-"]), d)
        report = read(os.path.join(d, "prog.ERR")) or ""
        cod = os.path.getsize(os.path.join(d, "prog.COD")) if os.path.exists(os.path.join(d, "prog.COD")) else 0
        lst = read(os.path.join(d, "prog.LST")) or "" if listing else ""
        return p.returncode, "Error[102]" in report, cod, lst

    for listing in (False, True):
        # Bisect the first count that draws 102 (three messages a block).
        lo, hi = 90000, 100000
        if not assemble(hi, listing)[1] or assemble(lo, listing)[1]:
            r.count("codfull", False, "bounds do not bracket the full COD file (listing %s)" % listing)
            continue
        while hi - lo > 1:
            mid = (lo + hi) // 2
            if assemble(mid, listing)[1]:
                hi = mid
            else:
                lo = mid
        for n in sorted(set([lo, hi] + [rng.randint(lo - 300, hi + 300) for _ in range(max(0, runs - 2))])):
            status, full, cod, lst = assemble(n, listing)
            ok = full == (n >= hi) and status == (1 if full else 0) and cod <= 32768 * 512
            if not full:
                ok = ok and cod > 0 and cod % 512 == 0
            if listing:
                ok = ok and ("Errors   : %5d\n" % (1 if full else 0)) in lst
            r.count("codfull", ok, "listing %s, %d messages: status %d, 102 %s, COD %d bytes (first full at %d)"
                    % (listing, n, status, full, cod, hi))


# ---------------------------------------------------------------- refused

GOOD = ["/q", "/l", "/l-", "/x", "/x-", "/e+", "/c", "/c-", "/m", "/m+", "/w1", "/w=2", "/rHEX", "/r dec", "/t4",
        "/aINHX32", "/a=inhx8m", "/dA=1", "/dB"]
BAD = [("/z", '"/z"'), ("/w3", '"3"'), ("/t0", '"0"'), ("/aINHX99", '"INHX99"'), ("/pZNDK6X", '"ZNDK6X"'),
       ("/pNOSUCH", '"NOSUCH"'), ("/r=hex", '"=hex"'), ("/d1BAD", '"/d1BAD"'), ("/qq", '"/qq"'), ("/", '"/"')]


def part_refused(r, rng, runs):
    d = r.fresh("refused")
    src = "        processor MRVF03\n        nop\n        end\n"
    for _ in range(runs):
        write(os.path.join(d, "prog.asm"), src)
        for f in os.listdir(d):
            if f != "prog.asm":
                os.remove(os.path.join(d, f))
        args = rng.sample(GOOD, rng.randint(0, 5))
        kind = rng.random()
        if kind < 0.6:
            bad = rng.choice(BAD)[0]
        elif kind < 0.8:
            bad = "/y"
            args = [a for a in args if not a.startswith("/p")] + ["/pMRVF03"]
        else:
            args = [a for a in args if not a.startswith("/d")] + ["/dS%d" % i for i in range(5)]
            bad = "/dSIXTH"
        args.insert(rng.randint(0, len(args)), bad)
        err_name = "prog.ERR"
        if rng.random() < 0.3:
            err_name = "named.txt"
            args.append("/e=" + err_name)
        write(os.path.join(d, err_name), "Error[113]   prog.asm 2 : older report\n")
        order = ["prog.asm"] + args if rng.random() < 0.7 else args + ["prog.asm"]
        p = r.run([r.tool("harnexgui")] + order, d)
        shown = p.stderr.decode(errors="replace")
        report = read(os.path.join(d, err_name))
        others = [f for f in os.listdir(d) if f not in ("prog.asm", err_name)]
        ok = p.returncode == 1 and shown != "" and report == shown and not others \
            and read(os.path.join(d, "prog.asm")) == src
        r.count("refused", ok, "%s: status %d, shown %r, error file %r, others %s"
                % (" ".join(order), p.returncode, shown, report, others))


# ---------------------------------------------------------------- cancel

def part_cancel(r, rng, runs):
    d = r.fresh("cancel")
    body = "".join("l%d movlw %d\n" % (i, i % 256) for i in range(60000))
    write(os.path.join(d, "big.asm"), "        list p=ZNDE23X\n        org 0\n" + body + "        end\n")
    # The run's length, measured once.
    t0 = time.monotonic()
    r.run([r.tool("harnexgui"), "big.asm", "/q"], d)
    length = time.monotonic() - t0
    for _ in range(runs):
        obj = rng.random() < 0.5
        olds = ["big.LST", "big.ERR"] + (["big.O", "big.COD"] if obj else ["big.HEX", "big.COD", "big.XRF"])
        for f in os.listdir(d):
            if f != "big.asm":
                os.remove(os.path.join(d, f))
        for f in olds:
            write(os.path.join(d, f), "older " + f)
        fraction = rng.random() * 1.2
        cmds = "SourceFile big.asm\n" + ("ObjectFile\n" if obj else "XrefFile\n") + "Assemble\n"
        p = subprocess.Popen([r.tool("harnexgui")], cwd=d, env=r.env(), stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        p.stdin.write(cmds.encode())
        p.stdin.flush()
        time.sleep(fraction * length)
        try:
            p.stdin.write(b"Cancel\nOK\n")
            p.stdin.close()
        except BrokenPipeError:
            pass
        status = p.wait(timeout=600)
        report = read(os.path.join(d, "big.ERR")) or ""
        temps = [f for f in os.listdir(d) if ".tmp" in f]
        if report.endswith("User Abort.\n"):
            ok = status == 1 and all(read(os.path.join(d, f)) == "older " + f for f in olds if f != "big.ERR")
        else:
            # Finished before Cancel came: every output is new.
            ok = all(read(os.path.join(d, f)) != "older " + f for f in olds if os.path.exists(os.path.join(d, f)))
        r.count("cancel", ok and not temps, "%s at %.2f of the run: status %d, error file ends %r, temporaries %s"
                % ("object" if obj else "absolute", fraction, status, report[-40:], temps))


# ---------------------------------------------------------------- streams

def part_streams(r, rng, runs):
    d = r.fresh("streams")
    ex = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")
    for name in ("main.asm", "delay.asm", "blink.lkr"):
        shutil.copy(os.path.join(ex, name), d)
    r.run([r.tool("harnexgui"), "main.asm", "/o", "/q"], d)
    r.run([r.tool("harnexgui"), "delay.asm", "/o", "/q"], d)
    r.run([r.tool("zorarc"), "/q", "/c", "blink.lib", "delay.O"], d)
    r.run([r.tool("zorbind"), "/q", "blink.lkr", "main.O", "blink.lib", "/l", ".", "/o", "app.cof"], d)
    write(os.path.join(d, "w.c"), "int w;\nvoid main(void) { w = 1; }\n" +
          "".join("#pragma unknown_%d\n" % i for i in range(30)))
    cases = [
        (["zorvan-extended", "-p", "ZNDE23X", "w.c"], ["w.err"], False),
        (["zorvan-traditional", "w.c"], ["w.err"], False),
        (["zorvan", "--extended", "-p", "ZNDE23X", "w.c"], ["w.err"], False),
        (["zorpre", "-e", "w.err", "-o", "w.i", "w.c"], ["w.err", "w.i"], False),
        (["zorpre", "-e", "w.err", "w.c"], ["w.err"], True),
        (["harnexgui", "main.asm", "/o"], ["main.ERR"], False),
        (["zorbind", "blink.lkr", "main.O", "blink.lib", "/l", ".", "/o", "l.cof"], [], False),
        (["zorarc", "/t", "blink.lib"], [], True),
        (["plimbo", "app.cof"], ["app.hex"], False),
        (["tessary", "app.cof"], [], False),
    ]
    for _ in range(max(1, runs // (3 * len(cases)))):
        for args, outs, std_out in cases:
            def once(closed):
                for o in outs:
                    if os.path.exists(os.path.join(d, o)):
                        os.remove(os.path.join(d, o))
                p = subprocess.run([r.tool(args[0])] + args[1:], cwd=d, env=r.env(), capture_output=True,
                                   stdin=subprocess.DEVNULL, timeout=600,
                                   preexec_fn=(lambda: os.close(closed)) if closed >= 0 else None)
                return p.returncode, [read(os.path.join(d, o)) for o in outs]
            ref = once(-1)
            for closed in (0, 1, 2):
                got = once(closed)
                status_ok = got[0] != 0 if (closed == 1 and std_out) else got[0] == ref[0]
                r.count("streams", status_ok and got[1] == ref[1],
                        "%s with %d closed: status %d (open %d)" % (" ".join(args), closed, got[0], ref[0]))


# ---------------------------------------------------------------- lines

def part_lines(r, rng, runs):
    d = r.fresh("lines")
    bound = 65536
    for _ in range(runs):
        length = rng.choice([rng.randint(0, bound), bound, bound + 1, rng.randint(bound, 4 * bound),
                             rng.randint(1 << 20, 16 << 20)])
        ends = rng.random() < 0.5
        fill = rng.choice([b"x", b"\0", b" ", b"\xff"])
        data = b"SourceFile "[:length] + fill * max(0, length - 11) + (b"\nclose\n" if ends else b"")
        p = subprocess.run([r.tool("harnexgui")], cwd=d, env=r.env(), input=data, capture_output=True, timeout=600)
        too_long = length > bound
        ok = (p.returncode == 1) == too_long and (b"Command line longer" in p.stderr) == too_long \
            and len(p.stdout) < 3 * bound
        r.count("lines", ok, "%d bytes %r, line end %s: status %d, %d bytes shown"
                % (length, fill, ends, p.returncode, len(p.stdout)))


PARTS = {"addresses": part_addresses, "reports": part_reports, "codfull": part_codfull, "refused": part_refused,
         "cancel": part_cancel, "streams": part_streams, "lines": part_lines}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--bin", default=os.environ.get("ZV_BUILD_DIR", os.path.join(here, "..", "build")) + "/bin")
    ap.add_argument("--seed", type=int, default=int(time.time()))
    ap.add_argument("--runs", type=int, default=40)
    ap.add_argument("--only", default=",".join(PARTS))
    a = ap.parse_args()
    rng = random.Random(a.seed)
    work = tempfile.mkdtemp(prefix="asm-limits-")
    r = Round(os.path.abspath(a.bin), work)
    print("seed %d, programs in %s" % (a.seed, r.bin), flush=True)
    try:
        for name in a.only.split(","):
            PARTS[name](r, rng, a.runs)
            runs, fails = r.counts.get(name, (0, 0))
            print("%-10s %5d runs %4d failed" % (name, runs, fails), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if r.failures else 0


if __name__ == "__main__":
    sys.exit(main())
