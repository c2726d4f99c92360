#!/usr/bin/env python3
"""Bad and huge binary or structured inputs of the linker, the librarian and
the two converters, run by hand on the optimised build (and, with --san, on
the sanitized one):

    scripts/tool_limits.py [BIN] [--san=SANBIN] [--seeds=N] [--first=S]
                           [--only=PART,...] [--san-every=K] [--jobs=N]
                           [--verbose]

BIN (default build/bin) holds harnexgui, zorbind, zorarc, plimbo and tessary.
The script makes valid inputs with the real programs (two small sources
assembled with `harnexgui /o`, a library made with `zorarc`, an executable
linked by `zorbind`), then derives inputs from the grammar of each format:

  field   every count, size, offset and index field of the object file
          (file, optional and section headers, relocations, line numbers,
          symbols and their auxiliary entries, the string table's length),
          of an executable and of a library's member headers, set in turn to
          0, 1, max-1, max, the value +-1, twice it, huge, just before, at and
          past the end of the file and pointing back into the headers; each
          image is run through every program that reads its kind;
  huge    valid-but-huge inputs: sections of the largest size a program space
          holds, 65,535 sections, symbols, relocations and line entries, a
          string table of megabytes, very long names, libraries of thousands
          of members, command files with huge counts, ranges, lines and
          include chains, HEX ranges of every shape;
  random  for each seed, a valid image with a few random mutations (bytes,
          fields set to the values above, cuts, copied spans) run through one
          program that reads it.
  kinds   every converter (plimbo in each format, tessary with and without
          a listing) x every kind of file: objects, libraries, the
          executable, the executable cut at every length and with its
          executable flag cleared, HEX, COD, listing, linker script, text,
          empty; for each seed an object or library cut at random, random
          bytes and the executable with random flags lacking the executable
          flag. Only the executable is converted; every other file is
          refused, status 1, naming it, and older outputs stay.

A HEX file that plimbo writes must give each address one byte: an
executable whose program sections share an address is refused ("sections
'a' and 'b' overlap at 0x..."), never converted with two values for one
place.

Each run has its CPU time (user + system) and peak memory measured with
wait4 and the bytes of every file it wrote or changed summed; it fails when
it passes 10 s of CPU, 1 GB of memory or 100 MB written, ends by a signal or
with a status other than 0 and 1, prints a sanitizer report, ends with status
1 without a message, or fails leaving an output behind or an input changed.
With --san every K-th case of the field table and of the random part
(--san-every, 5), and every library-header case, run also on the sanitized
build (ASAN_OPTIONS=detect_leaks=0), where only crashes and sanitizer
reports count. --jobs runs that many programs at once. Counts per part and
program are printed at the end; the status is 1 when any run failed.
"""
import concurrent.futures
import os
import random
import re
import resource
import struct
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_limits import MAX_CPU_S, MAX_BYTES, MAX_RSS_KB, over_limits  # noqa: E402,F401
DEVICE = "ZNDK06X"
SANITIZER = re.compile(r"AddressSanitizer|UndefinedBehaviorSanitizer|LeakSanitizer|runtime error:|"
                       r"-internal-|terminate called")
LKR = "CODEPAGE NAME=x START=0 END=0xFFFF\nDATABANK NAME=g START=0x60 END=0xFF\n"
BIG_LKR = "CODEPAGE NAME=x START=0 END=0x1FFFFF\nDATABANK NAME=g START=0x60 END=0xEFF\n"

A_ASM = """\tEXTERN ext1
\tGLOBAL g1, start
dat\tUDATA
v1\tres 4
idt\tIDATA
w1\tdb 1,2,3
rom\tCODE_PACK
\tdb 4,5,6
prog\tCODE
start\tcall ext1
\tmovlw low v1
\tgoto g1
g1\tnop
\tcall start
\tEND
"""
B_ASM = "\tGLOBAL ext1\nlcode\tCODE\next1\tnop\n\treturn\n\tEND\n"
C_ASM = "\tGLOBAL ext2\nccode\tCODE\next2\tnop\n\tEND\n"
# A member that defines one name and calls another: names of 8 characters,
# renamed in the image to chain many members together.
T_ASM = "\tGLOBAL aaaaaaa1\n\tEXTERN bbbbbbb1\nlcode\tCODE\naaaaaaa1\tcall bbbbbbb1\n\tEND\n"

FILHSZ, OPTHSZ, SCNHSZ, RELSZ, LINESZ, SYMESZ = 20, 18, 40, 12, 16, 20


# ---------------------------------------------------------------------------
# Running a program under the limits


def _limit_child():
    # A runaway is stopped well past the limit, so it is measured, not hidden.
    resource.setrlimit(resource.RLIMIT_CPU, (40, 40))
    resource.setrlimit(resource.RLIMIT_FSIZE, (400_000_000, 400_000_000))
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def snapshot(cwd):
    files = {}
    for root, _, names in os.walk(cwd):
        for n in names:
            p = os.path.join(root, n)
            st = os.stat(p)
            files[p] = (st.st_size, st.st_mtime_ns, st.st_ino)
    return files


class Result:
    def __init__(self, status, out, cpu, rss, written, new_files, changed):
        self.status, self.out, self.cpu, self.rss = status, out, cpu, rss
        self.written, self.new_files, self.changed = written, new_files, changed


def measure(argv, cwd, env, logdir):
    # GNU time reports the program's own peak memory: a child forked from
    # this script would count the script's memory in its peak.
    before = snapshot(cwd)
    timing = os.path.join(logdir, "time.txt")
    with open(os.path.join(logdir, "out.txt"), "wb") as out:
        p = subprocess.Popen(["/usr/bin/time", "-f", "%U %S %M", "-o", timing] + argv, cwd=cwd, env=env,
                             stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                             preexec_fn=_limit_child)
        try:
            p.wait(timeout=120)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
    with open(os.path.join(logdir, "out.txt"), "rb") as f:
        text = f.read().decode("latin-1")
    with open(timing) as f:
        lines = f.read().strip().splitlines()
    status = p.returncode
    signal = re.search(r"terminated by signal (\d+)", "\n".join(lines))
    if signal:
        status = -int(signal.group(1))
    user, system, peak = lines[-1].split()
    after = snapshot(cwd)
    new = [p for p in after if p not in before]
    changed = [p for p in after if p in before and after[p] != before[p]]
    gone = [p for p in before if p not in after]
    written = sum(after[p][0] for p in new + changed)
    return Result(status, text, float(user) + float(system), int(peak), written, new, changed + gone)


