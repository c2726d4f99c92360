#!/usr/bin/env python3
"""Bounds and placement of the linker, run by hand on optimised builds.

    scripts/link_limits.py BIN [--ref=REFBIN] [--seeds=N] [--first=S]

BIN holds zorbind, harnexgui and plimbo. Two parts:

1. Limits. Runaway shapes of the linker (FILL regions to the end of the
   32-bit space, many regions times many sections, many absolute sections)
   each run once; the script measures CPU (user + system), the bytes of
   every file written (plimbo's HEX of the executable included) and the peak
   resident memory, against the rule for every program: 10 s of CPU, 100 MB
   written, 1 GB of memory. A case marked "valid" must link (status 0); the
   others must end with status 1 and the message of the check that met them.

2. Placement (with --ref, a build of the reference tree, e.g. main built
   from `git archive main`). For each seed a random command file (code pages,
   data, access and share banks, protected or not, with gaps, FILL on some
   code pages) and a random source of sections (relocatable and absolute
   code, romdata, udata, idata, access and shared data, of random sizes) is
   assembled once and linked by both zorbind builds; their messages, exit
   statuses, executables (all but the time stamp) and map files (all but the
   date line) must be equal byte for byte. Counts are printed at the end.
   A second shape per seed packs the holes of a region: hundreds to
   thousands of absolute sections at random spacings (odd byte lengths
   among them, a few misplaced), mixed with relocatable sections of few
   distinct sizes (so that many holes tie), word-aligned code, empty
   sections, overlays and same-name sections of two modules, long names,
   and FILL on the region, so that the choice of hole, the numbering of the
   fill sections and the map are compared as well.

The status is 1 when any case failed.
"""
import os
import random
import re
import subprocess
import sys
import tempfile

MAX_CPU_S = 10.0
MAX_BYTES = 100_000_000
MAX_RSS_KB = 1_000_000
DEVICE = "ZNDK06X"  # 64 KB of program memory, 0xF00 bytes of data


def run(cmd, cwd):
    """(status, stdout, cpu seconds, peak KB)."""
    timing = os.path.join(cwd, "time.txt")
    p = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", timing] + cmd, cwd=cwd,
                       capture_output=True, text=True, timeout=300)
    with open(timing) as f:
        last = f.read().strip().splitlines()[-1].split()
    return p.returncode, p.stdout, float(last[0]) + float(last[1]), int(last[2])


def written(cwd, before):
    return sum(os.path.getsize(os.path.join(cwd, n)) for n in os.listdir(cwd) if n not in before)


def assemble(bin_dir, cwd, source, name="a", device=DEVICE):
    with open(os.path.join(cwd, name + ".asm"), "w") as f:
        f.write(source)
    extended = ["/y"] if device == DEVICE else []  # the other devices have no extended mode
    subprocess.run([os.path.join(bin_dir, "harnexgui"), name + ".asm", "/o", "/q"] + extended + ["/p" + device],
                   cwd=cwd, capture_output=True)
    return os.path.exists(os.path.join(cwd, name + ".O"))


DATA = "DATABANK NAME=g START=0x60 END=0xFF\n"


