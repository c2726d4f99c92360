#!/usr/bin/env python3
"""Random preprocessing input for scripts/pp-diff.sh.

    pp_gen.py [--avoid SHAPE[,SHAPE...]] SEED OUT.c
    pp_gen.py --shapes

Writes one C source of macro definitions and uses, valid preprocessing
input for a C89 preprocessor (C99 for variadic macros and empty
arguments), the same for the same seed. The source is a row of sections,
each starting with a line holding only the identifier CASE_<n>; a
section's macros have names of their own (with the section's number), so
a difference stays in its section. A section is one of:

- object-like macros in chains, referring to later ones, to themselves
  and to each other in a cycle, uses among other tokens;
- function-like macros of 0 to 4 parameters whose bodies call each other
  and name object-like ones; calls with nested parentheses, string
  literals and character constants (with quotes and backslash escapes),
  nested and chained calls, empty arguments, calls across line ends,
  comments of both kinds among the arguments; names of function-like
  macros alone (not called), produced by an expansion and called by the
  text after it, or followed by a "(" on the next line;
- # and ## in function-like macros: stringized arguments, pastes making
  identifiers, numbers, operators and other macros' names, empty operands;
- variadic macros with __VA_ARGS__, with no, one and several arguments;
- #if/#elif/#else/#endif, #ifdef and #ifndef, nested, with defined and
  integer expressions (macros, character constants, every operator but
  the comma) whose values and partial values stay within the 32-bit
  signed range; operands of / % << >> are non-negative and in range, and
  unsigned values meet no negative ones (a character constant written
  with an escape counts as unsigned, as this preprocessor takes it; a
  shift has its left operand's type); macros defined inside groups and
  tested later;
- #undef and redefinition with the same text (white space may differ);
- tokens around expansions that would run together if written without
  a blank (a + before a macro ending in +, empty macros between tokens);
- directives written in other ways: blanks around the # and the name,
  comments among and after the operands and after #else and #endif, line
  splices in a replacement list, a call's arguments and a name, the null
  directive, an object-like macro whose replacement list follows its name
  without a blank.

Shapes can be left out with --avoid. The last three differ from a C
preprocessor by this one's design (pp-diff.sh -x leaves them out); the
others were differences until they were mended and stay as checks:

  litargs     commas, parentheses and comment openers inside string
              literals and character constants in a macro call's arguments
  stringize   # applied to arguments holding string literals, character
              constants with a backslash or a double quote, more than one
              blank, comments or line ends; "# x" with a blank
  argexpand   results that depend on an argument being macro-expanded
              before substitution: an argument naming a macro passed on to
              # or ## through another macro, a macro expanding to a comma
              passed on to another macro's call, an argument whose
              expansion calls the macro being called
  linecomment line comments among a call's arguments
  emptycall   a line end between the parentheses of a call of a macro
              without parameters
  bodyquote   the character constant '"' in a replacement list
  glue        tokens that run together into other tokens when an
              expansion is written without a blank before it or between
              a parameter and its neighbour (a + before a macro starting
              with +, an empty macro between two /)
  dircomment  a comment between the # and the name of a directive
  deadexpr    #elif lines that a C preprocessor does not evaluate (after a
              taken group) naming a macro that the taken group undefined
              (a function-like one called, an object-like one divided by):
              evaluated here, and the error fails the run
  namepunct   an object-like macro whose replacement list follows its
              name without a blank (#define M+1, valid in C89; refused here)
  ppnumber    a macro's name at the end of a number (1M where M is a
              macro: one preprocessing number in C, expanded here; no
              valid C either way)
"""

import random
import sys

SHAPES = ("litargs", "stringize", "argexpand", "linecomment", "emptycall", "bodyquote", "glue", "dircomment",
          "deadexpr", "namepunct", "ppnumber")

IDENTS = ["a", "b", "c", "x", "y", "foo", "bar", "q_1", "tmp", "val"]
# No number with a sign in it: the oracle's output joins one to an
# identifier before it (x1e+5 from x and 1e+5), a fault of its own.
NUMBERS = ["0", "1", "2", "7", "42", "0x1F", "017", "3u", "10L", "65535", "1.5", "2e3", ".5", "1e5"]
OPERATORS = ["+", "-", "*", "/", "%", "<<", ">>", "==", "!=", "&&", "||", "->", ".", "[", "]",
             "{", "}", ";", "=", "+=", "~", "!", "&", "|", "^", "<", ">", "<=", "++", "--", ":"]
# Literals a macro call's arguments may hold in every mode. No wide ones:
# the oracle's output joins one to a name or number an expansion ends with
# (cL"w" from c and L"w"), a fault of its own.
PLAIN_LITS = ['"abc"', '"a b"', '""', '"x-y"', "'a'", "'0'", "' '", '"a\\"b"', "'\\''",
              '"\\\\"', "'\"'", '"it\'s"', "'\\n'", '"\\t"', "'\\\\'"]
# Literals a stringized argument may hold without the stringize shape.
STRINGIZE_SAFE_LITS = ["'a'", "'0'", "' '", "'x'"]
# Literals whose commas, parentheses or comment openers a call splits on.
TRICKY_LITS = ['"a,b"', '"(x"', '")"', '"/*"', "','", "'('", "')'", '"a/*b*/c"', '"//"',
               '"x,(y"', "'/'", '"a)b,c("', '"*/"']