def judge(r, sanitized, argv=()):
    """The reasons a run failed; empty when it passed."""
    why = []
    if r.status < 0:
        why.append(f"signal {-r.status}")
    elif r.status not in (0, 1):
        why.append(f"status {r.status}")
    if SANITIZER.search(r.out):
        why.append("sanitizer/internal report")
    if sanitized:
        return why
    why += over_limits(r.cpu, r.written, r.rss)
    if r.status == 1:
        # The program's own message: more than its banner.
        said = [l for l in r.out.splitlines()
                if l.strip() and not re.match(r"\w+ \d+\.\d+, |Copyright|Errors +:|Warnings +:", l)]
        # HEX ranges that select nothing end plimbo without a message.
        if not said and not ("/r" in argv and "Errors    : 0" in r.out):
            why.append("status 1 without a message")
        left = [os.path.basename(p) for p in r.new_files]
        # A failed link writes its error map file; a link whose only fault is
        # a name defined by two library members writes the executable too.
        # An image without the optional header is reported and read on as an
        # older file, so its outputs are written as well.
        tolerated = ("multiple external definitions", "missing optional file header")
        left = [n for n in left if n != "out.map" and not (said and all(
            any(t in l for t in tolerated) or not l.startswith("Error") for l in said))]
        if left:
            why.append("left " + ",".join(left))
        if r.changed and not (said and all(any(t in l for t in tolerated) or not l.startswith("Error")
                                           for l in said)):
            why.append("changed " + ",".join(os.path.basename(p) for p in r.changed))
    return why


# ---------------------------------------------------------------------------
# The object-file layout, as far as the fields go