def limit_cases():
    """(name, lkr, asm, expect): expect is 'valid' or a regex of the message."""
    one = "\tCODE\n\tnop\n\tEND\n"
    past = r"with FILL .* does not lie within the memory of processor"
    cases = [
        ("FILL to 0xFFFFFFFF", "CODEPAGE NAME=x START=0 END=0xFFFFFFFF FILL=0x1234\n" + DATA, one, past),
        ("FILL to 0x3FFFFFF", "CODEPAGE NAME=x START=0 END=0x3FFFFFF FILL=0x1234\n" + DATA, one, past),
        ("FILL of the 2 MB program space (valid)",
         "CODEPAGE NAME=x START=0 END=0x1FFFFF FILL=0x1234\n" + DATA, one, "valid"),
        ("FILL of program, ID, configuration and EEPROM areas (valid)",
         "CODEPAGE NAME=x START=0 END=0x1FFFFF FILL=0x1234\n"
         "CODEPAGE NAME=i START=0x200000 END=0x200007 FILL=0xFFFF\n"
         "CODEPAGE NAME=c START=0x300000 END=0x3FFFFF FILL=0xFFFF\n"
         "CODEPAGE NAME=e START=0xF00000 END=0xF003FF FILL=0xFFFF\n" + DATA, one, "valid"),
        ("no FILL, regions to 0xFFFFFFFE (valid)",
         "CODEPAGE NAME=x START=0 END=0xFFFFFFFE\nDATABANK NAME=g START=0x60 END=0xFFFFFFFE\n", one,
         "valid"),
    ]
    for n in (20000,):
        lkr = "".join(f"CODEPAGE NAME=p{i} START={0x100 + 2 * i:#x} END={0x101 + 2 * i:#x}\n"
                      for i in range(n + 8)) + DATA
        asm = "".join(f"s{i} CODE\n\tnop\n" for i in range(n)) + "\tEND\n"
        cases.append((f"{n} code pages x {n} sections (valid)", lkr, asm, "valid"))
        absolute = "".join(f"a{i} CODE {0x100 + 2 * i:#x}\n\tnop\n" for i in range(n)) + "\tEND\n"
        cases.append((f"{n} code pages x {n} absolute sections (valid)", lkr, absolute, "valid"))
    # Absolute sections in one region: every one splits the region's last
    # hole. With FILL each gap becomes a section too; 32,000 of each pass
    # the 32767 sections an executable can hold.
    big = "CODEPAGE NAME=p START=0 END=0x1FFFF{}\n" + DATA
    too_many = r"cannot hold more than 32767 sections"
    for n, fill, expect in ((12000, "", "valid"), (12000, " FILL=0x1234", "valid"),
                            (16000, " FILL=0x1234", "valid"), (32000, "", "valid"),
                            (32000, " FILL=0x1234", too_many)):
        asm = "".join(f"c{i} CODE {4 * i:#x}\n\tnop\n" for i in range(n)) + "\tEND\n"
        what = f"{n} absolute sections in one region" + (" with FILL" if fill else "")
        cases.append((what + (" (valid)" if expect == "valid" else ""), big.format(fill), asm, expect,
                      "ZNDQ01"))
    # Names of more than 8 characters go to the string table.
    asm = "".join(f"section_with_a_long_name_{i} CODE {4 * i:#x}\n\tnop\n" for i in range(32000))
    cases.append(("32000 absolute sections of long names (valid)", big.format(""), asm + "\tEND\n",
                  "valid", "ZNDQ01"))
    return [c if len(c) == 5 else c + (DEVICE,) for c in cases]


def check_limits(bin_dir):
    failures = 0
    for name, lkr, asm, expect, device in limit_cases():
        with tempfile.TemporaryDirectory() as cwd:
            os.environ["HOME"] = os.environ["XDG_CONFIG_HOME"] = cwd
            with open(os.path.join(cwd, "a.lkr"), "w") as f:
                f.write(lkr)
            if not assemble(bin_dir, cwd, asm, device=device):
                print(f"FAIL {name}: the source did not assemble")
                failures += 1
                continue
            before = set(os.listdir(cwd))
            status, out, cpu, rss = run([os.path.join(bin_dir, "zorbind"), "a.lkr", "a.O", "/o",
                                         "a.cof", "/m", "a.map"], cwd)
            if status == 0:
                s2, _, c2, r2 = run([os.path.join(bin_dir, "plimbo"), "a.cof"], cwd)
                cpu, rss = cpu + c2, max(rss, r2)
            nbytes = written(cwd, before)
            ok = cpu <= MAX_CPU_S and nbytes <= MAX_BYTES and rss <= MAX_RSS_KB
            ok = ok and (status == 0 if expect == "valid" else status == 1 and re.search(expect, out))
            failures += not ok
            print(f"{'ok  ' if ok else 'FAIL'} {name}: status {status}, {cpu:.2f} s, "
                  f"{nbytes} bytes, {rss} KB")
            if not ok:
                print(out)
    return failures


