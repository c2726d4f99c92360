#!/usr/bin/env python3
"""Random assembler sources whose lines are SET lines of random operand
expressions, for scripts/asm_expr_diff.sh.

Usage: asm_expr_gen.py SEED LINES > source.asm

Each line assigns a new symbol (v0, v1, ...) an expression of every shape
the operand reader meets: groups nested up to the length of a line,
unmatched and stray parentheses, quoted characters (parentheses and quotes
among them), unary operators before groups and operands, operators of every
precedence with and without blanks, numbers in every notation, known and
unknown symbols. Most expressions are well formed; some are not, so that
the reports of bad operands are compared too. Lines stay within the
assembler's 200 characters.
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


def main():
    seed, lines = int(sys.argv[1]), int(sys.argv[2])
    r = random.Random(seed)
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
