#!/usr/bin/env python3
"""Random assembler sources whose lines are SET lines of random operand
expressions, for scripts/asm_expr_diff.sh.

Usage: asm_expr_gen.py SEED LINES [MODE] > source.asm

MODE "wide" (the default): each line assigns a new symbol (v0, v1, ...) an expression of every shape
the operand reader meets: groups nested up to the length of a line,
unmatched and stray parentheses, quoted characters (parentheses and quotes
among them), unary operators before groups and operands, operators of every
precedence with and without blanks, numbers in every notation, known and
unknown symbols. Most expressions are well formed; some are not, so that
the reports of bad operands are compared too. Lines stay within the
assembler's 200 characters.

MODE "plain": lines of the notations the assembler reads most (names,
digits, hexadecimal numbers, every operator, unary operators, operator
words, groups), with what turns such a text into a report: undefined and
forward names, names of macros, division by zero, HIGH of a large value,
octal digits 8 and 9 and hexadecimal letters under each radix (RADIX lines
come between), long names cut to 32 characters, and LOCAL names inside
macro expansions; as SET lines and as DW data.

MODE "object": the same texts for an object file (/o): labels of two code
sections, external and global names, and the location counter among the
operands, in SET lines, instructions and DW data, so that relocatable
operands (kept as trees) meet constant ones. In both, the sources of even
seeds have no text that draws an error, so that their output is made.
"""
import random
import sys

BINARY = ["+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>", "==", "!=", "<", ">", "<=", ">=", "&&", "||"]
UNARY = ["-", "~", "!", "LOW ", "HIGH ", "UPPER "]
SYMBOLS = ["sa", "sb", "sc", "big", "neg"]


def atom(r):
    k = r.randrange(12)
    if k < 4:
        return str(r.randrange(0, 300))
    if k == 4:
        return "0x%X" % r.randrange(0, 1 << 32)
    if k == 5:
        return r.choice(["'('", "')'", "'a'", "'\\''", "'\"'", "\"(\"", "A'z'", "H'1F'", "B'101'", "D'99'"])
    if k == 6:
        return r.choice(["0FFh", "17o", "101b", "99d", ".12", "\\17"])
    if k == 7:
        return "$"
    return r.choice(SYMBOLS)