class Gen:
    def __init__(self, seed, avoid):
        self.r = random.Random(seed)
        self.avoid = set(avoid)
        self.lines = []

    def on(self, shape):
        return shape not in self.avoid

    def ch(self, seq):
        return self.r.choice(seq)

    def p(self, prob):
        return self.r.random() < prob

    # ---- pieces of text ------------------------------------------------

    def join(self, items, seps):
        """Joins items with separators chosen from seps, never letting two
        items form a comment opener or a different token by accident of
        the generator's intention (adjacent items may merge; both sides
        read the same source)."""
        out = ""
        for it in items:
            if out and it:
                sep = self.ch(seps)
                if sep == "" and (out[-1] in "/*+-<>=&|.%^!:'\"" or it[0] in "/*+-<>=&|.%^!:'\"(" or
                                  (out[-1].isalnum() or out[-1] == "_") and (it[0].isalnum() or it[0] == "_")):
                    sep = " "
                # The oracle's output runs a name an expansion ends with
                # into a number after it (b1. from b and 1.), a fault of
                # its own: a blank before every number.
                if sep == "" and (it[0].isdigit() or it[0] == "."):
                    sep = " "
                if sep.startswith("/") and out[-1] == "/":
                    sep = " " + sep
                out += sep
            out += it
        return out

    def call_seps(self):
        """Separators between the tokens of a call's arguments."""
        seps = [" ", " ", "", "  ", "\t", "\n", "/* c */", "/*\n*/", "/**/", "\n  "]
        if self.on("linecomment"):
            seps += ["// x\n", "// a, (b\n", "//)\n"]
        return seps

    def atom(self, lits):
        k = self.r.random()
        if k < 0.35:
            return self.ch(IDENTS)
        if k < 0.6:
            return self.ch(NUMBERS)
        if k < 0.85 or not lits:
            return self.ch(OPERATORS)
        return self.ch(lits)

    def body_lits(self):
        return [x for x in PLAIN_LITS if self.on("bodyquote") or x != "'\"'"]

    def arg_lits(self):
        return PLAIN_LITS + (TRICKY_LITS if self.on("litargs") else [])

    def arg(self, ctx, depth=0, macros=(), lits=None, seps=None, max_items=3, forbid=frozenset()):
        """The text of one macro argument: atoms, parenthesised groups with
        commas, the names of the object-like macros among macros and calls
        of the function-like ones."""
        lits = lits if lits is not None else self.arg_lits()
        seps = seps if seps is not None else self.call_seps()
        objs = [m for m in macros if m in ctx["objs"]] if macros else []
        funcs = [m for m in macros if m in ctx["funcs"]] if macros else []
        items = []
        for _ in range(self.r.randint(0, max_items)):
            k = self.r.random()
            if k < 0.15 and depth < 2:
                inner = [self.arg(ctx, depth + 1, macros, lits, seps, 2, forbid)
                         for _ in range(self.r.randint(1, 3))]
                items.append("(" + ",".join(inner) + ")")
            elif k < 0.3 and objs:
                items.append(self.ch(objs))
            elif k < 0.4 and funcs and depth < 2:
                items.append(self.call(ctx, self.ch(funcs), depth + 1, forbid=forbid))
            else:
                items.append(self.atom(lits))
        return self.join(items, seps) if items else ""

    def closure(self, ctx, name):
        """The macros whose names an expansion of name can bring, itself
        included."""
        seen, todo = set(), [name]
        while todo:
            m = todo.pop()
            if m not in seen:
                seen.add(m)
                todo += ctx["refs"].get(m, [])
        return seen

    def arg_macros(self, ctx, name, forbid):
        """The section's macros that a call of name may take in its
        arguments, and the macros its nested calls must keep away from.
        Without argexpand none whose expansion reaches the called macro or
        one it calls, none when it stringizes or pastes (also through
        others), and none expanding to a comma when it passes an argument
        on to another call."""
        every = ctx["objs"] + ctx["funcs"]
        reach = self.closure(ctx, name)
        if self.on("argexpand"):
            # Still none expanding to a comma where that makes a call of
            # too many arguments (invalid).
            if reach & ctx["nests"]:
                forbid = forbid | ctx["commas"]
            return [m for m in every if not self.closure(ctx, m) & forbid], forbid
        forbid = forbid | reach
        if reach & ctx["hashes"]:
            return [], forbid
        ok = [m for m in every if not self.closure(ctx, m) & forbid]
        if reach & ctx["nests"]:
            # Also in the arguments of calls inside the argument.
            forbid = forbid | ctx["commas"]
            ok = [m for m in ok if not self.closure(ctx, m) & forbid]
        return ok, forbid

    def call(self, ctx, name, depth=0, seps=None, forbid=frozenset()):
        """A call of the section's function-like macro name with the right
        number of arguments."""
        nparams, variadic = ctx["arity"][name]
        macros, forbid = self.arg_macros(ctx, name, forbid)
        args = [self.arg(ctx, depth, macros, forbid=forbid) for _ in range(nparams)]
        if variadic:
            if nparams and self.p(0.3):
                args.append("")
            else:
                args += [self.arg(ctx, depth, macros, forbid=forbid) for _ in range(self.r.randint(1, 3))]
        text = name
        if self.p(0.3):
            text += self.ch([" ", "\n", "/* c */", "\n\n"])
        text += "("
        if nparams == 0 and not variadic:
            return text + self.ch(["", " ", "\n"] if self.on("emptycall") else ["", " "]) + ")"
        parts = []
        for a in args:
            parts.append(self.ch(["", " ", "\n"]) + a + self.ch(["", " ", "\n"]))
        return text + ",".join(parts) + ")"

    def body(self, params, ctx, n=None, lits=None, refs=None):
        """A replacement list of atoms, parameters and the section's macros
        (no # or ##); the macros it names are added to refs."""
        lits = lits if lits is not None else PLAIN_LITS + TRICKY_LITS
        if not self.on("bodyquote"):
            lits = [x for x in lits if x != "'\"'"]
        refs = refs if refs is not None else []
        items = []
        for _ in range(n if n is not None else self.r.randint(0, 5)):
            k = self.r.random()
            if params and k < 0.35:
                items.append(self.ch(params))
            elif k < 0.45 and ctx["objs"]:
                items.append(self.ch(ctx["objs"]))
                refs.append(items[-1])
            elif k < 0.55 and ctx["funcs"]:
                f = self.ch(ctx["funcs"])
                n_p, var = ctx["arity"][f]
                args = []
                # __VA_ARGS__ may hold commas: only in the callee's own
                # variable part.
                plain = [q for q in params if q != "__VA_ARGS__"]
                for i in range(n_p + (1 if var else 0)):
                    if var and i == n_p and "__VA_ARGS__" in params and self.p(0.6):
                        args.append("__VA_ARGS__")
                        refs.append("<nests>")
                    elif plain and self.p(0.6):
                        args.append(self.ch(plain))
                        refs.append("<nests>")
                    else:
                        args.append(self.atom([x for x in lits if x in self.arg_lits()]))
                items.append(f + "(" + ",".join(args) + ")")
                refs.append(f)
            elif k < 0.6:
                items.append("(" + self.atom([x for x in lits if x in PLAIN_LITS]) + ")")
            else:
                items.append(self.atom(lits))
        return self.join(items, [" ", "", "  ", "\t"])

    def new_ctx(self):
        # refs: the macros each macro's body names; hashes: those that
        # stringize or paste; nests: those that pass a parameter on to a
        # call; commas: those whose body has a comma outside parentheses.
        return {"objs": [], "funcs": [], "arity": {}, "refs": {}, "hashes": set(), "nests": set(),
                "commas": set()}

    def define(self, ctx, name, params, text, refs, func):
        ctx["refs"][name] = [m for m in refs if m != "<nests>"]
        if "<nests>" in refs:
            ctx["nests"].add(name)
        (ctx["funcs"] if func else ctx["objs"]).append(name)

    # ---- sections --------------------------------------------------------

    def sec_objects(self, n):
        ctx = self.new_ctx()
        out = []
        names = ["M%d_%d" % (n, k) for k in range(self.r.randint(1, 5))]
        for i, name in enumerate(names):
            ctx["objs"] = names[:]  # later ones too: expansion is at use
            k = self.r.random()
            if k < 0.15:
                text = self.join([name, self.ch(["+", "*", "-"]), self.atom(self.body_lits())], [" ", ""])
            elif k < 0.3 and i + 1 < len(names):
                text = self.join([self.atom(self.body_lits()), names[i + 1], self.atom(self.body_lits())], [" "])
            elif k < 0.4 and i > 0:
                text = self.join([names[0], self.ch(["+", "|", ","]), names[i - 1]], [" ", ""])
            elif k < 0.45:
                text = ""
            else:
                text = self.body([], ctx)
            out.append(("#define %s %s" % (name, text)).rstrip() if text or self.p(0.5) else "#define " + name)
        for _ in range(self.r.randint(1, 4)):
            items = [self.ch(names) if self.p(0.5) else self.atom(PLAIN_LITS + TRICKY_LITS)
                     for _ in range(self.r.randint(1, 6))]
            out.append(self.join(items, [" ", "", "  ", "\n"]))
        return out

    def define_funcs(self, n, ctx, count, out):
        names = ["F%d_%d" % (n, k) for k in range(count)]
        for name in names:
            nparams = self.r.randint(0, 4)
            variadic = self.p(0.15)
            params = ["p%d" % k for k in range(nparams)]
            ctx["arity"][name] = (nparams, variadic)
            plist = params + (["..."] if variadic else [])
            bparams = params + (["__VA_ARGS__"] if variadic else [])
            refs = []
            body = self.body(bparams, ctx, refs=refs)
            if self.p(0.1):
                # Calls itself: not expanded again.
                body = name + "(" + (self.ch(bparams) if bparams else "") + ") " + body
                refs.append(name)
            out.append("#define %s(%s) %s" % (name, self.ch([",", ", "]).join(plist), body))
            self.define(ctx, name, params, body, refs, True)
            if variadic:
                ctx["commas"].add(name)  # __VA_ARGS__ may bring some
        return names

    def sec_functions(self, n):
        ctx = self.new_ctx()
        out = []
        for k in range(self.r.randint(0, 2)):
            name = "M%d_%d" % (n, k)
            refs = []
            out.append("#define %s %s" % (name, self.body([], ctx, self.r.randint(1, 3), refs=refs)))
            self.define(ctx, name, [], "", refs, False)
        names = self.define_funcs(n, ctx, self.r.randint(1, 4), out)
        for _ in range(self.r.randint(1, 4)):
            line = self.call(ctx, self.ch(names))
            if self.p(0.3):
                line = self.atom(PLAIN_LITS) + " " + line
            if self.p(0.3):
                line += " " + self.call(ctx, self.ch(names))
            out.append(line)
        return out

    def sec_fnname(self, n):
        """Names of function-like macros not called, produced by an
        expansion, called by the text that follows, across line ends."""
        out = ["#define F%d_0(x) [x]" % n, "#define F%d_1(x, y) x:y" % n,
               "#define M%d_0 F%d_0" % (n, n), "#define F%d_2(x) x" % n,
               "#define F%d_3() F%d_0" % (n, n)]
        choices = [
            "M%d_0(1)" % n, "M%d_0 (2)" % n, "M%d_0\n(3)" % n, "M%d_0 + 1" % n,
            "F%d_0 + F%d_1" % (n, n), "F%d_0\n+ 2" % n, "F%d_0\n\n(4)" % n,
            "F%d_0 /* c */ (5)" % n, "F%d_2(F%d_0)(6)" % (n, n), "F%d_2(F%d_0) (7)" % (n, n),
            "F%d_2(F%d_1)(8, 9)" % (n, n), "F%d_3()(10)" % n, "F%d_3() \n(11)" % n,
            "F%d_2(M%d_0)(12)" % (n, n), "F%d_0(F%d_0(13))" % (n, n),
            "F%d_1(F%d_0, (15))" % (n, n), "F%d_0" % n, "(F%d_0)(16)" % n,
        ]
        for _ in range(self.r.randint(2, 6)):
            out.append(self.ch(choices) + " ;")
        if self.on("argexpand") and self.p(0.5):
            # An argument expanded first: to two arguments of the call it is
            # passed on to, to a call of the macro that takes it.
            out += ["#define M%d_c a, b" % n, "#define F%d_4(x) F%d_5(x)" % (n, n),
                    "#define F%d_5(x, y) y x" % n, "F%d_4(M%d_c) ;" % (n, n),
                    "#define M%d_1 F%d_2(1)" % (n, n), "F%d_2(M%d_1) ;" % (n, n)]
        return out

    def stringize_arg(self):
        if not self.on("stringize"):
            return self.arg(None, lits=STRINGIZE_SAFE_LITS, seps=[" ", ""])
        seps = self.call_seps() + ["   ", " \t "]
        text = self.arg(None, lits=self.arg_lits(), seps=seps)
        return self.ch(["", " ", "\n"]) + text + self.ch(["", " ", "  "])

    def sec_stringize(self, n):
        out = ["#define S%d_0(x) #x" % n, "#define S%d_1(x, y) #x \"-\" #y x" % n,
               "#define S%d_2(x) (x, #x)" % n]
        if self.on("stringize"):
            out.append("#define S%d_3(x) # x" % n)
        else:
            out.append("#define S%d_3(x) #x" % n)
        out.append("#define M%d_0 value + 1" % n)
        out.append("#define S%d_4(x) S%d_0(x)" % (n, n))
        for _ in range(self.r.randint(1, 5)):
            k = self.r.randint(0, 4)
            if k == 1:
                out.append("S%d_1(%s,%s)" % (n, self.stringize_arg(), self.stringize_arg()))
            elif k == 4:
                # Through another level: the argument is expanded first.
                a = "M%d_0" % n if self.on("argexpand") and self.p(0.5) else self.stringize_arg()
                out.append("S%d_4(%s)" % (n, a))
            else:
                out.append("S%d_%d(%s)" % (n, k, self.stringize_arg()))
        if self.p(0.3):
            out.append("S%d_0(M%d_0)" % (n, n))
        return out

    def sec_paste(self, n):
        out = ["#define P%d_0(a, b) a##b" % n, "#define P%d_1(a, b) a ## b" % n,
               "#define P%d_2(a, b, c) a##b##c" % n, "#define P%d_3(a) x_ ## a ## _y" % n,
               "#define P%d_4(a, b) a ## b ## 1" % n,
               "#define M%d_1 one" % n, "#define M%d_2 two" % n,
               "#define F%d_0(x) <x>" % n, "#define P%d_5(a, b) P%d_0(a, b)" % (n, n),
               "#define P%d_6(a, b) -a##b-" % n]
        left = ["a", "foo", "M%d_" % n, "x1", "1", "12", "", "F%d_" % n, "_"]
        right = ["b", "1", "2", "_z", "", "0", "e5", "x"]
        pairs_ops = [("+", "="), ("<", "<"), ("-", ">"), ("&", "&"), ("|", "|"), ("<<", "="),
                     ("-", "-"), ("=", "=")]
        for _ in range(self.r.randint(2, 6)):
            k = self.r.random()
            if k < 0.35:
                a, b = self.ch(left), self.ch(right)
                if a == "" and b == "":
                    b = "b"
                out.append("P%d_%d(%s,%s)" % (n, self.ch([0, 1, 6]), a, b))
            elif k < 0.45:
                a, b = self.ch(pairs_ops)
                out.append("P%d_%d(%s, %s)" % (n, self.ch([0, 1]), a, b))
            elif k < 0.55:
                out.append("P%d_2(%s,%s,%s)" % (n, self.ch(left), self.ch(["", "_", "x"]), self.ch(right)))
            elif k < 0.65:
                out.append("P%d_3(%s)" % (n, self.ch(["", "1", "a", "b_c"])))
            elif k < 0.72:
                out.append("P%d_4(%s, %s)" % (n, self.ch(["x", "M", "", "4"]), self.ch(["", "y", "0"])))
            elif k < 0.8:
                # A paste that makes a function-like macro's name.
                out.append("P%d_0(F%d_, 0)(%s)" % (n, n, self.ch(["1", "a b", ""])))
            elif k < 0.86:
                # Operands of several tokens: only the touching ones paste.
                out.append("P%d_1(a b, c d) P%d_0(1 +, =)" % (n, n))
            elif k < 0.93:
                a = self.ch(["M%d_" % n, "x"])
                if self.on("argexpand"):
                    out.append("P%d_5(%s, M%d_1)" % (n, a, n))
                else:
                    out.append("P%d_5(%s, 1)" % (n, a))
            else:
                # Operands naming macros are not expanded before pasting.
                out.append("P%d_0(M%d_1, M%d_2) P%d_1(M%d_, 1)" % (n, n, n, n, n))
        return out

    def sec_variadic(self, n):
        out = ["#define V%d_0(...) f(__VA_ARGS__)" % n, "#define V%d_1(a, ...) g(a; __VA_ARGS__)" % n,
               "#define V%d_2(a, b, ...) __VA_ARGS__ b a" % n, "#define V%d_3(...) V%d_1(__VA_ARGS__)" % (n, n),
               "#define M%d_0 m" % n]
        if self.on("stringize"):
            out.append("#define V%d_4(...) #__VA_ARGS__" % n)
        ctx = self.new_ctx()
        self.define(ctx, "M%d_0" % n, [], "", [], False)
        ctx["arity"].update({"V%d_0" % n: (0, True), "V%d_1" % n: (1, True), "V%d_2" % n: (2, True),
                             "V%d_3" % n: (0, True)})
        for name in ctx["arity"]:
            self.define(ctx, name, [], "", ["V%d_1" % n, "<nests>"] if name == "V%d_3" % n else [], True)
            ctx["commas"].add(name)
        names = list(ctx["arity"])
        for _ in range(self.r.randint(1, 5)):
            name = self.ch(names)
            if name == "V%d_3" % n:
                # At least one argument, so that V_1 gets its a.
                macros, forbid = self.arg_macros(ctx, name, frozenset())
                args = [self.arg(ctx, 0, macros, forbid=forbid) or "z"
                        for _ in range(self.r.randint(1, 3))]
                out.append("%s(%s)" % (name, ",".join(args)))
            else:
                out.append(self.call(ctx, name))
        if self.on("stringize") and self.p(0.5):
            out.append("V%d_4(%s)" % (n, ", ".join(self.stringize_arg() for _ in range(self.r.randint(1, 3)))))
        return out

    def sec_redefine(self, n):
        out = []
        name = "M%d_0" % n
        ctx = self.new_ctx()
        text = self.body([], ctx, self.r.randint(1, 4), lits=[])
        out.append("#define %s %s" % (name, text))
        out.append(name)
        # The same text again, with other amounts of white space.
        out.append("#%sdefine%s%s%s%s" % (self.ch(["", " "]), self.ch([" ", "  ", "\t"]), name,
                                         self.ch([" ", "   ", "\t"]), text.replace(" ", self.ch([" ", "  "]))))
        out.append(name)
        fn = "F%d_0" % n
        op = self.ch(["+", "<", ""])
        out.append("#define %s(a, b) a %s b" % (fn, op))
        out.append("#define %s( a ,b )  a %s  b" % (fn, op))
        out.append("%s(1, 2)" % fn)
        out.append("#undef " + name)
        out.append(name)
        if self.p(0.5):
            out.append("#undef M%d_9" % n)
        other = self.body([], ctx, self.r.randint(0, 3))
        out.append("#define %s %s" % (name, other))
        out.append(name + " " + fn + "(" + name + ",x)")
        out.append("#undef " + fn)
        out.append(fn + "(1, 2)")
        return out

    def sec_adjacent(self, n):
        """Expansions whose edge tokens would join the text around them
        into other tokens if written without a blank."""
        out = ["#define M%d_0 +" % n, "#define M%d_1 -1" % n, "#define M%d_2" % n, "#define M%d_3 x" % n,
               "#define F%d_0(a) a" % n, "#define F%d_1(a) -a" % n, "#define M%d_4 .5" % n,
               "#define M%d_5 <" % n, "#define M%d_6 /" % n, "#define F%d_2() =" % n]
        uses = ["+M%d_0+" % n, "M%d_0+M%d_0" % (n, n), "-M%d_1" % n, "a M%d_3 b" % n, "+M%d_2+" % n,
                "a M%d_2 b" % n, "x M%d_2 x" % n, "F%d_0(+)+" % n, "-F%d_1(1)" % n, "-F%d_1(-1)" % n,
                "1M%d_4" % n, "M%d_5<" % n, "M%d_5 M%d_5=" % (n, n), "M%d_6/ x" % n,
                "M%d_6 M%d_6" % (n, n), "F%d_0(M%d_3)y" % (n, n), "F%d_0()F%d_0()" % (n, n),
                "<F%d_2()" % n, "F%d_2()F%d_2()" % (n, n), "M%d_3M%d_3" % (n, n), "a/M%d_2/b" % n,
                "F%d_0(x)M%d_3" % (n, n), "F%d_1(-)" % n, "F%d_0(&)F%d_0(&)" % (n, n)]
        if not self.on("ppnumber"):
            uses = [u for u in uses if u != "1M%d_4" % n]
        if not self.on("glue"):
            uses = [u for u in uses if u[0] not in "+-</1" and
                    u not in ("a/M%d_2/b" % n, "F%d_1(-)" % n, "M%d_0+M%d_0" % (n, n))]
        for _ in range(self.r.randint(2, 6)):
            out.append(self.ch(uses) + " ;")
        return out

    def sec_directives(self, n):
        m = "M%d_" % n
        f = "F%d_" % n
        forms = [
            "#define %s0 1 /* c */\n#define %s0 1\n%s0" % (m, m, m),
            "#define %s1 /* c */ 2\n%s1" % (m, m),
            "  #  define %s2 3\n%s2" % (m, m),
            "#\tdefine\t%s3\t4\t\n%s3" % (m, m),
            "#define %s4 a /* multi\nline */ + b\n%s4" % (m, m),
            "#define %s5 a \\\n  + b \\\n  + c\n%s5" % (m, m),
            "#define %s0(x, y) (x) \\\n * (y)\n%s0(1 \\\n, 2)" % (f, f),
            "#define %s6 6\n%s\\\n6" % (m, m),
            "#\n#  \n%s" % "nothing",
            "#ifdef %s9 /* c */\na\n#else /* not */\nb\n#endif /* %s9 */" % (m, m),
            "#ifndef %s9 // c\nc\n#endif // c" % m,
            "#define %s7 7\n#undef %s7 /* c */\n%s7" % (m, m, m),
            "#if 1 /* multi\nline */\nd\n#endif",
            "#if defined /* c */ %s9\ne\n#else\nf\n#endif" % m,
            "#define %s1(x) [x]\n%s1 /* a\n b */ (1)" % (f, f),
        ]
        if self.on("dircomment"):
            forms.append("# /* c */ define %s8 8\n%s8" % (m, m))
        if self.on("deadexpr"):
            forms += ["#define %s2(a) a\n#if 1\n#undef %s2\n#elif %s2(1)\n#endif" % (f, f, f),
                      "#define %s11 2\n#if %s11\n#undef %s11\n#elif 4 / %s11\n#endif" % (m, m, m, m)]
        if self.on("namepunct"):
            forms += ["#define %s9+1\n%s9" % (m, m), "#define %s10\"s\"\n%s10" % (m, m)]
        out = []
        for form in self.r.sample(forms, self.r.randint(2, 6)):
            out.extend(form.split("\n"))
            out.append(";")
        return out

    # ---- conditionals ----------------------------------------------------

    def sec_conditional(self, n):
        self.cond = {"objs": {}, "funcs": {}, "defined": set(), "n": n, "marks": 0}
        out = []
        for k in range(self.r.randint(0, 3)):
            name = "K%d_%d" % (n, k)
            toks = self.if_expr(2, False)
            if toks is None:
                continue
            out.append("#define %s %s" % (name, " ".join(toks)))
            self.cond["objs"][name] = toks
            self.cond["defined"].add(name)
        if self.p(0.6):
            name = "KF%d_0" % n
            body = self.ch([["a", "*", "b", "+", "1"], ["(", "a", ")", "-", "(", "b", ")"],
                            ["a", "<", "b", "?", "a", ":", "b"], ["(", "a", "|", "b", ")", "&", "7"]])
            out.append("#define %s(a,b) %s" % (name, " ".join(body)))
            self.cond["funcs"][name] = (["a", "b"], body)
            self.cond["defined"].add(name)
        self.cond_group(out, 0, True)
        return out

    def cond_group(self, out, depth, taken):
        """One #if/#ifdef chain; taken says whether the text around it is."""
        n = self.cond["n"]
        k = self.r.random()
        chain = []
        if k < 0.25:
            name = self.cond_name()
            kw = self.ch(["ifdef", "ifndef"])
            truth = (name in self.cond["defined"]) == (kw == "ifdef")
            chain.append(("#%s %s" % (kw, name), truth))
        else:
            toks, v = self.if_line()
            chain.append(("#if " + " ".join(toks), v))
            for _ in range(self.r.randint(0, 2)):
                toks, v = self.if_line()
                chain.append(("#elif " + " ".join(toks), v))
        if self.p(0.6):
            chain.append(("#else", True))
        done = False
        for line, truth in chain:
            out.append(line)
            now = taken and not done and truth
            done = done or truth
            self.cond["marks"] += 1
            out.append("g%d_%d" % (n, self.cond["marks"]))
            if self.p(0.3):
                name = "D%d_%d" % (n, self.cond["marks"])
                out.append("#define %s %d" % (name, self.r.randint(0, 9)))
                if now:
                    self.cond["defined"].add(name)
                    self.cond["objs"][name] = [out[-1].split()[-1]]
            names = sorted(self.cond["defined"]) if self.on("deadexpr") else []
            if self.p(0.3) and names:
                # Mostly the function-like one, which the #elif lines of
                # the chain call.
                funcs = sorted(self.cond["funcs"])
                name = self.ch(funcs if funcs and self.p(0.6) else names)
                out.append("#undef " + name)
                if now:
                    self.cond["defined"].discard(name)
                    self.cond["objs"].pop(name, None)
                    self.cond["funcs"].pop(name, None)
            if depth < 2 and self.p(0.4):
                self.cond_group(out, depth + 1, now)
        out.append("#endif")
        if depth == 0 and self.p(0.5):
            self.cond_group(out, 0, taken)

    def cond_name(self):
        names = sorted(self.cond["defined"]) + ["U%d_0" % self.cond["n"], "K%d_9" % self.cond["n"]]
        return self.ch(names)

    def if_line(self):
        for _ in range(50):
            toks = self.if_expr(self.r.randint(0, 4))
            if toks is None:
                continue
            v = evaluate(expand(toks, self.cond), self.cond)
            if v is not None:
                return toks, v != 0
        return ["1"], True

    def if_expr(self, depth, defined=True):
        """Tokens of an #if expression; None when it would leave the range.
        A macro's body gets no defined (undefined behaviour there)."""
        toks = self.if_tree(depth, defined)
        return toks if evaluate(expand(toks, self.cond), self.cond) is not None else None

    def if_tree(self, depth, defined=True):
        r = self.r.random()
        if depth <= 0 or r < 0.15:
            k = self.r.random()
            if k < 0.4:
                v = self.ch([0, 1, 2, 3, 7, 10, 100, 255, 1000, 32767, 65536, 1000000, 2147483647])
                return [self.ch(["%d", "0x%X", "0%o", "%dL", "%du"]) % v if v else "0"]
            if k < 0.5:
                return [self.ch(["'a'", "'0'", "' '", "'\\n'", "'\\0'", "'z'"])]
            if k < 0.65 and defined:
                name = self.cond_name()
                return self.ch([["defined", name], ["defined", "(", name, ")"], ["!", "defined", name]])
            if k < 0.8 and self.cond["objs"]:
                return [self.ch(sorted(self.cond["objs"]))]
            if k < 0.9 and self.cond["funcs"] and depth > -2:
                return [self.ch(sorted(self.cond["funcs"])), "("] + self.if_tree(depth - 1, False) + [","] + \
                    self.if_tree(depth - 1, False) + [")"]
            return [self.ch(["undefined_name", "zz"])]
        if r < 0.3:
            return [self.ch(["-", "~", "!", "+"])] + self.wrap(self.if_tree(depth - 1, defined))
        if r < 0.4:
            return self.wrap(self.if_tree(depth - 1, defined)) + ["?"] + self.if_tree(depth - 1, defined) + \
                [":"] + self.wrap(self.if_tree(depth - 1, defined))
        op = self.ch(["+", "-", "*", "/", "%", "<<", ">>", "<", ">", "<=", ">=", "==", "!=",
                      "&", "|", "^", "&&", "||"])
        return self.wrap(self.if_tree(depth - 1, defined)) + [op] + self.wrap(self.if_tree(depth - 1, defined))

    def wrap(self, toks):
        return ["("] + toks + [")"] if len(toks) > 1 and self.p(0.7) else toks

    # ---- the whole source --------------------------------------------------

    def source(self):
        kinds = [(self.sec_objects, 2), (self.sec_functions, 4), (self.sec_fnname, 1),
                 (self.sec_stringize, 2), (self.sec_paste, 2), (self.sec_variadic, 1),
                 (self.sec_redefine, 1), (self.sec_adjacent, 2), (self.sec_conditional, 3),
                 (self.sec_directives, 1)]
        pool = [f for f, w in kinds for _ in range(w)]
        out = []
        for n in range(1, self.r.randint(12, 24) + 1):
            out.append("CASE_%d" % n)
            out.extend(self.ch(pool)(n))
        return "\n".join(out) + "\nCASE_END\n"