class Image:
    """A parsed object image: enough to enumerate and rebuild it."""

    def __init__(self, data):
        self.data = bytearray(data)
        (self.magic, self.nscns, self.timdat, self.symptr, self.nsyms, self.opthdr,
         self.flags) = struct.unpack_from("<HHIIIHH", data, 0)
        self.sections = []
        for i in range(self.nscns):
            at = FILHSZ + self.opthdr + SCNHSZ * i
            name = data[at:at + 8]
            paddr, vaddr, size, scnptr, relptr, lnnoptr, nreloc, nlnno, flags = struct.unpack_from(
                "<IIIIIIHHI", data, at + 8)
            self.sections.append(dict(at=at, name=bytes(name), paddr=paddr, vaddr=vaddr, size=size,
                                      scnptr=scnptr, relptr=relptr, lnnoptr=lnnoptr, nreloc=nreloc,
                                      nlnno=nlnno, flags=flags))
        self.strpos = self.symptr + SYMESZ * self.nsyms

    def fields(self):
        """(name, offset, width) of every count, size, offset and index field."""
        f = [("f_magic", 0, 2), ("f_nscns", 2, 2), ("f_symptr", 8, 4), ("f_nsyms", 12, 4),
             ("f_opthdr", 16, 2), ("f_flags", 18, 2)]
        if self.opthdr == OPTHSZ:
            f += [("o_magic", 20, 2), ("o_proc_type", 26, 4), ("o_rom_width", 30, 4), ("o_ram_width", 34, 4)]
        for i, s in enumerate(self.sections):
            a = s["at"]
            f += [(f"s{i}.name_word", a, 4), (f"s{i}.s_offset", a + 4, 4), (f"s{i}.s_paddr", a + 8, 4),
                  (f"s{i}.s_vaddr", a + 12, 4), (f"s{i}.s_size", a + 16, 4), (f"s{i}.s_scnptr", a + 20, 4),
                  (f"s{i}.s_relptr", a + 24, 4), (f"s{i}.s_lnnoptr", a + 28, 4),
                  (f"s{i}.s_nreloc", a + 32, 2), (f"s{i}.s_nlnno", a + 34, 2), (f"s{i}.s_flags", a + 36, 4)]
            for k in sorted({0, s["nreloc"] - 1}):
                if 0 <= k < s["nreloc"]:
                    r = s["relptr"] + RELSZ * k
                    f += [(f"s{i}.r{k}.r_vaddr", r, 4), (f"s{i}.r{k}.r_symndx", r + 4, 4),
                          (f"s{i}.r{k}.r_offset", r + 8, 2), (f"s{i}.r{k}.r_type", r + 10, 2)]
            for k in sorted({0, s["nlnno"] - 1}):
                if 0 <= k < s["nlnno"]:
                    ln = s["lnnoptr"] + LINESZ * k
                    f += [(f"s{i}.l{k}.l_srcndx", ln, 4), (f"s{i}.l{k}.l_lnno", ln + 4, 2),
                          (f"s{i}.l{k}.l_paddr", ln + 6, 4), (f"s{i}.l{k}.l_flags", ln + 10, 2),
                          (f"s{i}.l{k}.l_fcnndx", ln + 12, 4)]
        for i in range(self.nsyms):
            e = self.symptr + SYMESZ * i
            if e + SYMESZ > len(self.data):
                break
            f += [(f"y{i}.w0", e, 4), (f"y{i}.w4", e + 4, 4), (f"y{i}.n_value", e + 8, 4),
                  (f"y{i}.n_scnum", e + 12, 2), (f"y{i}.n_type", e + 14, 4), (f"y{i}.n_sclass", e + 18, 1),
                  (f"y{i}.n_numaux", e + 19, 1), (f"y{i}.h16", e + 16, 2), (f"y{i}.h6", e + 6, 2)]
        if self.strpos + 4 <= len(self.data):
            f.append(("string_length", self.strpos, 4))
        return f

    def values(self, offset, width):
        cur = int.from_bytes(self.data[offset:offset + width], "little")
        top = (1 << (8 * width)) - 1
        vals = {0, 1, top - 1, top, cur + 1, cur - 1, 2 * cur, top // 2, top // 2 + 1}
        if width == 4:
            n = len(self.data)
            vals |= {n - 1, n, n + 1, n - 4, 4, FILHSZ, self.symptr, 0x10000, 0xFFFF, 0x1000000,
                     0x7FFFFFFF // SYMESZ}
        return sorted(v & top for v in vals if v >= 0 and (v & top) != cur)

    def set(self, offset, width, value):
        d = bytearray(self.data)
        d[offset:offset + width] = (value & ((1 << (8 * width)) - 1)).to_bytes(width, "little")
        return bytes(d)


def strings(names):
    body = b"".join(n + b"\0" for n in names)
    offs, at = [], 4
    for n in names:
        offs.append(at)
        at += len(n) + 1
    return struct.pack("<I", 4 + len(body)) + body, offs


def build_object(opt, sections, symbols, strtab, magic=0x1240, flags=0):
    """An image from parts: sections are (name8, flags, vaddr, raw, relocs, lines), symbols a
    byte string of entries, strtab a whole string table with its length word."""
    head = FILHSZ + len(opt) + SCNHSZ * len(sections)
    at = head
    body = bytearray()
    hdrs = bytearray()
    for name, sflags, vaddr, raw, relocs, lines in sections:
        scnptr = at + len(body) if raw else 0
        body += raw
        relptr = at + len(body) if relocs else 0
        body += relocs
        lnnoptr = at + len(body) if lines else 0
        body += lines
        size = len(raw) if raw else 0
        hdrs += name + struct.pack("<IIIIIIHHI", vaddr, vaddr, size, scnptr, relptr, lnnoptr,
                                   len(relocs) // RELSZ, len(lines) // LINESZ, sflags)
    symptr = at + len(body)
    nsyms = len(symbols) // SYMESZ
    fh = struct.pack("<HHIIIHH", magic, len(sections), 0, symptr, nsyms, len(opt), flags)
    return fh + opt + hdrs + body + symbols + strtab


def ar_member(name, image, size_text=None, date_text=b"0l"):
    hdr = bytearray(280)
    n = name[:255] + b"/"
    hdr[0:256] = n.ljust(256, b" ")
    hdr[256:268] = date_text.ljust(12, b"\0")[:12]
    st = size_text if size_text is not None else str(len(image)).encode() + b"l"
    hdr[268:278] = st.ljust(10, b"\0")[:10]
    hdr[278:280] = b"\x60\x0a"
    return bytes(hdr) + image


def library(members):
    return b"!<arch>\n" + b"".join(members)


# ---------------------------------------------------------------------------
# Inputs and the programs that read them


class Env:
    def __init__(self, bin_dir, san_dir, root):
        self.bin, self.san, self.root = bin_dir, san_dir, root
        self.base = {}

    def prepare(self):
        d = os.path.join(self.root, "base")
        os.makedirs(d)
        env = self.env(d)
        for stem, src in (("a", A_ASM), ("b", B_ASM), ("c", C_ASM), ("t", T_ASM)):
            with open(os.path.join(d, stem + ".asm"), "w") as f:
                f.write(src)
            subprocess.run([os.path.join(self.bin, "harnexgui"), stem + ".asm", "/o", "/q", "/y",
                            "/p" + DEVICE], cwd=d, env=env, capture_output=True)
        with open(os.path.join(d, "a.lkr"), "w") as f:
            f.write(LKR)
        subprocess.run([os.path.join(self.bin, "zorarc"), "/c", "b.lib", "b.O", "c.O"], cwd=d, env=env,
                       capture_output=True)
        subprocess.run([os.path.join(self.bin, "zorbind"), "a.lkr", "a.O", "b.lib", "/l", ".", "/o",
                        "a.cof", "/w", "/x"], cwd=d, env=env, capture_output=True)
        for n in ("a.O", "b.O", "c.O", "t.O", "b.lib", "a.cof", "a.lkr"):
            p = os.path.join(d, n)
            if not os.path.exists(p):
                sys.exit(f"could not make the valid input {n}")
            with open(p, "rb") as f:
                self.base[n] = f.read()

    def env(self, d):
        e = dict(os.environ)
        e["HOME"] = e["XDG_CONFIG_HOME"] = d
        e["ASAN_OPTIONS"] = "detect_leaks=0"
        return e


# Each program that reads a kind: (label, the file name the input is written
# to, the argument vector, other files the run needs from the base set).
READERS = {
    "obj": [("zorbind", "m.o", ["zorbind", "a.lkr", "m.o", "b.lib", "/l", ".", "/o", "out.cof", "/m",
                                "out.map", "/w", "/x"], ["a.lkr", "b.lib"]),
            ("zorarc/c", "m.o", ["zorarc", "/c", "new.lib", "m.o"], []),
            ("zorarc/r", "m.o", ["zorarc", "/r", "b.lib", "m.o"], ["b.lib"])],
    "lib": [("zorbind", "m.lib", ["zorbind", "a.lkr", "a.O", "m.lib", "/l", ".", "/o", "out.cof", "/w",
                                  "/x"], ["a.lkr", "a.O"]),
            ("zorarc/t", "m.lib", ["zorarc", "/t", "m.lib"], []),
            ("zorarc/x", "m.lib", ["zorarc", "/x", "m.lib"], []),
            ("zorarc/d", "m.lib", ["zorarc", "/d", "m.lib", "c.O"], []),
            ("zorarc/r", "m.lib", ["zorarc", "/r", "m.lib", "a.O"], ["a.O"])],
    "exe": [("plimbo", "m.cof", ["plimbo", "m.cof"], []),
            ("plimbo8M", "m.cof", ["plimbo", "/a", "INHX8M", "m.cof"], []),
            ("tessary", "m.cof", ["tessary", "m.cof"], [])],
    "lkr": [("zorbind", "m.lkr", ["zorbind", "m.lkr", "a.O", "b.lib", "/l", ".", "/o", "out.cof", "/m",
                                  "out.map"], ["a.O", "b.lib"])],
}


class Tally:
    def __init__(self):
        self.rows = {}
        self.failed = []

    def add(self, part, label, why, note):
        row = self.rows.setdefault((part, label), [0, 0])
        row[0] += 1
        if why:
            row[1] += 1
            self.failed.append(f"{part} {label} {note}: {'; '.join(why)}")
            print(f"FAIL {part} {label} {note}: {'; '.join(why)}", flush=True)

    def report(self):
        print("part      program    runs  failures")
        for (part, label), (runs, fails) in sorted(self.rows.items()):
            print(f"{part:9} {label:10} {runs:5} {fails:5}")
        return sum(f for _, f in self.rows.values())


def hex_twice(cwd):
    """The first address that a HEX file in `cwd` gives two data bytes, as a
    text, or None: an executable whose program sections overlap must be
    refused, not written with two values for one address."""
    for name in sorted(os.listdir(cwd)):
        if os.path.splitext(name)[1].lower() not in (".hex", ".hxl", ".hxh"):
            continue
        seen, upper = set(), 0
        with open(os.path.join(cwd, name), "rb") as f:
            for line in f.read().decode("latin-1").split("\n"):
                line = line.strip()
                if not line.startswith(":") or len(line) < 11:
                    continue
                raw = bytes.fromhex(line[1:])
                count, address, kind = raw[0], (raw[1] << 8) | raw[2], raw[3]
                if kind == 4:
                    upper = ((raw[4] << 8) | raw[5]) << 16
                elif kind == 2:
                    upper = ((raw[4] << 8) | raw[5]) << 4
                elif kind == 0:
                    for i in range(count):
                        at = upper + address + i
                        if at in seen:
                            return f"{name} gives address 0x{at:x} twice"
                        seen.add(at)
    return None


def run_case(ctx, tally, part, kind, data, note, sanitized=False, extra=None, args=None, readers=None,
             valid=False, refused=False):
    """Writes `data` as the input of every reader of `kind` (or of `readers`) and runs it; a
    `valid` input must be taken (status 0), a `refused` one refused (status 1, the input's name
    in the message)."""
    for label, fname, argv, needs in readers or READERS[kind]:
        for b in ([ctx.bin] + ([ctx.san] if sanitized and ctx.san else [])):
            def one(label=label, fname=fname, argv=argv, needs=needs, b=b):
                with tempfile.TemporaryDirectory(dir=ctx.root) as cwd, \
                        tempfile.TemporaryDirectory(dir=ctx.root) as logdir:
                    for n in needs:
                        with open(os.path.join(cwd, n), "wb") as f:
                            f.write(ctx.base[n])
                    with open(os.path.join(cwd, fname), "wb") as f:
                        f.write(data)
                    for n, content in (extra or {}).items():
                        with open(os.path.join(cwd, n), "wb") as f:
                            f.write(content)
                    full = [os.path.join(b, argv[0])] + (args or argv[1:])
                    r = measure(full, cwd, ctx.env(cwd), logdir)
                    san = b == ctx.san
                    why = judge(r, san, full)
                    if valid and r.status != 0:
                        why.append(f"valid input refused (status {r.status})")
                    if refused and r.status != 1:
                        why.append(f"input taken (status {r.status})")
                    if refused and not san and f"'{fname}'" not in r.out:
                        why.append("refusal does not name the input")
                    if label.startswith("plimbo") and r.status == 0:
                        twice = hex_twice(cwd)
                        if twice:
                            why.append(twice)
                    tag = label + ("(san)" if san else "")
                    with ctx.lock:
                        tally.add(part, tag, why, note)
                        if why:
                            print("   ", r.out.strip().replace("\n", "\n    ")[:600], flush=True)
                        elif ctx.verbose:
                            print(f"ok   {part} {tag} {note}: status {r.status}, {r.cpu:.2f} s, {r.rss} KB, "
                                  f"{r.written} bytes", flush=True)
            if ctx.pool:
                ctx.pending.append(ctx.pool.submit(one))
            else:
                one()
    # Keep the queue short: inputs can be large.
    while len(ctx.pending) > 64:
        ctx.pending.pop(0).result()


def drain(ctx):
    while ctx.pending:
        ctx.pending.pop(0).result()


# ---------------------------------------------------------------------------
# The field table


def field_part(ctx, tally, san_every):
    count = [0]

    def san():
        count[0] += 1
        return count[0] % san_every == 0

    for base_name, kind in (("a.O", "obj"), ("a.cof", "exe")):
        img = Image(ctx.base[base_name])
        for name, off, width in img.fields():
            for v in img.values(off, width):
                run_case(ctx, tally, "field", kind, img.set(off, width, v), f"{base_name} {name}={v:#x}",
                         sanitized=san())
    # The same object damaged inside a library (the linker and the librarian
    # read members through another path).
    img = Image(ctx.base["c.O"])
    for name, off, width in img.fields():
        for v in img.values(off, width):
            lib = library([ar_member(b"b.O", ctx.base["b.O"]), ar_member(b"c.O", img.set(off, width, v))])
            run_case(ctx, tally, "field", "lib", lib, f"member c.O {name}={v:#x}", sanitized=san())
    # Member headers.
    b, c = ctx.base["b.O"], ctx.base["c.O"]
    heads = []
    for size in (b"0l", b"1l", b"4294967295", b"9999999999", b"-1", b"abc", b"", b"99999l"):
        heads.append((f"size {size!r}", [ar_member(b"b.O", b, size_text=size), ar_member(b"c.O", c)]))
    for date in (b"0", b"4294967295l", b"99999999999", b"-5", b"x"):
        heads.append((f"date {date!r}", [ar_member(b"b.O", b, date_text=date), ar_member(b"c.O", c)]))
    for nm in (b"", b"..", b".", b"a/b.o", b"..\\x.o", b"n" * 255, b"\xff\xfe", b"b.O\0x"):
        heads.append((f"name {nm[:20]!r}", [ar_member(nm, b), ar_member(b"c.O", c)]))
    heads.append(("bad fmag", [ar_member(b"b.O", b)[:278] + b"xx" + b, ar_member(b"c.O", c)]))
    heads.append(("member cut", [ar_member(b"b.O", b)[:-7]]))
    heads.append(("header cut", [ar_member(b"b.O", b), ar_member(b"c.O", c)[:100]]))
    heads.append(("no members", []))
    heads.append(("same member twice", [ar_member(b"b.O", b), ar_member(b"b.O", b)]))
    heads.append(("member is a library", [ar_member(b"x.lib", library([ar_member(b"b.O", b)]))]))
    for note, members in heads:
        run_case(ctx, tally, "field", "lib", library(members), note, sanitized=True)


# ---------------------------------------------------------------------------
# Valid-but-huge inputs


def huge_objects(ctx):
    """(note, object image, needs the 2 MB command file)."""
    a = Image(ctx.base["a.O"])
    opt = bytes(a.data[FILHSZ:FILHSZ + a.opthdr])
    text_flags = next(s["flags"] for s in a.sections if s["name"].startswith(b"prog"))
    bss_flags = next(s["flags"] for s in a.sections if s["name"].startswith(b"dat"))
    nop = b"\x00\x00"
    out = []

    def sym(name_off, value, scnum, sclass=2, typ=0, numaux=0):
        return struct.pack("<IIIhIbB", 0, name_off, value, scnum, typ, sclass, numaux)

    # One code section of the whole 2 MB program space.
    out.append(("code section of 2 MB", build_object(opt, [(b"big\0\0\0\0\0", text_flags, 0, nop * 0xFFF80,
                                                           b"", b"")], b"", struct.pack("<I", 4)), True))
    # Uninitialised data: past data memory, and as large as the format says.
    for size in (0xF00, 0x1000000, 0xFFFFFFFF):
        o = build_object(opt, [(b"ud\0\0\0\0\0\0", bss_flags, 0, b"", b"", b"")], b"", struct.pack("<I", 4))
        o = bytearray(o)
        struct.pack_into("<I", o, FILHSZ + len(opt) + 16, size)
        out.append((f"udata section of {size:#x} bytes", bytes(o), False))
    # 65,535 sections of one instruction each.
    n = 65534  # with the linker's own section, as many as an executable holds
    secs = [(f"s{i}".encode().ljust(8, b"\0"), text_flags, 0, nop, b"", b"") for i in range(n)]
    out.append(("65535 code sections", build_object(opt, secs, b"", struct.pack("<I", 4)), True))
    n = 65535
    # 65,535 symbols with 100-character names: a string table of 6.6 MB.
    names = [(b"sym%06d" % i) + b"x" * 93 for i in range(n)]
    tab, offs = strings(names)
    syms = b"".join(sym(offs[i], 2 * (i % 0x8000), 1, sclass=2) for i in range(n))
    out.append(("65535 global symbols, 6.6 MB string table",
                build_object(opt, [(b"prog\0\0\0\0", text_flags, 0, nop * 0x8000, b"", b"")], syms, tab), True))
    # One name of 16 MB.
    tab, offs = strings([b"L" * 16_000_000])
    out.append(("a symbol name of 16 MB",
                build_object(opt, [(b"prog\0\0\0\0", text_flags, 0, nop * 4, b"", b"")],
                             sym(offs[0], 0, 1), tab), False))
    # 65,535 relocations and line entries against one symbol in one section.
    tab, offs = strings([b"target"])
    one = sym(offs[0], 0, 1, sclass=2)
    rel_type = 0
    for s in a.sections:
        if s["nreloc"]:
            rel_type = struct.unpack_from("<H", a.data, s["relptr"] + 10)[0]
            break
    relocs = b"".join(struct.pack("<IIhH", 2 * i, 0, 0, rel_type) for i in range(n))
    lines = b"".join(struct.pack("<IHIHI", 0, i + 1, 2 * i, 0, 0) for i in range(n))
    out.append(("65535 relocations", build_object(opt, [(b"prog\0\0\0\0", text_flags, 0, nop * 0x10000,
                                                          relocs, b"")], one, tab), True))
    out.append(("65535 line entries", build_object(opt, [(b"prog\0\0\0\0", text_flags, 0, nop * 0x10000,
                                                           b"", lines)], one, tab), True))
    out.append(("65535 relocations and line entries in each of 8 sections",
                build_object(opt, [(f"p{k}".encode().ljust(8, b"\0"), text_flags, 0, nop * 0x10000, relocs, lines)
                                   for k in range(8)], one, tab), True))
    return out


def huge_part(ctx, tally):
    big_lkr = BIG_LKR.encode()
    objects = huge_objects(ctx)
    for note, image, big in objects:
        extra = {"a.lkr": big_lkr} if big else None
        # Those made for the 2 MB command file must link.
        run_case(ctx, tally, "huge", "obj", image, note, extra=extra, readers=READERS["obj"][:1], valid=big)
        run_case(ctx, tally, "huge", "obj", image, note, readers=READERS["obj"][1:])
        # An executable is an object the converters read the same way.
        run_case(ctx, tally, "huge", "exe", image, note)
        run_case(ctx, tally, "huge", "lib", library([ar_member(b"h.O", image), ar_member(b"c.O", ctx.base["c.O"])]),
                 note, readers=[r for r in READERS["lib"] if r[0] in ("zorbind", "zorarc/t")])
    # Libraries of many members, each with its own definition.
    b = ctx.base["b.O"]
    pos = b.find(b"ext1\0")
    for count in (5000, 30000):
        members = []
        for i in range(count):
            img = bytearray(b)
            img[pos:pos + 8] = (b"e%07d" % i)
            members.append(ar_member(b"m%d.O" % i, bytes(img)))
        members.append(ar_member(b"b.O", b))
        run_case(ctx, tally, "huge", "lib", library(members), f"{count} members",
                 readers=[r for r in READERS["lib"] if r[0] != "zorarc/x"])
    # A chain: the input calls c0000000, member i defines c<i> and calls
    # c<i+1> (the last calls the first), so the link takes in every member,
    # one at a time. The names are 8 characters long, as in the template.
    t = ctx.base["t.O"]
    chain = 20000

    def link_member(i, calls):
        img = t.replace(b"aaaaaaa1", b"c%07d" % i)
        return img.replace(b"bbbbbbb1", calls)

    members = [ar_member(b"t%d.O" % i, link_member(i, b"c%07d" % (i + 1))) for i in range(chain - 1)]
    members.append(ar_member(b"last.O", link_member(chain - 1, b"c0000000")))
    start = link_member(999999, b"c0000000").replace(b"c0999999", b"s0000000")
    run_case(ctx, tally, "huge", "lib", library(members), f"a chain of {chain} members (valid)",
             extra={"s.o": start, "a.lkr": big_lkr}, valid=True,
             args=["a.lkr", "s.o", "m.lib", "/l", ".", "/o", "out.cof", "/m", "out.map", "/w", "/x"],
             readers=[READERS["lib"][0]])
    # As many objects on the command line, and the librarian on as many files.
    names = [f"o{i}.o" for i in range(chain)]
    files = {n: link_member(i, b"c%07d" % ((i + 1) % chain)) for i, n in enumerate(names)}
    files["a.lkr"] = big_lkr
    # Replacements for every fourth member of the chain, under its name.
    files.update({f"t{i}.O": link_member(i, b"c%07d" % (i + 1)) for i in range(0, chain - 1, 4)})
    run_case(ctx, tally, "huge", "obj", start,
             f"{chain} objects on the command line (valid)", extra=files, valid=True,
             args=["a.lkr", "m.o"] + names + ["/o", "out.cof", "/w", "/x"], readers=[READERS["obj"][0]])
    run_case(ctx, tally, "huge", "obj", b, f"{chain // 4} objects into a library (valid)", extra=files, valid=True,
             args=["/c", "new.lib"] + names[:chain // 4], readers=[READERS["obj"][1]])
    lib = library(members)
    for label, argv in (("zorarc/x", ["/x", "m.lib"]), ("zorarc/d", ["/d", "m.lib"] + [f"t{i}.O" for i in range(0, chain, 4)]),
                        ("zorarc/r", ["/r", "m.lib"] + [f"t{i}.O" for i in range(0, chain - 1, 4)])):
        run_case(ctx, tally, "huge", "lib", lib, f"{label} on {chain} members (valid)", extra=files, valid=True,
                 args=argv, readers=[r for r in READERS["lib"] if r[0] == label])
    run_case(ctx, tally, "huge", "lib", library([ar_member(b"n" * 255, b), ar_member(b"c.O", ctx.base["c.O"])]),
             "member name of 255 characters")
    # A library made of the same member 100,000 times: one refusal, not 100,000.
    run_case(ctx, tally, "huge", "lib", library([ar_member(b"b.O", b)] * 100000), "one member 100000 times",
             readers=[r for r in READERS["lib"] if r[0] in ("zorbind", "zorarc/t")])
    # Command files.
    data = "DATABANK NAME=g START=0x60 END=0xFF\n"
    lkrs = [
        ("STACK SIZE=0xFFFFFFFF", LKR + "STACK SIZE=0xFFFFFFFF\n"),
        ("STACK SIZE=0xFFFFFFFF RAM=g", LKR + "STACK SIZE=0xFFFFFFFF RAM=g\n"),
        ("HEAP MINSIZE=0xFFFFFFFF", LKR + "HEAP MINSIZE=0xFFFFFFFF\n"),
        ("DATABANK to 0xFFFFFFFF", "CODEPAGE NAME=x START=0 END=0xFFFF\nDATABANK NAME=g START=0 END=0xFFFFFFFF\n"),
        ("SHAREBANK to 0xFFFFFFFF", LKR + "SHAREBANK NAME=s START=0x100 END=0xFFFFFFFF\n"
                                          "SHAREBANK NAME=s START=0x100 END=0xFFFFFFFF\n"),
        ("ACCESSBANK to 0xFFFFFFFF", LKR + "ACCESSBANK NAME=ac START=0x0 END=0xFFFFFFFF\n"),
        ("CODEPAGE 0..0xFFFFFFFF twice", "CODEPAGE NAME=x START=0 END=0xFFFFFFFF\n"
                                         "CODEPAGE NAME=y START=0 END=0xFFFFFFFF\n" + data),
        ("FILL value of 1 MB", "CODEPAGE NAME=x START=0 END=0xFFFF FILL=0x" + "12" * 500000 + "\n" + data),
        ("START past 32 bits", "CODEPAGE NAME=x START=0x1FFFFFFFFF END=0x2FFFFFFFFF\n" + data),
        ("number of 1 MB", "CODEPAGE NAME=x START=0 END=" + "9" * 1000000 + "\n" + data),
        ("NAME of 10 MB", "CODEPAGE NAME=" + "n" * 10_000_000 + " START=0 END=0xFFFF\n" + data),
        ("line of 20 MB of blanks", LKR + " " * 20_000_000 + "\n"),
        ("200,000 code pages", "".join(f"CODEPAGE NAME=p{i} START={2 * i:#x} END={2 * i + 1:#x}\n"
                                       for i in range(200000)) + data),
        ("200,000 SECTION lines", LKR + "".join(f"SECTION NAME=s{i} ROM=x\n" for i in range(200000))),
        ("200,000 LIBPATH lines", LKR + "LIBPATH .\n" * 200000),
        ("FILES of 100,000 names", LKR + "FILES " + " ".join(f"f{i}.o" for i in range(100000)) + "\n"),
        ("INCLUDE of itself", LKR + "INCLUDE m.lkr\n"),
        ("1,000,000 comment lines", LKR + "// c\n" * 1_000_000),
        ("NUL bytes", LKR + "\0" * 1000 + "\n"),
    ]
    for note, text in lkrs:
        run_case(ctx, tally, "huge", "lkr", text.encode("latin-1"), note)
    # Many regions and as many sections, each directed to its own region.
    n = 20000
    lkr = ("CODEPAGE NAME=x START=0 END=0xFF\n" + data +
           "".join(f"CODEPAGE NAME=p{i} START={0x100 + 2 * i:#x} END={0x101 + 2 * i:#x}\n" for i in range(n)) +
           "".join(f"SECTION NAME=s{i} ROM=p{n - 1 - i}\n" for i in range(n)))
    with tempfile.TemporaryDirectory(dir=ctx.root) as cwd:
        with open(os.path.join(cwd, "d.asm"), "w") as f:
            f.write("".join(f"s{i} CODE\n\tnop\n" for i in range(n)) + "\tEND\n")
        subprocess.run([os.path.join(ctx.bin, "harnexgui"), "d.asm", "/o", "/q", "/y", "/p" + DEVICE], cwd=cwd,
                       env=ctx.env(cwd), capture_output=True)
        with open(os.path.join(cwd, "d.O"), "rb") as f:
            directed = f.read()
    run_case(ctx, tally, "huge", "lkr", lkr.encode(), f"{n} code pages x {n} directed sections (valid)",
             extra={"d.O": directed}, args=["m.lkr", "d.O", "/o", "out.cof", "/w", "/x"], valid=True)
    # HEX ranges on a valid executable.
    ranges = [["0x0-0xFFFFFFFF"], ["0xFFFFFFFF-0x0"], ["0x0-0x1FFFFFFFFFF"], ["0x-0x"], ["-"], ["0x10"],
              ["0x0-0x1", "0x0-0x1"], [f"{2 * i:#x}-{2 * i + 1:#x}" for i in range(20000)],
              ["0xFFFFFFFE-0xFFFFFFFF"], ["99999999999999999999-1"]]
    for rs in ranges:
        args = [x for r in rs for x in ("/r", r)] + ["m.cof"]
        run_case(ctx, tally, "huge", "exe", ctx.base["a.cof"], f"plimbo /r {rs[0]} ({len(rs)})", args=args,
                 readers=[READERS["exe"][0]])
    # Command lines.
    exe = ctx.base["a.cof"]
    for argv in (["-n", "1"], ["-n", "0"], ["-n", "-1"], ["-n", "99999999999999999999"], ["-n", "abc"], ["-n"],
                 ["/d", "/d"], ["-q"] * 10000):
        run_case(ctx, tally, "huge", "exe", exe, "tessary " + " ".join(argv[:4]), args=argv + ["m.cof"],
                 readers=[READERS["exe"][2]])
    for argv in (["/a", "INHX99"], ["/a"], ["/r"], ["/q"] * 10000, ["m.cof", "m.cof"], []):
        run_case(ctx, tally, "huge", "exe", exe, "plimbo " + " ".join(argv[:4]), args=argv + ["m.cof"],
                 readers=[READERS["exe"][0]])
    for argv in (["/n", "99999999999999999999"], ["/n", "1"], ["/o"], ["/l", "x" * 100_000], ["/v"] * 10000):
        run_case(ctx, tally, "huge", "lkr", ctx.base["a.lkr"], "zorbind " + " ".join(a[:20] for a in argv[:4]),
                 args=["m.lkr", "a.O", "b.lib", "/l", ".", "/o", "out.cof"] + argv, readers=READERS["lkr"])
    run_case(ctx, tally, "huge", "lib", ctx.base["b.lib"], "zorarc /d of 100,000 names",
             args=["/d", "m.lib"] + [f"n{i}.o" for i in range(100000)], readers=[READERS["lib"][3]])
    run_case(ctx, tally, "huge", "lib", ctx.base["b.lib"], "zorarc /x of 100,000 names",
             args=["/x", "m.lib"] + [f"n{i}.o" for i in range(100000)], readers=[READERS["lib"][2]])
    # Large assembled programs through the linker and both converters, whose
    # listing reads the sources back.
    lines = "".join(f"\tmovlw {i & 0xFF}\n\tnop\n" for i in range(15000))
    # The device holds 64 KB of program.
    pipeline_case(ctx, tally, "30,000 instruction lines",
                  {"big.asm": "\tGLOBAL start\nprog\tCODE\nstart\n" + lines + "\tEND\n"}, BIG_LKR)
    inc = "; a comment line\n" * 20000 + "\tnop\n" * 200
    pipeline_case(ctx, tally, "50 includes of a 20,000-line file",
                  {"big.inc": inc, "big.asm": "prog\tCODE\n" + "\tINCLUDE \"big.inc\"\n" * 50 + "\tEND\n"},
                  BIG_LKR)
    many = "".join(f"s{i}\tCODE\n\tnop\n" for i in range(20000))
    pipeline_case(ctx, tally, "20,000 sections", {"big.asm": many + "\tEND\n"}, BIG_LKR)
    # A 2 MB code section through the linker and both converters.
    img = {note: image for note, image, _ in objects}
    with tempfile.TemporaryDirectory(dir=ctx.root) as cwd:
        env = ctx.env(cwd)
        with open(os.path.join(cwd, "a.lkr"), "wb") as f:
            f.write(big_lkr)
        with open(os.path.join(cwd, "m.o"), "wb") as f:
            f.write(img["code section of 2 MB"])
        subprocess.run([os.path.join(ctx.bin, "zorbind"), "a.lkr", "m.o", "/o", "m.cof", "/w", "/x"], cwd=cwd,
                       env=env, capture_output=True)
        if os.path.exists(os.path.join(cwd, "m.cof")):
            with open(os.path.join(cwd, "m.cof"), "rb") as f:
                run_case(ctx, tally, "huge", "exe", f.read(), "linked executable of 2 MB")
        else:
            tally.add("huge", "zorbind", ["2 MB section did not link"], "")


def pipeline_case(ctx, tally, note, files, lkr):
    """Assembles `files` (big.asm and what it includes), links the object with `lkr` and converts
    the executable: each program's run is measured, and each must succeed."""
    with tempfile.TemporaryDirectory(dir=ctx.root) as cwd, tempfile.TemporaryDirectory(dir=ctx.root) as logdir:
        for n, text in files.items():
            with open(os.path.join(cwd, n), "w") as f:
                f.write(text)
        with open(os.path.join(cwd, "a.lkr"), "w") as f:
            f.write(lkr)
        steps = [("harnexgui", ["harnexgui", "big.asm", "/o", "/q", "/y", "/p" + DEVICE]),
                 ("zorbind", ["zorbind", "a.lkr", "big.O", "/o", "big.cof", "/w", "/x"]),
                 ("plimbo", ["plimbo", "big.cof"]),
                 ("tessary", ["tessary", "big.cof"])]
        for label, argv in steps:
            full = [os.path.join(ctx.bin, argv[0])] + argv[1:]
            r = measure(full, cwd, ctx.env(cwd), logdir)
            why = judge(r, False, full)
            if r.status != 0:
                why.append(f"valid input refused (status {r.status})")
            with ctx.lock:
                tally.add("huge", label, why, note)
                if why:
                    print("   ", r.out.strip()[:600], flush=True)
                elif ctx.verbose:
                    print(f"ok   huge {label} {note}: {r.cpu:.2f} s, {r.rss} KB, {r.written} bytes", flush=True)
            if why:
                break


# ---------------------------------------------------------------------------
# Random mutations


def mutate(rng, data, img):
    d = bytearray(data)
    fields = img.fields() if img else []
    for _ in range(rng.randint(1, 6)):
        k = rng.random()
        if k < 0.45 and fields:
            _, off, width = rng.choice(fields)
            if off + width <= len(d):
                vals = img.values(off, width) or [0]
                v = rng.choice(vals) if rng.random() < 0.7 else rng.getrandbits(8 * width)
                d[off:off + width] = (v & ((1 << (8 * width)) - 1)).to_bytes(width, "little")
        elif k < 0.75 and d:
            d[rng.randrange(len(d))] = rng.getrandbits(8)
        elif k < 0.85 and d:
            d = d[:rng.randrange(len(d))]
        elif d:
            a = rng.randrange(len(d))
            b = min(len(d), a + rng.randint(1, 64))
            at = rng.randrange(len(d))
            d[at:at] = d[a:b]
    return bytes(d)


def random_part(ctx, tally, first, seeds, san_every):
    b, c = ctx.base["b.O"], ctx.base["c.O"]
    for seed in range(first, first + seeds):
        rng = random.Random(seed)
        kind = rng.choice(["obj", "obj", "exe", "exe", "lib", "lib", "lkr"])
        if kind == "obj":
            base = ctx.base[rng.choice(["a.O", "b.O", "c.O"])]
            data = mutate(rng, base, Image(base))
        elif kind == "exe":
            base = ctx.base["a.cof"]
            data = mutate(rng, base, Image(base))
        elif kind == "lib":
            if rng.random() < 0.5:
                data = library([ar_member(b"b.O", mutate(rng, b, Image(b))), ar_member(b"c.O", c)])
            else:
                data = mutate(rng, ctx.base["b.lib"], None)
        else:
            words = ["CODEPAGE", "DATABANK", "SHAREBANK", "ACCESSBANK", "SECTION", "STACK", "HEAP", "INCLUDE",
                     "FILES", "LIBPATH", "LKRPATH", "NAME=x", "NAME=g", "START=0", "END=0xFFFF", "FILL=0x12",
                     "ROM=x", "RAM=g", "SIZE=0x10", "MINSIZE=4", "PROTECTED", "=", "0xFFFFFFFF", "m.lkr", "//",
                     "START=0xFFFFFFFF", "END=0", "\n"]
            lines = LKR.split("\n") + [" ".join(rng.choice(words) for _ in range(rng.randint(1, 8)))
                                       for _ in range(rng.randint(1, 6))]
            rng.shuffle(lines)
            data = "\n".join(lines).encode()
        readers = [rng.choice(READERS[kind])]
        run_case(ctx, tally, "random", kind, data, f"seed {seed}", sanitized=(seed % san_every == 0),
                 readers=readers)


# The converters take only the linker's executable: every other kind of file
# (an object, a library, a cut executable, a file of another format) is
# refused, status 1, with a message that names it and no output written or
# changed (older outputs of its name stand beside it).
CONVERTERS = [("plimbo", ["plimbo"]), ("plimbo8M", ["plimbo", "/a", "INHX8M"]),
              ("plimbo8S", ["plimbo", "/a", "INHX8S"]), ("tessary", ["tessary"]), ("tessary/d", ["tessary", "/d"])]
OLDER_OUTPUTS = {n: b"older output\n" for n in ("m.hex", "m.hxl", "m.hxh", "m.cod", "m.lst")}


def converted(ctx, argv):
    """The files a converter writes from the valid executable, by extension."""
    with tempfile.TemporaryDirectory(dir=ctx.root) as d:
        with open(os.path.join(d, "m.cof"), "wb") as f:
            f.write(ctx.base["a.cof"])
        subprocess.run([os.path.join(ctx.bin, argv[0])] + argv[1:] + ["m.cof"], cwd=d, env=ctx.env(d),
                       capture_output=True)
        out = {}
        for n in os.listdir(d):
            if n != "m.cof":
                with open(os.path.join(d, n), "rb") as f:
                    out[n.rsplit(".", 1)[1]] = f.read()
        return out


def kinds_part(ctx, tally, first, seeds, san_every):
    exe = ctx.base["a.cof"]
    made = converted(ctx, ["plimbo"])
    made.update(converted(ctx, ["tessary"]))
    unflagged = bytearray(exe)
    unflagged[18] &= 0xFD
    flagged = {}
    for n in ("a.O", "b.O", "t.O"):
        d = bytearray(ctx.base[n])
        d[18] |= 0x02
        flagged[n] = bytes(d)
    table = [("object a.O", ctx.base["a.O"]), ("object b.O", ctx.base["b.O"]), ("object t.O", ctx.base["t.O"]),
             ("library", ctx.base["b.lib"]), ("library of the executable", library([ar_member(b"m.cof", exe)])),
             ("executable unflagged", bytes(unflagged)), ("HEX", made.get("hex", b"")),
             ("COD", made.get("cod", b"")), ("listing", made.get("lst", b"")), ("linker script", ctx.base["a.lkr"]),
             ("text", b"this is no executable\n"), ("empty", b""), ("one byte", b"\x40"),
             ("archive magic alone", b"!<arch>\n")]
    for cut in range(len(exe)):
        table.append((f"executable cut at {cut}", exe[:cut]))
    for seed in range(first, first + seeds):
        rng = random.Random(seed)
        n = rng.choice(["a.O", "b.O", "t.O", "b.lib"])
        base = ctx.base[n]
        table.append((f"seed {seed}: {n} cut", base[:rng.randrange(len(base) + 1)]))
        table.append((f"seed {seed}: random bytes", bytes(rng.randrange(256) for _ in range(rng.randrange(2, 600)))))
        # Any image whose flag word lacks F_EXEC, whatever else it says.
        d = bytearray(exe)
        d[18:20] = (rng.randrange(0x10000) & ~0x0002).to_bytes(2, "little")
        table.append((f"seed {seed}: executable, flags {int.from_bytes(d[18:20], 'little'):#06x}", bytes(d)))
    for i, (note, data) in enumerate(table):
        for label, argv in CONVERTERS:
            run_case(ctx, tally, "kinds", "exe", data, note, sanitized=(i % san_every == 0), extra=OLDER_OUTPUTS,
                     readers=[(label, "m.cof", argv + ["m.cof"], [])], refused=True)
    for label, argv in CONVERTERS:
        # The executable itself: taken (INHX8S holds no 8-bit program memory).
        run_case(ctx, tally, "kinds", "exe", exe, "executable", extra=OLDER_OUTPUTS,
                 readers=[(label, "m.cof", argv + ["m.cof"], [])], valid=label != "plimbo8S",
                 refused=label == "plimbo8S")
        # Objects flagged as executables are read as such: no crash, no runaway.
        for n, data in flagged.items():
            run_case(ctx, tally, "kinds", "exe", data, f"{n} flagged executable", extra=OLDER_OUTPUTS,
                     readers=[(label, "m.cof", argv + ["m.cof"], [])])


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    opts = dict(a[2:].split("=", 1) if "=" in a else (a[2:], "1") for a in sys.argv[1:] if a.startswith("--"))
    bin_dir = os.path.abspath(args[0] if args else "build/bin")
    san_dir = os.path.abspath(opts["san"]) if "san" in opts else None
    parts = opts.get("only", "field,huge,random,kinds").split(",")
    with tempfile.TemporaryDirectory(prefix="tool_limits.") as root:
        ctx = Env(bin_dir, san_dir, root)
        ctx.verbose = "verbose" in opts
        ctx.lock = threading.Lock()
        jobs = int(opts.get("jobs", 1))
        ctx.pool = concurrent.futures.ThreadPoolExecutor(jobs) if jobs > 1 else None
        ctx.pending = []
        ctx.prepare()
        tally = Tally()
        if "field" in parts:
            field_part(ctx, tally, int(opts.get("san-every", 5)))
            drain(ctx)
        if "huge" in parts:
            huge_part(ctx, tally)
            drain(ctx)
        for name, seeded_part in (("random", random_part), ("kinds", kinds_part)):
            if name in parts:
                first = int(opts.get("first", 1))
                seeds = int(opts.get("seeds", 2000))
                print(f"{name} seeds {first}..{first + seeds - 1}")
                seeded_part(ctx, tally, first, seeds, int(opts.get("san-every", 5)))
                drain(ctx)
        failures = tally.report()
    print(f"failures: {failures}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
