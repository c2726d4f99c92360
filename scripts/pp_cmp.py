#!/usr/bin/env python3
"""Compares two preprocessed texts token by token, per section, for
scripts/pp-diff.sh.

    pp_cmp.py OURS.i ORACLE.i

Both texts are cut into C tokens as the compiler's scanner would read them:
comments (which the preprocessor should have removed; one written by
joining two slashes is read as the compiler would read it) and white
space are dropped, and so are line markers ("#line N", "# N" at a line
start). The token streams are cut into sections at the identifiers
CASE_<n> that pp_gen.py writes; every section whose tokens differ is
printed with both token lists. Exit status 0 when every section agrees,
1 when one differs, 2 when a file cannot be read.
"""

import re
import sys

PUNCT = ["...", "<<=", ">>=", "->", "++", "--", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||",
         "*=", "/=", "%=", "+=", "-=", "&=", "^=", "|=", "##"]
TOKEN = re.compile(r"""
    (?P<ws>[ \t\r\f\v\n]+)
  | (?P<comment>/\*.*?(\*/|\Z)|//[^\n]*)
  | (?P<string>L?"(\\.|\\\n|[^"\\\n])*")
  | (?P<char>L?'(\\.|\\\n|[^'\\\n])*')
  | (?P<number>\.?[0-9]([eEpP][+-]|[A-Za-z0-9_.])*)
  | (?P<ident>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<punct>""" + "|".join(re.escape(p) for p in PUNCT) + r"""|.)
""", re.X | re.S)
MARKER = re.compile(r"^[ \t]*#[ \t]*(line[ \t]+)?[0-9]+([ \t].*)?$", re.M)
SECTION = re.compile(r"CASE_([0-9]+|END)$")


def tokens(text):
    text = MARKER.sub("", text)
    out = []
    for m in TOKEN.finditer(text):
        kind = m.lastgroup
        if kind not in ("ws", "comment"):
            out.append(m.group())
    return out


def sections(toks):
    """Section name -> its tokens, in order; tokens before the first
    section under ""."""
    out = {"": []}
    order = [""]
    cur = ""
    for t in toks:
        if SECTION.match(t):
            cur = t
            if cur in out:  # a section seen twice: keep both apart
                cur = t + "'"
            out[cur] = []
            order.append(cur)
        else:
            out[cur].append(t)
    return order, out


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: pp_cmp.py OURS.i ORACLE.i\n")
        return 2
    try:
        with open(argv[1], encoding="latin-1") as f:
            ours = f.read()
        with open(argv[2], encoding="latin-1") as f:
            oracle = f.read()
    except OSError as e:
        sys.stderr.write("pp_cmp.py: %s\n" % e)
        return 2
    o_order, o_secs = sections(tokens(ours))
    r_order, r_secs = sections(tokens(oracle))
    bad = 0
    for name in r_order + [n for n in o_order if n not in r_secs]:
        a, b = o_secs.get(name), r_secs.get(name)
        if a == b:
            continue
        bad += 1
        print("%s differs:" % (name or "text before the first section"))
        print("  ours:   %s" % (" ".join(a) if a is not None else "(section missing)"))
        print("  oracle: %s" % (" ".join(b) if b is not None else "(section missing)"))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
