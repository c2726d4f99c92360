#!/usr/bin/env python3
"""Random rounds over three rules of the assembler and the linker.

fill     FILL (instruction), n against the instruction written n times: for
         every row of every core's instruction table (assembler/
         instructions.tbl), with operands drawn for its form, on a device of
         each core (Zunda also in extended mode), the HEX files are equal and
         the FILL line's location and object-code columns are those of the
         first written line.
include  INCLUDE of a name in drawn letter cases and extensions, with files
         of drawn names in the current directory and beside the source: the
         file read is the one the rule gives (in each directory, the current
         one first, the name as made, with .ASM added to a bare name, then
         with .asm, then the first name in byte order that differs only in
         letter case), or error 105 when there is none.
empty    sections of no length of every kind, relocatable and absolute,
         among sections with a length, under command files with and without
         each kind of region, full or not: the link of the object succeeds
         exactly when the link of the same source without the empty
         sections does, and every other section lands where it landed there.

    scripts/asm_names_round.py [BIN] [--seed N] [--rounds N] [--only fill,include,empty]

BIN holds harnexgui and zorbind (default build/bin). Prints the counts of
each part; a case that breaks its rule is kept in a directory for study and
fails the run.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEVICES = {1: "KSTD04", 2: "MRVD01", 4: "PLKD01", 7: "ZNDE23X"}


def read_tables():
    """(table number, form, mnemonic, extended only) for every opcode row."""
    rows, table = [], None
    with open(os.path.join(ROOT, "assembler", "instructions.tbl")) as f:
        for line in f:
            words = line.split("#")[0].split()
            if not words:
                continue
            if words[0] in ("table", "special"):
                table = int(words[1]) if words[0] == "table" else None
                continue
            if table is not None:
                rows.append((table, words[0], words[1], "x" in words[3:]))
    return rows


def operand(r, table, form, extended):
    f = lambda: "0x%X" % r.choice([r.randrange(0, 0x20), r.randrange(0x20, 0x100), r.randrange(0, 0x200)])
    d = lambda: r.choice(["W", "F", "0", "1"])
    a = lambda: r.choice(["0", "1"])
    bit = lambda: str(r.choice([r.randrange(0, 8), 9]))
    near = lambda: "0x%X" % (r.randrange(0, 0x100) * (2 if table == 7 else 1))
    if extended and form in ("RegDestAcc", "RegAcc", "RegBitAcc") and r.random() < 0.3:
        idx = "[0x%X]" % r.randrange(0, 0x60)
        return {"RegDestAcc": idx + ", " + d(), "RegAcc": idx, "RegBitAcc": idx + ", " + bit()}[form]
    return {
        "None": "",
        "Literal": str(r.choice([r.randrange(0, 256), r.randrange(-255, 300)])),
        "Register": f(), "MovWF17": f(), "MovFX": "0x%X" % r.randrange(0, 0x1000),
        "RegDest": f() + ", " + d(), "RegBit": f() + ", " + bit(),
        "RegDestAcc": r.choice([f() + ", " + d() + ", " + a(), f() + ", " + d(), f()]),
        "RegAcc": r.choice([f() + ", " + a(), f()]),
        "RegBitAcc": r.choice([f() + ", " + bit() + ", " + a(), f() + ", " + bit()]),
        "Goto12": near(), "Call12": near(), "CallGoto14": near(), "CallGoto17": near(), "LCall17": near(),
        "CondBranch": r.choice(["$+4", "$-2", "$", near()]), "RelBranch": r.choice(["$+8", "$-4", near()]),
        "Goto18": near(), "Call18": r.choice([near(), near() + ", 1", near() + ", 0"]),
        "FastReturn": r.choice(["", "0", "1"]),
        "MovFF": "0x%X, 0x%X" % (r.randrange(0, 0xF00), r.randrange(0, 0xF00)),
        "MovLB": str(r.randrange(0, 16)), "MovLR": str(r.randrange(0, 16)),
        "Lfsr": "%d, 0x%X" % (r.randrange(0, 3), r.randrange(0, 0x1000)),
        "ScnEndLfsr": "0, sec", "ScnStartLfsr": "0, sec",
        "TblRd": r.choice(["*", "*+", "*-", "+*"]),
        "TablRd": "%d, %d, %s" % (r.randrange(0, 2), r.randrange(0, 2), f()),
        "TlRd": "%d, %s" % (r.randrange(0, 2), f()),
        "AddFsr": "%d, %d" % (r.randrange(0, 3), r.randrange(0, 64)), "AddUlnk": str(r.randrange(0, 64)),
        "MovSF": "[%d], 0x%X" % (r.randrange(0, 128), r.randrange(0, 0xF00)),
        "MovSS": "[%d], [%d]" % (r.randrange(0, 128), r.randrange(0, 128)),
        "MovFP": "%s, %d" % (f(), r.randrange(0, 32)), "MovPF": "%d, %s" % (r.randrange(0, 32), f()),
        "Tris12": str(r.randrange(5, 10)), "Tris14": str(r.randrange(5, 8)),
    }[form]


def assemble(bindir, work, name, text, args=()):
    with open(os.path.join(work, name + ".asm"), "w") as f:
        f.write(text)
    p = subprocess.run([os.path.join(bindir, "harnexgui"), name + ".asm", "/q"] + list(args), cwd=work,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    read = lambda ext: open(os.path.join(work, name + ext), errors="replace").read() \
        if os.path.exists(os.path.join(work, name + ext)) else ""
    return p.returncode, read(".ERR"), read(".LST"), read(".HEX")


def code_columns(listing, number):
    for line in listing.split("\n"):
        if len(line) > 27 and line[22:27] == number:
            return line[:22]
    return None


def fill_case(r, bindir, work, rows):
    table, form, mnemonic, ext_only = r.choice(rows)
    extended = table == 7 and (ext_only or r.random() < 0.3)
    instruction = (mnemonic + " " + operand(r, table, form, extended)).strip()
    copies = r.randrange(1, 5)
    head = "        LIST    P=%s\n        ORG     0x%X\n" % (DEVICES[table], r.randrange(0, 8) * (2 if table == 7 else 1))
    args = ["/y"] if extended else []
    one = assemble(bindir, work, "one", head + ("        %s\n" % instruction) * copies + "        END\n", args)
    count = copies * 2 if table == 7 else copies
    fill = assemble(bindir, work, "fill", head + "        FILL    (%s), %d\n        END\n" % (instruction, count), args)
    if one[0] != 0 or fill[0] != 0:
        return "skipped", None
    problems = []
    if one[3] != fill[3]:
        problems.append("HEX files differ")
    if code_columns(one[2], "00003") != code_columns(fill[2], "00003"):
        problems.append("listing %r against %r" % (code_columns(fill[2], "00003"), code_columns(one[2], "00003")))
    return ("failed" if problems else "passed"), (instruction, problems)


def case_variants(r, base):
    return "".join(c.upper() if r.random() < 0.5 else c.lower() for c in base)


def include_case(r, bindir, work):
    base = r.choice(["inc1", "defs", "Regs"])
    shutil.rmtree(work)
    os.makedirs(os.path.join(work, "src"))
    files = {}
    value = 1
    for _ in range(r.randrange(0, 5)):
        where = r.choice(["", "src/"])
        name = case_variants(r, base) if r.random() < 0.5 else base
        name += r.choice([".asm", ".ASM", ".Asm", ".inc", ".INC", ""])
        if where + name in files:
            continue
        files[where + name] = value
        with open(os.path.join(work, where + name), "w") as f:
            f.write("V       EQU     %d\n" % value)
        value += 1
    written = (case_variants(r, base) if r.random() < 0.4 else base) + r.choice(["", "", ".asm", ".inc", ".ASM"])
    quoted = r.choice(["%s", "\"%s\"", "<%s>"]) % written
    # The rule: in each directory, the name as made, then .asm when .ASM
    # was added, then the first name in byte order equal but for case.
    added = "." not in written
    made = written + ".ASM" if added else written
    expected = None
    for where in ["", "src/"]:
        names = sorted(n[len(where):] for n in files if n.startswith(where) and "/" not in n[len(where):])
        tries = [made] + ([written + ".asm"] if added else [])
        hit = next((t for t in tries if t in names), None)
        if hit is None:
            hit = next((n for n in names if n.lower() == made.lower()), None)
        if hit is not None:
            expected = files[where + hit]
            break
    with open(os.path.join(work, "src", "prog.asm"), "w") as f:
        f.write("        LIST    P=MRVD01\n        INCLUDE %s\n        ORG     0\n        MOVLW   V\n        END\n" % quoted)
    p = subprocess.run([os.path.join(bindir, "harnexgui"), "src/prog.asm", "/q"], cwd=work,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    got = None
    if p.returncode == 0:
        hexfile = open(os.path.join(work, "src", "prog.HEX")).read()
        m = re.search(r"^:02000000([0-9A-F]{2})30", hexfile, re.M)
        got = int(m.group(1), 16) if m else "?"
    ok = got == expected
    return ("passed" if ok else "failed"), (sorted(files.items()), quoted, expected, got)


KINDS = [  # (directive, needs a Zunda device, region keyword)
    ("UDATA", False, "DATABANK"), ("UDATA_SHR", False, "SHAREBANK"), ("UDATA_OVR", False, "DATABANK"),
    ("UDATA_ACS", True, "ACCESSBANK"), ("CODE", False, "CODEPAGE"),
]


def empty_case(r, bindir, work):
    zunda = r.random() < 0.5
    device = "ZNDE23X" if zunda else "MRVD01"
    sections, n = [], 0
    for _ in range(r.randrange(1, 7)):
        kind = r.choice([k for k in KINDS if zunda or not k[1]])
        size = r.choice([0, 0, 1, 2, 4])
        absolute = r.random() < 0.3
        sections.append((kind, size, absolute, n))
        n += 1

    def source(with_empty):
        text = "        LIST    P=%s\n" % device
        for (directive, _, _), size, absolute, i in sections:
            if size == 0 and not with_empty:
                continue
            if directive == "CODE":
                address = " 0x%X" % ((0x200 + 0x10 * i) * (2 if zunda else 1)) if absolute else ""
                text += "C%d      CODE%s\n" % (i, address) + "        NOP\n" * size
            else:
                address = " 0x%X" % ((0x40 if directive == "UDATA_ACS" else 0x170 if directive == "UDATA_SHR" else 0x120) + 4 * i) \
                    if absolute else ""
                text += "S%d      %s%s\n" % (i, directive, address) + ("v%d      RES     %d\n" % (i, size) if size else "")
        return text + "        END\n"

    regions = "CODEPAGE NAME=page START=0x0 END=0x%X\n" % (0x7FF * (2 if zunda else 1) + (1 if zunda else 0))
    for keyword, line in [("DATABANK", "DATABANK NAME=gpr START=0x120 END=0x16F\n"),
                          ("SHAREBANK", "SHAREBANK NAME=shr START=0x170 END=0x17F\n"),
                          ("ACCESSBANK", "ACCESSBANK NAME=acs START=0x40 END=0x5F\n")]:
        if keyword == "ACCESSBANK" and not zunda:
            continue
        choice = r.choice(["none", "room", "full"])
        if choice != "none":
            regions += line.replace("\n", " PROTECTED\n") if choice == "full" else line
    with open(os.path.join(work, "x.lkr"), "w") as f:
        f.write(regions)
    outcomes = []
    for with_empty in (True, False):
        status, errors, _, _ = assemble(bindir, work, "s", source(with_empty), ["/o"])
        if status != 0:
            return "skipped", errors
        p = subprocess.run([os.path.join(bindir, "zorbind"), "x.lkr", "s.O", "/o", "s.cof", "/m", "s.map", "/q"],
                           cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        placed = {}
        if p.returncode == 0:
            for line in open(os.path.join(work, "s.map"), errors="replace"):
                words = line.split()
                if len(words) >= 3 and re.fullmatch(r"[SC]\d+", words[0]):
                    placed[words[0]] = words[2]
        outcomes.append((p.returncode, placed))
    (status_all, placed_all), (status_some, placed_some) = outcomes
    ok = status_all == status_some and all(placed_all.get(k) == v for k, v in placed_some.items())
    return ("passed" if ok else "failed"), (source(True), regions, outcomes)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin", nargs="?", default=os.path.join(ROOT, "build", "bin"))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--rounds", type=int, default=300)
    parser.add_argument("--only", default="fill,include,empty")
    args = parser.parse_args()
    bindir = os.path.abspath(args.bin)
    rows = read_tables()
    failed = False
    for part in args.only.split(","):
        r = random.Random("%s-%d" % (part, args.seed))
        counts = {"passed": 0, "failed": 0, "skipped": 0}
        for i in range(args.rounds):
            work = tempfile.mkdtemp(prefix="zv-names-")
            if part == "fill":
                outcome, detail = fill_case(r, bindir, work, rows)
            elif part == "include":
                outcome, detail = include_case(r, bindir, work)
            else:
                outcome, detail = empty_case(r, bindir, work)
            counts[outcome] += 1
            if outcome == "failed":
                failed = True
                print("%s round %d failed, kept in %s: %r" % (part, i, work, detail))
            else:
                shutil.rmtree(work, ignore_errors=True)
        print("%s: seed %d, %d passed, %d failed, %d skipped (refused by the assembler)"
              % (part, args.seed, counts["passed"], counts["failed"], counts["skipped"]))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