# ---- #if expressions, evaluated as a 32-bit preprocessor must ---------------

INT_MAX = 2**31 - 1


def expand(toks, cond):
    """The tokens with the section's #if macros replaced (the generator's
    macros refer only to earlier ones and never to themselves)."""
    out = []
    i = 0
    while i < len(toks):
        t = toks[i]
        if t == "defined":
            if toks[i + 1] == "(":
                name, i = toks[i + 2], i + 4
            else:
                name, i = toks[i + 1], i + 2
            out.append("1" if name in cond["defined"] else "0")
            continue
        if t in cond["objs"]:
            out += expand(cond["objs"][t], cond)
            i += 1
            continue
        if t in cond["funcs"] and i + 1 < len(toks) and toks[i + 1] == "(":
            params, body = cond["funcs"][t]
            args, depth, cur, i = [], 0, [], i + 2
            while True:
                a = toks[i]
                i += 1
                if a == ")" and depth == 0:
                    args.append(cur)
                    break
                if a == "," and depth == 0:
                    args.append(cur)
                    cur = []
                    continue
                depth += (a == "(") - (a == ")")
                cur.append(a)
            sub = []
            for b in body:
                sub += args[params.index(b)] if b in params else [b]
            out += expand(sub, cond)
            continue
        out.append(t)
        i += 1
    return out


