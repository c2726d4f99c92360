#!/usr/bin/env python3
"""Rounds of the assembler's line and count limits on generated sources.

Long lines: each source holds a few lines drawn from the grammar of a source
line (label, opcode or directive or macro call, operand, blanks or tabs
between the fields, comment with quotes and semicolons in it, LF or CR LF)
in every place a line can come from (the main file, an include file, a macro
body, a macro call, a WHILE body), with the code (the text before the
comment, tabs expanded) drawn around the 200-character capacity and now and
then far past it. The oracle is written here, apart from the assembler: a
line whose code passes 200 characters draws error 180 once, on its own line
and file, the run ends with status 1 and no HEX file; any other line gives
its program words, whatever the length of its comment.

Counts: a source of 32,767 sections makes an object and one of 32,768 is
refused with error 181; code on a line past 65,535 in object mode draws error
184; a 70,000-line source reports, lists and counts its true line numbers.

    scripts/asm_line_limits.py [--bin DIR] [--seed N] [--rounds N]

Run it on the optimised build (`make build`); it prints its counts and ends
with status 1 when a round disagrees with the oracle.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile

CAPACITY = 200
TAB = 8


def expand(text):
    out = ""
    for c in text:
        if c == "\t":
            out += " " * (TAB - len(out) % TAB)
        else:
            out += c
    return out


def ones_sum(width):
    """An expression of exactly `width` characters and its value."""
    ones = (width - 1) // 2
    zeros = width + 1 - 2 * ones
    return "0" * zeros + "1" + "+1" * (ones - 1), ones


def ones_list(width):
    """A list of values 1 of exactly `width` characters and its count."""
    count = (width + 1) // 2 - (1 if width % 2 == 0 else 0)
    return "0" * (width - (2 * count - 1)) + "1" + ",1" * (count - 1), count


def retlw(v):
    return 0x3400 | (v & 0xFF)


def comment(rng):
    if rng.random() < 0.3:
        return ""
    n = rng.choice([0, 1, 5, 50, 150, 250, rng.randint(0, 400)])
    body = "".join(rng.choice("abc ;\"'=-\t") for _ in range(n))
    return rng.choice([";", " ;", "\t;"]) + body


def code_line(rng, width, kind, labelled):
    """A line whose code is about `width` characters (tabs expanded) and the
    words it gives."""
    label = rng.choice(["", "lab%d" % rng.randint(0, 10**9)]) if labelled else ""
    sep = rng.choice([" ", "\t", "  ", " \t"])
    lead = label + (sep if label else rng.choice(["        ", "\t", " \t"]))
    if kind == "retlw":
        prefix = lead + "retlw" + sep
        w = len(expand(prefix))
        text, v = ones_sum(max(width - w, 1))
        words = [retlw(v)]
    elif kind == "data":
        prefix = lead + "data" + sep
        w = len(expand(prefix))
        text, n = ones_list(max(width - w, 1))
        words = [1] * n
    else:  # dt string, a ';' and quotes of the other kind inside
        prefix = lead + "dt" + sep + '"'
        w = len(expand(prefix))
        chars = max(width - w - 1, 1)
        s = "".join(rng.choice("ab;' ") for _ in range(chars))
        text = s + '"'
        words = [retlw(ord(c)) for c in s]
    return prefix + text, words


def run(binary, cwd, args):
    env = dict(os.environ, HOME=cwd, XDG_CONFIG_HOME=cwd)
    env.pop("DISPLAY", None)
    return subprocess.run([binary] + args, cwd=cwd, env=env, capture_output=True, text=True)


def hex_words(text):
    mem = {}
    upper = 0
    for line in text.splitlines():
        if not line.startswith(":"):
            continue
        b = bytes.fromhex(line[1:])
        count, addr, typ = b[0], b[1] << 8 | b[2], b[3]
        if typ == 4:
            upper = (b[4] << 8 | b[5]) << 16
        if typ == 0:
            for i in range(count):
                mem[upper + addr + i] = b[4 + i]
    return [mem[a] | mem.get(a + 1, 0) << 8 for a in sorted(mem) if a % 2 == 0]


def long_line_round(rng, binary, work):
    """One source; returns the number of lines of it past the capacity and
    a list of disagreements."""
    eol = "\r\n" if rng.random() < 0.2 else "\n"
    main = ["        processor MRVF03", "mac     macro a", " retlw a", "        endm"]
    inc = []
    words = []
    inc_words = []  # the include line comes last in the main file
    expected = []  # (file, line)
    macros = 0
    for _ in range(rng.randint(1, 5)):
        width = rng.choice([rng.randint(150, 260), CAPACITY, CAPACITY + 1, rng.randint(201, 200000)])
        if rng.random() < 0.5 and width > 260:
            width = rng.randint(150, 260)
        place = rng.choice(["main", "main", "include", "body", "while", "call"])
        kind = rng.choice(["retlw", "data", "dt"])
        line, w = code_line(rng, width, kind, place in ("main", "include"))
        note = comment(rng)
        # The code is the text before the comment's ';', blanks and tabs
        # before it included.
        code_width = len(expand(line + note[:note.find(";")])) if note else len(expand(line))
        line += note
        past = code_width > CAPACITY
        if place == "main":
            main.append(line)
            words += w
            if past:
                expected.append(("prog.asm", len(main)))
        elif place == "include":
            inc.append(line)
            inc_words += w
            if past:
                expected.append(("inc.inc", len(inc)))
        elif place == "body":
            macros += 1
            main += ["m%d     macro" % macros, line, "        endm", "        m%d" % macros, "        m%d" % macros]
            words += w + w
            if past:
                expected.append(("prog.asm", len(main) - 3))
        elif place == "while":
            main += ["i = 0", "        while i < 2", line, "i += 1", "        endw"]
            words += w + w
            if past:
                expected.append(("prog.asm", len(main) - 2))
        else:
            # A call whose argument makes the code of the call line that
            # wide; the body line " retlw a" stays within the capacity only
            # when the argument is at most 193 characters.
            arg, v = ones_sum(max(width - 12, 1))
            note = comment(rng)
            call = "        mac " + arg
            past = len(expand(call + note[:note.find(";")] if note else call)) > CAPACITY
            main.append(call + note)
            if past:
                expected.append(("prog.asm", len(main)))
            elif len(arg) + 7 > CAPACITY:
                expected.append(("prog.asm", len(main), 148))
            words.append(retlw(v))
    if inc:
        main.append('        #include "inc.inc"')
        words += inc_words
    main.append("        end")
    for name in ("prog.HEX", "prog.ERR"):
        if os.path.exists(os.path.join(work, name)):
            os.remove(os.path.join(work, name))
    with open(os.path.join(work, "prog.asm"), "w", newline="") as f:
        f.write(eol.join(main) + eol)
    with open(os.path.join(work, "inc.inc"), "w", newline="") as f:
        f.write(eol.join(inc) + eol if inc else "")
    r = run(binary, work, ["prog.asm", "/q"])
    errs = open(os.path.join(work, "prog.ERR")).read().splitlines()
    got = []
    for e in errs:
        if e.startswith("Error[180]") or e.startswith("Error[148]"):
            head, _, _ = e.partition(" : ")
            number = int(e[6:9])
            name, line = head.split()[-2:]
            got.append((os.path.basename(name), int(line)) + ((148,) if number == 148 else ()))
    bad = []
    want = sorted(expected)
    if sorted(got) != want:
        bad.append("reports %s, expected %s" % (sorted(got), want))
    if want:
        if r.returncode != 1 or os.path.exists(os.path.join(work, "prog.HEX")):
            bad.append("status %d with a refused line" % r.returncode)
    else:
        if r.returncode != 0:
            bad.append("status %d: %s" % (r.returncode, errs[:3]))
        elif hex_words(open(os.path.join(work, "prog.HEX")).read()) != words:
            bad.append("program words differ")
    return len(expected), bad


def count_rounds(binary, work):
    """The object's section number and line number, and the true line
    numbers of a long source; a list of disagreements."""
    bad = []
    for sections, refused in ((32767, False), (32768, True)):
        src = ["        processor ZNDQ01"]
        for i in range(sections):
            src += ["s%d code" % i, "        nop"]
        src.append("        end")
        open(os.path.join(work, "s.asm"), "w").write("\n".join(src) + "\n")
        r = run(binary, work, ["s.asm", "/q", "/o", "/l-"])
        err = open(os.path.join(work, "s.ERR")).read()
        has_object = os.path.exists(os.path.join(work, "s.O"))
        if refused and (r.returncode != 1 or "Error[181]" not in err or has_object or err.count("Error[181]") != 1):
            bad.append("%d sections: status %d, %r" % (sections, r.returncode, err[:200]))
        if not refused and (r.returncode != 0 or not has_object):
            bad.append("%d sections: status %d, %r" % (sections, r.returncode, err[:200]))
        if has_object:
            os.remove(os.path.join(work, "s.O"))
    src = ["        processor MRVF03", "lab equ 0x1ff"] + [";"] * 69995 + ["        movwf lab", "        end"]
    open(os.path.join(work, "n.asm"), "w").write("\n".join(src) + "\n")
    r = run(binary, work, ["n.asm", "/x"])
    err = open(os.path.join(work, "n.ERR")).read()
    lst = open(os.path.join(work, "n.LST")).read()
    xrf = open(os.path.join(work, "n.XRF")).read()
    if " 69998 : " not in err or "Lines Assembled : 69999" not in r.stdout or " 69998         movwf lab" not in lst \
            or " 69998." not in xrf:
        bad.append("line numbers of a 69,999-line source")
    src[1:1] = ["c1 code"]
    open(os.path.join(work, "n.asm"), "w").write("\n".join(src) + "\n")
    r = run(binary, work, ["n.asm", "/o", "/q"])
    if r.returncode != 1 or "n.asm 69999 : Object file line numbers end at 65535" not in \
            open(os.path.join(work, "n.ERR")).read():
        bad.append("an object of code on line 69998: status %d" % r.returncode)
    return bad


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bin", default="build/bin")
    p.add_argument("--seed", type=int, default=random.randrange(1 << 30))
    p.add_argument("--rounds", type=int, default=300)
    a = p.parse_args()
    binary = os.path.join(os.path.abspath(a.bin), "harnexgui")
    rng = random.Random(a.seed)
    failures = 0
    refused = 0
    with tempfile.TemporaryDirectory() as work:
        for i in range(a.rounds):
            n, bad = long_line_round(rng, binary, work)
            refused += n
            if bad:
                failures += 1
                keep = tempfile.mkdtemp(prefix="asm_line_limit_")
                for name in ("prog.asm", "inc.inc", "prog.ERR"):
                    if os.path.exists(os.path.join(work, name)):
                        os.replace(os.path.join(work, name), os.path.join(keep, name))
                print("round %d: %s (kept in %s)" % (i, "; ".join(bad), keep))
        count_bad = count_rounds(binary, work)
    for b in count_bad:
        print("counts: " + b)
    print("seed %d: %d sources, %d lines refused, %d disagreements; counts: %d disagreements"
          % (a.seed, a.rounds, refused, failures, len(count_bad)))
    return 1 if failures or count_bad else 0


if __name__ == "__main__":
    sys.exit(main())