def random_case(rng):
    """A command file and a source whose link may succeed or fail."""
    lines, at = [], rng.choice([0, 0x2A, 0x100])
    for i in range(rng.randint(1, 60)):
        size = rng.choice([2, 4, 8, 0x20, 0x100, 0x400, rng.randint(1, 0x800)])
        at += rng.choice([0, 0, 2, rng.randint(0, 0x40)])
        if at + size > 0xFFF8:
            break
        extra = " PROTECTED" if rng.random() < 0.2 else ""
        if rng.random() < 0.15:
            extra += " FILL=" + rng.choice(["0x1234", "0xFF", "4660", "0x11112222"])
        lines.append(f"CODEPAGE NAME=c{i} START={at:#x} END={at + size - 1:#x}{extra}")
        at += size
    at = 0
    for i in range(rng.randint(1, 40)):
        size = rng.choice([0x10, 0x20, 0x60, 0x80, 0x100, rng.randint(1, 0x100)])
        at += rng.choice([0, 0, rng.randint(0, 0x20)])
        if at + size > 0xF00:
            break
        kind = rng.choice(["DATABANK"] * 4 + ["ACCESSBANK", "SHAREBANK"])
        extra = " PROTECTED" if rng.random() < 0.15 else ""
        name = f"s{size}" if kind == "SHAREBANK" else f"d{i}"
        lines.append(f"{kind} NAME={name} START={at:#x} END={at + size - 1:#x}{extra}")
        at += size
    src = []
    for i in range(rng.randint(1, 120)):
        kind = rng.choice(["CODE", "CODE", "CODE_PACK", "UDATA", "IDATA", "UDATA_ACS", "UDATA_SHR"])
        # Absolute sections are few: most random addresses fall outside the regions.
        if rng.random() < 0.03:
            kind = rng.choice(["CODE abs", "UDATA abs"])
        # A few large sections and many small ones.
        words = rng.choice([1, 1, 2, 3, 8, rng.randint(1, 60)])
        if kind == "CODE abs":
            src.append(f"k{i} CODE {rng.randrange(0, 0x10000, 2):#x}\n" + "\tnop\n" * words)
        elif kind == "CODE":
            src.append(f"k{i} CODE\n" + "\tnop\n" * words)
        elif kind == "CODE_PACK":
            src.append(f"k{i} CODE_PACK\n\tdb " + ",".join(["1"] * words) + "\n")
        elif kind == "UDATA abs":
            src.append(f"k{i} UDATA {rng.randrange(0, 0xF00):#x}\nv{i} res {words}\n")
        elif kind == "IDATA":
            src.append(f"k{i} IDATA\nv{i} db " + ",".join(["2"] * words) + "\n")
        else:
            src.append(f"k{i} {kind}\nv{i} res {min(words, 16)}\n")
    if rng.random() < 0.3:
        lines.append(f"STACK SIZE={rng.choice([0x10, 0x40]):#x}")
    return "\n".join(lines) + "\n", "".join(src) + "\tEND\n"


WORD_DEVICE = "PLKD01"  # 0x4000 program locations of two bytes each


