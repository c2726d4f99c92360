#!/usr/bin/env python3
"""Names that look like options, handed from one program to another, run by
hand (on either build):

    scripts/name_args_round.py [BIN] [--seeds=N] [--first=S] [--jobs=J] [--verbose]

BIN (default build/bin) holds zorvan, zorvan-extended, zorvan-traditional
and zorpre. For each seed the script draws names from a small grammar: a
prefix that is one of the programs' own options or a character an option
starts with ('-', '--', '+', '@', '/' for an absolute name, blanks, "-o",
"-e", "-d", "-i", "-p", "-fo", "-fe", "-I", "-D", "-E", "-tp", "--extended",
"--no-extended", "--help", "--define=", "--include=", ...), then letters,
digits, dots, dashes, blanks, '+' and '@', and trailing blanks at times.
It names with them the source, the include directory, the macro's value,
the object file and the error file, passes each option's value after a
blank or joined to it (`-fo NAME`, `-fo=NAME`, `-INAME`, `-DV=VALUE`), and
the source after "--" (a name beginning with '-'), by its absolute name or
as it is; then it runs one of the programs that start another (zorvan with
and without --extended, both compiler programs; zorpre alone, which starts
none, for its own names) with standard input holding another program.

A run passes when the source named is compiled with the include directory
and macro value named (the object holds the source's and the header's
symbols and not standard input's), into the object named, with its warning
in the error file named. Counts per program are printed at the end; the
status is 1 when any run failed.
"""
import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile
import threading

PREFIXES = ["-", "--", "+", "@", " ", "  ", "\t", "-o", "-e", "-d", "-i", "-w", "-v", "-p", "-fo", "-fe", "-I",
            "-D", "-E", "-tp", "-O-", "-nw", "-?", "--extended", "--no-extended", "--help", "--define=",
            "--include=", "--output=", "--error=", "-pa", "@file", "+x", "-x", ""]
BODY = "abcxyz0129._-+@ "
PROGRAMS = [["zorvan-traditional"], ["zorvan-extended"], ["zorvan"], ["zorvan", "--extended"]]


def draw_name(rng):
    name = rng.choice(PREFIXES) + "".join(rng.choice(BODY) for _ in range(rng.randint(1, 8)))
    if rng.random() < 0.2:
        name += " " * rng.randint(1, 2)
    return name


def env_in(d):
    e = dict(os.environ)
    e["HOME"] = e["XDG_CONFIG_HOME"] = e["TMPDIR"] = d
    e["ASAN_OPTIONS"] = "detect_leaks=0"
    return e


def holds(path, text):
    try:
        with open(path, "rb") as f:
            return text.encode() in f.read()
    except OSError:
        return False


def one_seed(bin_dir, root, seed):
    rng = random.Random(seed)
    with tempfile.TemporaryDirectory(dir=root) as d:
        with open(os.path.join(d, "other.c"), "w") as f:
            f.write("int from_stdin;\n")
        names = set()

        def fresh():
            while True:
                n = draw_name(rng)
                if n not in names and n.strip() not in (".", ".."):
                    names.add(n)
                    return n

        stem, inc, obj, err = fresh(), fresh(), fresh(), fresh()
        number = str(seed % 1000 + 1)
        value = rng.choice(["-", "- ", " -"]) + number
        os.mkdir(os.path.join(d, inc))
        with open(os.path.join(d, inc, "hdr.h"), "w") as f:
            f.write(f"int from_header_{seed};\n")
        source = stem + ".c"
        with open(os.path.join(d, source), "w") as f:
            f.write(f'#include "hdr.h"\n#if V != -{number}\n#error wrong value\n#endif\n'
                    f"int from_file_{seed};\nint *warned = 5;\n")
        program = rng.choice(PROGRAMS)
        # Options in groups (an option with its value), the source among them.
        groups = [[a] for a in program[1:]]
        if rng.random() < 0.7:
            groups += ([[f"-fo={obj}"], [f"-fe={err}"]] if rng.random() < 0.5 else [["-fo", obj], ["-fe", err]])
        else:
            obj, err = stem + ".o", stem + ".err"
        groups += ([[f"-I{inc}"], [f"-DV={value}"]] if rng.random() < 0.5 else [["-I", inc], ["-D", f"V={value}"]])
        rng.shuffle(groups)
        form = rng.choice(["dashes", "absolute", "bare"])
        if form == "absolute":
            groups.insert(rng.randrange(len(groups) + 1), [os.path.join(d, source)])
        elif form == "dashes" or source.startswith("-"):
            groups.append(["--", source])
        else:
            groups.insert(rng.randrange(len(groups) + 1), [source])
        args = [a for g in groups for a in g]
        with open(os.path.join(d, "other.c"), "rb") as stdin:
            p = subprocess.run([os.path.join(bin_dir, program[0])] + args, cwd=d, env=env_in(d), stdin=stdin,
                               capture_output=True)
        out = (p.stdout + p.stderr).decode("latin-1")
        why = []
        if p.returncode != 0:
            why.append(f"status {p.returncode}: {out.strip()[-300:]}")
        o = os.path.join(d, obj)
        if not holds(o, f"from_file_{seed}"):
            why.append("object lacks the source's symbol")
        if not holds(o, f"from_header_{seed}"):
            why.append("object lacks the header's symbol")
        if holds(o, "from_stdin"):
            why.append("standard input compiled")
        if not holds(os.path.join(d, err), "Warning[2054]"):
            why.append("error file lacks the warning")
        # zorpre alone: the same names as its own options' values.
        pre = ["-e", err + ".pp", "-o", obj + ".i", "-i", inc, "-d", f"V={value}", "--", source]
        with open(os.path.join(d, "other.c"), "rb") as stdin:
            q = subprocess.run([os.path.join(bin_dir, "zorpre")] + pre, cwd=d, env=env_in(d), stdin=stdin,
                               capture_output=True)
        if q.returncode != 0 or not holds(os.path.join(d, obj + ".i"), f"from_file_{seed}") \
                or not holds(os.path.join(d, obj + ".i"), f"from_header_{seed}"):
            why.append(f"zorpre: status {q.returncode}")
        return " ".join(program), why, repr(args)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    opts = dict(a[2:].split("=", 1) if "=" in a else (a[2:], "1") for a in sys.argv[1:] if a.startswith("--"))
    bin_dir = os.path.abspath(args[0] if args else "build/bin")
    first, seeds = int(opts.get("first", 1)), int(opts.get("seeds", 500))
    tally, failures = {}, 0
    lock = threading.Lock()
    print(f"seeds {first}..{first + seeds - 1}")
    with tempfile.TemporaryDirectory(prefix="name_args.") as root, \
            concurrent.futures.ThreadPoolExecutor(int(opts.get("jobs", 2))) as pool:
        for fut in [pool.submit(one_seed, bin_dir, root, s) for s in range(first, first + seeds)]:
            program, why, what = fut.result()
            with lock:
                row = tally.setdefault(program, [0, 0])
                row[0] += 1
                if why:
                    row[1] += 1
                    failures += 1
                    print(f"FAIL {program} {what}: {'; '.join(why)}", flush=True)
                elif "verbose" in opts:
                    print(f"ok   {program} {what}", flush=True)
    print("program                runs  failures")
    for program, (n, f) in sorted(tally.items()):
        print(f"{program:22} {n:5} {f:5}")
    print(f"failures: {failures}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