class OutOfRange(Exception):
    pass


def evaluate(toks, cond):
    """The value of the expression, or None when some part of it (evaluated
    or not) leaves what both a 32-bit and a wider preprocessor agree on."""
    pos = [0]

    def peek():
        return toks[pos[0]] if pos[0] < len(toks) else None

    def take():
        pos[0] += 1
        return toks[pos[0] - 1]

    def check(v, u):
        if u and not 0 <= v <= INT_MAX or not -INT_MAX - 1 <= v <= INT_MAX:
            raise OutOfRange
        return v, u

    def primary():
        t = take()
        if t == "(":
            v = cond_expr()
            if take() != ")":
                raise OutOfRange
            return v
        if t in ("-", "~", "!", "+"):
            v, u = primary()
            if t == "-":
                if u:
                    raise OutOfRange
                return check(-v, u)
            if t == "~":
                if u:
                    raise OutOfRange
                return check(~v, u)
            if t == "!":
                return int(v == 0), False
            return v, u
        if t[0] == "'":
            body = t[1:-1]
            esc = {"\\n": 10, "\\0": 0}
            # An escape sequence is unsigned in a 32-bit preprocessor's
            # #if (a dialect choice): no negative value meets one.
            return (esc[body], True) if body in esc else (ord(body), False)
        if t[0].isdigit():
            s = t.rstrip("uUlL")
            u = "u" in t[len(s):].lower()
            v = int(s, 16) if s.lower().startswith("0x") else int(s, 8) if s.startswith("0") and len(s) > 1 else int(s)
            return check(v, u)
        if t[0].isalpha() or t[0] == "_":
            return 0, False
        raise OutOfRange

    levels = [["||"], ["&&"], ["|"], ["^"], ["&"], ["==", "!="], ["<", ">", "<=", ">="], ["<<", ">>"],
              ["+", "-"], ["*", "/", "%"]]

    def binary(level):
        if level == len(levels):
            return primary()
        left = binary(level + 1)
        while peek() in levels[level]:
            op = take()
            right = binary(level + 1)
            left = combine(op, left, right)
        return left

    def combine(op, left, right):
        (a, ua), (b, ub) = left, right
        u = ua or ub
        if u and (a < 0 or b < 0):
            raise OutOfRange
        if op in ("&&", "||"):
            return int(bool(a) and bool(b)) if op == "&&" else int(bool(a) or bool(b)), False
        if op in ("<", ">", "<=", ">=", "==", "!="):
            return int({"<": a < b, ">": a > b, "<=": a <= b, ">=": a >= b, "==": a == b, "!=": a != b}[op]), False
        if op in ("/", "%"):
            if b <= 0 or a < 0:
                raise OutOfRange
            return check(a // b if op == "/" else a % b, u)
        if op in ("<<", ">>"):
            if a < 0 or not 0 <= b <= 30:
                raise OutOfRange
            # The left operand's type, whatever the count's.
            return check(a << b if op == "<<" else a >> b, ua)
        v = {"+": a + b, "-": a - b, "*": a * b, "&": a & b, "|": a | b, "^": a ^ b}[op]
        return check(v, u)

    def cond_expr():
        c = binary(0)
        if peek() == "?":
            take()
            m = cond_expr()
            if take() != ":":
                raise OutOfRange
            e = cond_expr()
            if (m[1] or e[1]) and (m[0] < 0 or e[0] < 0):
                raise OutOfRange
            v = m if c[0] else e
            return v[0], m[1] or e[1]
        return c

    try:
        v = cond_expr()
        if pos[0] != len(toks):
            return None
        return v[0]
    except (OutOfRange, IndexError, KeyError, ValueError, RecursionError):
        return None


def main(argv):
    if argv[1:] == ["--shapes"]:
        print(" ".join(SHAPES))
        return 0
    avoid = []
    args = argv[1:]
    if len(args) >= 2 and args[0] == "--avoid":
        avoid = [s for s in args[1].split(",") if s]
        args = args[2:]
    bad = [s for s in avoid if s not in SHAPES]
    if len(args) != 2 or bad or not args[0].isdigit():
        sys.stderr.write("usage: pp_gen.py [--avoid SHAPE,...] SEED OUT.c (shapes: %s)\n" % " ".join(SHAPES))
        return 2
    with open(args[1], "w") as f:
        f.write(Gen(int(args[0]), avoid).source())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