def expr(r, budget, depth=0):
    """An expression of at most about `budget` characters."""
    if budget < 6 or depth > 120:
        return atom(r)
    k = r.randrange(10)
    if k < 3:
        # A deep chain of groups.
        n = r.randrange(1, max(2, budget // 3))
        inner = expr(r, budget - 2 * n, depth + n)
        return "(" * n + inner + ")" * n
    if k < 6:
        left = expr(r, budget // 2, depth + 1)
        right = expr(r, budget - len(left) - 4, depth + 1)
        op = r.choice(BINARY)
        blank = r.choice(["", " "])
        return left + blank + op + blank + right
    if k < 8:
        inner = expr(r, budget - 8, depth + 1)
        u = r.choice(UNARY)
        if r.randrange(2):
            return u + "(" + inner + ")"
        return u + atom(r)
    return "(" + expr(r, budget - 2, depth + 1) + ")"


def damage(r, text):
    """Now and then a well-formed expression made bad."""
    k = r.randrange(14)
    if k == 0 and "(" in text:
        i = text.index("(")
        return text[:i] + text[i + 1:]  # a stray ')'
    if k == 1 and ")" in text:
        i = text.rindex(")")
        return text[:i] + text[i + 1:]  # an unmatched '('
    if k == 2:
        i = r.randrange(len(text) + 1)
        return text[:i] + r.choice(["(", ")", "'", "\"", " ", "@", "+", "()"]) + text[i:]
    if k == 3:
        return text + r.choice(["+", "(", "-", " *", ")"])
    return text


# Defined names, most of them: the two long ones are one name of 32
# characters; fw is defined after its uses; the last four are no symbols.
PLAIN_SYMBOLS = ["sa", "sb", "sc", "big", "neg", "_u?x", "@k", "sa", "sb", "sc", "@k", "fw",
                 "a234567890123456789012345678901234", "a234567890123456789012345678901299",
                 "#h", "nosuch", "mac", "lower", "Highest"]
PLAIN_HEAD = ["        processor MRVF03", "        radix   dec", "sa      set     5", "sb      set     -3",
              "sc      set     0x1234", "big     set     0x7FFFFFFF", "neg     set     -0x80000000",
              "a234567890123456789012345678901234 set 77", "_u?x    set     0x12345", "#h      set     300",
              "@k      set     -1"]
WORDS = ["LOW ", "HIGH ", "UPPER ", "PAGE ", "BANK ", "low", "high ", "SCNSZ_LOW "]


def plain_atom(r, names, clean):
    k = r.randrange(40)
    if k < 12:
        return str(r.choice([r.randrange(0, 10), r.randrange(0, 300), r.randrange(0, 1 << 33)]))
    if k < 14:
        return r.choice(["0x", "0X", "7x"]) + "%X" % r.randrange(0, 1 << 36)
    if k < 16 and not clean:
        return r.choice(["1F", "0FF", "12ab", "9", "8", "077", "0x", "1Fh", "12'", "0x1G", ".5", "$"])
    return r.choice(names[:14] if clean else names)


def plain_expr(r, budget, names, clean, depth=0):
    """An expression of the notations the assembler reads most."""
    if budget < 6 or depth > 60:
        return plain_atom(r, names, clean)
    k = r.randrange(12)
    blank = r.choice(["", "", " "])
    if k < 5:
        left = plain_expr(r, budget // 2, names, clean, depth + 1)
        right = plain_expr(r, budget - len(left) - 4, names, clean, depth + 1)
        ops = ["+", "-", "*", "&", "|", "^", "<<", ">>", "==", "!=", "<", ">", "<=", ">=", "&&", "||"]
        return left + blank + r.choice(ops if clean else BINARY + ["+", "-", "*", "/", "%"]) + blank + right
    if k < 7:
        inner = plain_expr(r, budget - 8, names, clean, depth + 1)
        u = r.choice(["-", "+", "~", "!", "-", "--", "~ ", "LOW ", "HIGH ", "UPPER ", "low", "high "] +
                     ([] if clean else ["- ", "PAGE ", "BANK ", "SCNSZ_LOW "]))
        text = u + "(" + inner + ")" if r.randrange(2) or u in ("low", "high") else u + plain_atom(r, names, clean)
        # A unary operator other than a minus is no primary of a binary
        # operator: a clean text keeps it in a group of its own.
        return "(" + text + ")" if clean and u != "-" else text
    if k < 9:
        return "(" + plain_expr(r, budget - 2, names, clean, depth + 1) + ")"
    if k == 9 and not clean and r.randrange(4) == 0:
        return plain_atom(r, names, clean) + r.choice(["/0", "%0", "/(sa-5)", " / 0"])
    return plain_atom(r, names, clean)


def plain_text(r, room, names, clean):
    budget = lambda: r.choice([12, 40, 120, room])
    text = plain_expr(r, budget(), names, clean)
    while len(text) > room:
        text = plain_expr(r, budget(), names, clean)
    if not clean and r.randrange(20) == 0:
        text = damage(r, text)
    return text[:room]


def plain_lines(r, lines, names, clean, head_of, relocatable=()):
    out = []
    for n in range(lines):
        k = r.randrange(40)
        if k == 0 and not clean and r.randrange(3) == 0:
            out.append("        radix   " + r.choice(["dec", "hex", "oct"]))
            continue
        head = head_of(n, k)
        if relocatable and head.startswith("  ") and r.randrange(4) == 0:
            # A relocatable operand of a form the linker resolves: a label
            # and a constant group, or two labels of one section.
            label = r.choice(relocatable)
            text = plain_text(r, 100, names, clean)
            form = r.choice(["(%(t)s) + %(l)s", "%(l)s + (%(t)s)", "%(l)s - (%(t)s)", "last - first + (%(t)s)",
                             "%(l)s"])
            out.append(head + form % {"t": text, "l": label})
            continue
        out.append(head + plain_text(r, 200 - len(head), names, clean))
    return out


def line_head(data_below, second, second_below):
    """The start of line n, as k (0 to 39) falls: DW data, `second`, or the
    SET of a new name."""
    def head(n, k):
        if k < data_below:
            return "        dw      "
        if k < second_below:
            return second
        return "%-8sset     " % ("v%d" % n)
    return head


def plain_main(r, lines, clean):
    names = PLAIN_SYMBOLS + ["loc"]
    out = PLAIN_HEAD + ["mac     macro   x", "        local   loc", "loc     set     x + 1",
                        "v_m     set     loc * 2 + x", "        endm"]
    out += plain_lines(r, lines, names, clean, line_head(6, "        mac     ", 9))
    out += ["fw      equ     9", "        end"]
    return out


def object_main(r, lines, clean):
    names = PLAIN_SYMBOLS + ["ext_fn", "first", "last", "other", "glob", "$", "kk"]
    out = PLAIN_HEAD + ["        extern  ext_fn", "        global  glob", "kk      equ     3", "mac     macro   x",
                        "        endm", "main    code", "first   nop", "glob    nop"]
    head = line_head(8, "        movlw   ", 16)
    half = lines // 2
    labels = ("first", "glob", "ext_fn", "last", "$")
    out += plain_lines(r, half, names, clean, head, labels)
    out += ["last    nop", "two     code", "other   nop"]
    out += plain_lines(r, lines - half, names, clean, head, labels + ("other",))
    out += ["fw      equ     9", "        end"]
    return out


def main():
    seed, lines = int(sys.argv[1]), int(sys.argv[2])
    mode = sys.argv[3] if len(sys.argv) > 3 else "wide"
    r = random.Random(seed)
    if mode in ("plain", "object"):
        # Every other seed reports nothing, so that its output file is made
        # and compared too.
        clean = seed % 2 == 0
        out = plain_main(r, lines, clean) if mode == "plain" else object_main(r, lines, clean)
        sys.stdout.write("\n".join(out) + "\n")
        return
    out = ["        processor MRVF03", "        radix   dec", "sa      set     5", "sb      set     -3",
           "sc      set     0x1234", "big     set     0x7FFFFFFF", "neg     set     -0x80000000"]
    for n in range(lines):
        name = "v%d" % n
        head = "%-8sset     " % name
        room = 200 - len(head)
        text = expr(r, r.choice([20, 60, 120, room]))
        while len(text) > room:
            text = expr(r, r.choice([20, 60, 120, room]))
        out.append((head + damage(r, text))[:200])
    out.append("        end")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