def holes_case(rng):
    """A device, a command file and two sources that crowd the holes of a
    few regions: of the byte-addressed device (code word-aligned, odd byte
    lengths from CODE_PACK) or of one whose program locations hold two bytes.
    """
    word = rng.random() < 0.3
    unit = 1 if word else 2  # address step of one instruction
    top = 0x3FF8 if word else 0xFFF8
    lines = []
    start = rng.choice([0, 0x15, 0x100] if word else [0, 0x2A, 0x100])
    size = rng.choice([0x400, 0x1000, 0x3000, rng.randrange(0x80, 0x3E00)] if word else
                      [0x800, 0x2000, 0x8000, 0xE000, rng.randrange(0x100, 0xF000, 2)])
    fill = rng.choice(["", "", " FILL=0x1234", " FILL=0x3FFF", " FILL=4660", " FILL=0x11112222"])
    lines.append(f"CODEPAGE NAME=big START={start:#x} END={start + size - 1:#x}{fill}")
    at = start + size
    for i in range(rng.randint(0, 3)):
        at += rng.choice([0, 2, 0x11, rng.randint(0, 0x100)])
        small = rng.choice([2, 4, 0x10, 0x40, rng.randint(1, 0x200)])
        if at + small > top:
            break
        extra = " PROTECTED" if rng.random() < 0.2 else ""
        if rng.random() < 0.3:
            extra += rng.choice([" FILL=0x1234", " FILL=0xABCD"])
        lines.append(f"CODEPAGE NAME=c{i} START={at:#x} END={at + small - 1:#x}{extra}")
        at += small
    if word:
        for bank in range(rng.randint(1, 8)):
            lines.append(f"DATABANK NAME=g{bank} START={0x80 * bank + 0x20:#x} END={0x80 * bank + 0x7F:#x}")
    else:
        data_end = rng.choice([0xFF, 0xEFF, 0xEFF])
        lines.append(f"DATABANK NAME=g START=0x60 END={data_end:#x}")
        if rng.random() < 0.5:
            lines.append(f"ACCESSBANK NAME=acs START=0x0 END=0x5F")
        if rng.random() < 0.3:
            lines.append("SHAREBANK NAME=sh START=0xF00 END=0xF0F")
    if rng.random() < 0.2:
        lines.append(f"STACK SIZE={rng.choice([0x10, 0x20]):#x}")

    sizes = rng.sample([1, 2, 3, 4, 6, 8, 16], 3)  # few sizes: many holes of one size
    n_abs = rng.choice([0, 50, 300, 1000, rng.randint(0, 2000)])
    spacing = rng.choice([1, 2, 3, 4, None] if word else [2, 4, 6, 8, None])  # None: random gaps
    sources = [[], []]
    pos = start
    misplaced = rng.randrange(n_abs) if n_abs and rng.random() < 0.3 else -1
    for i in range(n_abs):
        gap = spacing if spacing else rng.choice([0, 0, unit, 2 * unit, unit * rng.randint(0, 32)])
        pos += gap
        name = f"a{i}" if rng.random() < 0.9 else f"absolute_section_{i}"
        mod = sources[rng.random() < 0.2]
        r = rng.random()
        if i == misplaced:  # odd, outside every region, or on a section before
            where = rng.choice([pos + 1, rng.randrange(0, 0x4000 if word else 0x10000), max(start, pos - 2)])
            mod.append(f"{name} CODE {where:#x}\n\tnop\n")
            continue
        if r < 0.2 and not word:  # an odd number of bytes leaves a hole that starts odd
            count = rng.choice(sizes) * 2 - 1
            mod.append(f"{name} CODE_PACK {pos:#x}\n\tdb " + ",".join(["7"] * count) + "\n")
            pos += count
        elif r < 0.23:
            mod.append(f"{name} CODE {pos:#x}\n")  # empty
        else:
            words = rng.choice(sizes)
            mod.append(f"{name} CODE {pos:#x}\n" + "\tnop\n" * words)
            pos += unit * words
        pos += pos % unit
        if pos >= start + size:
            break
    n_rel = rng.choice([0, 20, 200, rng.randint(0, 800)])
    used = [set(), set()]  # a module holds one piece of each name shared with the other
    kinds = ["CODE"] * (12 if word else 4) + ["empty", "UDATA", "UDATA_OVR", "IDATA", "same"]
    if not word:
        kinds += ["CODE_PACK", "CODE_PACK", "UDATA_ACS"]
    for i in range(n_rel):
        which = rng.random() < 0.3
        mod = sources[which]
        kind = rng.choice(kinds)
        n = rng.choice(sizes)
        name = f"r{i}" if rng.random() < 0.9 else f"relocatable_section_{i}"
        if kind == "CODE":
            mod.append(f"{name} CODE\n" + "\tnop\n" * n)
        elif kind == "CODE_PACK":
            mod.append(f"{name} CODE_PACK\n\tdb " + ",".join(["5"] * (2 * n - rng.randint(0, 1))) + "\n")
        elif kind == "empty":
            mod.append(f"{name} CODE\n")
        elif kind == "UDATA":
            mod.append(f"{name} UDATA\nv{i}_{len(mod)} res {n}\n")
        elif kind == "UDATA_OVR":  # the same overlay in both modules, of either size
            ovr = f"ovr{n % 3}" if f"ovr{n % 3}" not in used[which] else f"ovr_{i}"
            used[which].add(ovr)
            mod.append(f"{ovr} UDATA_OVR\nw{i}_{len(mod)} res {n}\n")
        elif kind == "IDATA":
            mod.append(f"{name} IDATA\nv{i}_{len(mod)} db " + ",".join(["3"] * n) + "\n")
        elif kind == "UDATA_ACS":
            mod.append(f"{name} UDATA_ACS\nv{i}_{len(mod)} res {min(n, 4)}\n")
        else:  # a code section of both modules, merged into one
            both = f"shared{n % 4}" if f"shared{n % 4}" not in used[which] else f"one_{i}"
            used[which].add(both)
            mod.append(f"{both} CODE\n" + "\tnop\n" * n)
    rng.shuffle(sources[0])
    rng.shuffle(sources[1])
    return (WORD_DEVICE if word else DEVICE), "\n".join(lines) + "\n", ["".join(m) + "\tEND\n" for m in sources]


def strip_cof(data):
    # The file header's time stamp (bytes 4 to 7) differs from run to run.
    return data[:4] + data[8:] if len(data) >= 8 else data


def strip_map(text):
    return "\n".join(l for l in text.splitlines() if not re.search(r"\d\d:\d\d:\d\d", l))


def link_both(bin_dir, ref_dir, cwd, objects):
    """Links `objects` with both builds: whether the results are equal, and the status."""
    results = []
    for tag, d in (("ref", ref_dir), ("new", bin_dir)):
        st, out, _, _ = run([os.path.join(d, "zorbind"), "a.lkr"] + objects +
                            ["/o", tag + ".cof", "/m", tag + ".map"], cwd)
        out = out.replace(tag + ".cof", "X.cof").replace(tag + ".map", "X.map")
        cof = map_text = None
        if os.path.exists(os.path.join(cwd, tag + ".cof")):
            with open(os.path.join(cwd, tag + ".cof"), "rb") as f:
                cof = strip_cof(f.read())
        if os.path.exists(os.path.join(cwd, tag + ".map")):
            with open(os.path.join(cwd, tag + ".map")) as f:
                map_text = strip_map(f.read()).replace(tag + ".cof", "X.cof")
        results.append((st, out, cof, map_text))
    return results[0] == results[1], results[0][0]


def compare(bin_dir, ref_dir, first, seeds):
    counts = {}
    different = 0
    for seed in range(first, first + seeds):
        for shape in ("mixed", "holes"):
            rng = random.Random(f"{shape}{seed}" if shape == "holes" else seed)
            if shape == "mixed":
                lkr, asm = random_case(rng)
                device, sources = DEVICE, [asm]
            else:
                device, lkr, sources = holes_case(rng)
            with tempfile.TemporaryDirectory() as cwd:
                os.environ["HOME"] = os.environ["XDG_CONFIG_HOME"] = cwd
                with open(os.path.join(cwd, "a.lkr"), "w") as f:
                    f.write(lkr)
                names = ["a", "b"][:len(sources)]
                if not all(assemble(bin_dir, cwd, src, name, device) for name, src in zip(names, sources)):
                    result = "not assembled"
                else:
                    same, status = link_both(bin_dir, ref_dir, cwd, [n + ".O" for n in names])
                    if not same:
                        different += 1
                        print(f"DIFFERENT {shape} seed {seed}")
                    result = "different" if not same else "same, linked" if status == 0 else "same, refused"
            key = f"{shape}: {result}"
            counts[key] = counts.get(key, 0) + 1
    print("placement:", ", ".join(f"{k} {v}" for k, v in sorted(counts.items())))
    return different


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    opts = dict(a[2:].split("=", 1) for a in sys.argv[1:] if a.startswith("--") and "=" in a)
    bin_dir = os.path.abspath(args[0] if args else "build/bin")
    failures = check_limits(bin_dir)
    if "ref" in opts:
        failures += compare(bin_dir, os.path.abspath(opts["ref"]), int(opts.get("first", 1)),
                            int(opts.get("seeds", 300)))
    print(f"failures: {failures}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
