// The C grammar and the syntax tree, run through front_dump on real files:
// tree shapes of expressions and statements, type lists of declarations,
// typedef scopes, in-line assembly, pragmas and the parser's diagnostics.

#include <string>
#include <vector>

#include "front_support.h"

namespace {

using fronttest::compact_tree;
using fronttest::count_of;
using fronttest::lines_with;
using fronttest::run_dump;

// Feeds short C sources to the front_dump program and compares its printed output with expected
// text. dump() writes a source into the fixture's directory and runs the tool on it. expression(),
// statement() and types() wrap a fragment in the smallest source that parses, then cut the wrapper
// out of the result, so a test table holds only the part under test. The exit status doubles as
// the number of reported errors, which is why tests compare it with small counts. Line numbers in
// the output start at 0 unless a #line directive sets them.
class FrontParse : public zvtest::TempDirTest {
 protected:
  fronttest::Dump dump(const std::string& source, const std::vector<std::string>& flags = {}) {
    return run_dump(dir(), source, flags);
  }
  // The compact tree of the initializer of `int v = EXPR;`.
  std::string expression(const std::string& expr) {
    // The names used in the expression are not declared anywhere, yet status 0 is expected, so the
    // dump accepts undeclared identifiers.
    fronttest::Dump d = dump("int v = " + expr + ";\n");
    EXPECT_EQ(d.status, 0) << expr << "\n" << d.out;
    std::string tree = compact_tree(d.out);
    const std::string prefix = "DECL(IDENT,";
    // Returning the odd tree instead of cutting it makes the caller's comparison fail with the
    // whole tree in the message.
    if (tree.rfind(prefix, 0) != 0) return "unexpected: " + tree;
    // Drops the prefix and the one parenthesis that closes DECL: "DECL(IDENT,PLUS(IDENT))" becomes
    // "PLUS(IDENT)".
    return tree.substr(prefix.size(), tree.size() - prefix.size() - 1);
  }
  // The compact tree of the one statement of a function body.
  std::string statement(const std::string& stmt) {
    fronttest::Dump d = dump("void f(void) {\n" + stmt + "\n}\n");
    EXPECT_EQ(d.status, 0) << stmt << "\n" << d.out;
    std::string tree = compact_tree(d.out);
    // The NOP after "CSTMT(" is the empty declaration list, so a statement that needs declarations
    // at the top of the function body does not fit this helper. A nested block may have its own.
    const std::string prefix = "DEFLST(DECL(IDENT,NOP),FUNCT(NOP,CSTMT(NOP,";
    if (tree.rfind(prefix, 0) != 0) return "unexpected: " + tree;
    // The three characters cut from the end close CSTMT, FUNCT and DEFLST.
    return tree.substr(prefix.size(), tree.size() - prefix.size() - 3);
  }
  // Declarator names and type lists, one "name: words" line each.
  std::vector<std::string> types(const std::string& source) {
    // With -s the tool prints the type lists. Tree lines also contain ": " and would be collected
    // below, so this relies on -q keeping them out.
    fronttest::Dump d = dump(source, {"-s", "-q"});
    EXPECT_EQ(d.status, 0) << source << "\n" << d.out;
    std::vector<std::string> result;
    for (const std::string& line : lines_with(d.out, ": ")) {
      // The result line "parse: 0" contains ": " as well but names no declarator.
      if (line.rfind("parse: ", 0) == 0) continue;
      // The tool prints a blank after each word of a list, as in "f: () int ", so the end is
      // trimmed to keep the expected strings tidy.
      std::string trimmed = line;
      while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
      result.push_back(trimmed);
    }
    return result;
  }
};

// One table row: the C text and the expected result. Depending on the test, the second field is a
// whole tree, a bare node name or a type list.
struct TreeCase {
  const char* source;
  const char* tree;
};

// Grouping shows only through nesting, so most rows use operators of different strength or a chain
// of equal ones: "a - b - c" must nest to the left, "a = b = c" to the right. Types and member
// names are no nodes, which is why a cast has one child and "s.m->n" ends in a single IDENT. Call
// arguments form a chain of ARG nodes closed by NOP. The comma expression needs its parentheses,
// since a bare comma would start another declarator.
TEST_F(FrontParse, ExpressionsTakeTheirOperatorsPrecedenceAndGrouping) {
  const TreeCase cases[] = {
      {"a + b * c", "ADD(IDENT,MUL(IDENT,IDENT))"},
      {"a - b - c", "SUB(SUB(IDENT,IDENT),IDENT)"},
      {"~a % b / c", "DIV(MOD(BNOT(IDENT),IDENT),IDENT)"},
      {"a << b + c", "SHL(IDENT,ADD(IDENT,IDENT))"},
      {"a >> 1 < b", "LT(SHR(IDENT,CNST),IDENT)"},
      {"a < b == c > d", "EQ(LT(IDENT,IDENT),GT(IDENT,IDENT))"},
      {"a <= b != c >= d", "NE(LTE(IDENT,IDENT),GTE(IDENT,IDENT))"},
      {"a & b ^ c | d", "BOR(BXOR(BAND(IDENT,IDENT),IDENT),IDENT)"},
      {"a && b || c && d", "LOR(LAND(IDENT,IDENT),LAND(IDENT,IDENT))"},
      {"a | b && c", "LAND(BOR(IDENT,IDENT),IDENT)"},
      {"a ? b : c ? d : e", "COND(IDENT,CONDSEP(IDENT,COND(IDENT,CONDSEP(IDENT,IDENT))))"},
      {"a = b = c", "ASSIGN(IDENT,ASSIGN(IDENT,IDENT))"},
      {"(a, b)", "COMMA(IDENT,IDENT)"},
      {"-a * !b", "MUL(MINUS(IDENT),LNOT(IDENT))"},
      {"+a", "PLUS(IDENT)"},
      {"*p++", "INDIR(PSTINC(IDENT))"},
      {"++a", "PREINC(IDENT)"},
      {"--a", "PREDEC(IDENT)"},
      {"a--", "PSTDEC(IDENT)"},
      {"&a[1]", "REF(INDEX(IDENT,CNST))"},
      {"s.m->n", "MEMBER(MEMBER(IDENT))"},
      {"f()", "CALL(IDENT,NOP)"},
      {"f(a, b)", "CALL(IDENT,ARG(IDENT,ARG(IDENT,NOP)))"},
      {"f(a)(b)", "CALL(CALL(IDENT,ARG(IDENT,NOP)),ARG(IDENT,NOP))"},
      {"(char)a + 1", "ADD(CAST(IDENT),CNST)"},
      {"(unsigned char *)p", "CAST(IDENT)"},
      {"sizeof a", "SIZEOFEXPR(IDENT)"},
      {"sizeof(int)", "SIZEOFTYPE"},
      {"sizeof (a)", "SIZEOFEXPR(IDENT)"},
      {"\"ab\" \"cd\"", "STRING"},
      {"1.5", "CNST"},
      {"'x'", "CNST"},
  };
  for (const TreeCase& c : cases) EXPECT_EQ(expression(c.source), c.tree) << c.source;
}

// Covers plain assignment and the compound forms as expression statements, with two identifiers as
// operands. The table therefore holds only the node name.
TEST_F(FrontParse, AssignmentOperatorsEachHaveTheirNode) {
  const TreeCase cases[] = {
      {"a = b", "ASSIGN"},   {"a *= b", "MULA"}, {"a /= b", "DIVA"}, {"a %= b", "MODA"},
      {"a += b", "ADDA"},    {"a -= b", "SUBA"}, {"a <<= b", "SHLA"}, {"a >>= b", "SHRA"},
      {"a &= b", "ANDA"},    {"a ^= b", "XORA"}, {"a |= b", "ORA"},
  };
  for (const TreeCase& c : cases) {
    // For "a <<= b" this compares the tree with "SHLA(IDENT,IDENT)".
    EXPECT_EQ(statement(std::string(c.source) + ";"), std::string(c.tree) + "(IDENT,IDENT)")
        << c.source;
  }
}

// Optional parts that are left out appear as NOP, so a node keeps its number of children: "for
// (;;)" still has FORPRE, FORCOND and FORPOST. STMTLST nests to the left and appears only from two
// statements on. The nested if shows that an else belongs to the nearest if: the outer node is IF,
// the inner one IFE.
TEST_F(FrontParse, StatementsBuildTheirNodes) {
  const TreeCase cases[] = {
      {";", "NOP"},
      {"if (a) b;", "IF(IDENT,IDENT)"},
      {"if (a) b; else c;", "IFE(IDENT,ELSE(IDENT,IDENT))"},
      {"if (a) if (b) x = 1; else x = 2;",
       "IF(IDENT,IFE(IDENT,ELSE(ASSIGN(IDENT,CNST),ASSIGN(IDENT,CNST))))"},
      {"while (a) b;", "WHILE(IDENT,IDENT)"},
      {"do b; while (a);", "DO(IDENT,IDENT)"},
      {"for (i = 0; i < 3; i++) ;",
       "FORPRE(ASSIGN(IDENT,CNST),FORCOND(LT(IDENT,CNST),FORPOST(PSTINC(IDENT),NOP)))"},
      {"for (;;) break;", "FORPRE(NOP,FORCOND(NOP,FORPOST(NOP,BREAK)))"},
      {"switch (a) { case 1: b; default: c; }",
       "SWITCH(IDENT,CSTMT(NOP,STMTLST(CASE(CNST,IDENT),DEFAULT(IDENT))))"},
      {"goto out; out: return;", "STMTLST(JMP(IDENT),LABEL(RETURN(NOP)))"},
      {"while (1) { continue; }", "WHILE(CNST,CSTMT(NOP,CONTINUE))"},
      {"return a + 1;", "RETURN(ADD(IDENT,CNST))"},
      {"{ int x; }", "CSTMT(DECL(IDENT,NOP),NOP)"},
      {"{ int x = 1, y; x; y; }",
       "CSTMT(DECLLST(DECL(IDENT,CNST),DECL(IDENT,NOP)),STMTLST(IDENT,IDENT))"},
      {"a; b; c;", "STMTLST(STMTLST(IDENT,IDENT),IDENT)"},
      {"_asm _endasm", "NOP"},
      {"_asm nop _endasm", "ASM"},
      {"#pragma tmpdata\n", "PRAGMA"},
  };
  for (const TreeCase& c : cases) EXPECT_EQ(statement(c.source), c.tree) << c.source;
}

TEST_F(FrontParse, TheDumpPrintsFileLineAndFourBlanksPerLevel) {
  fronttest::Dump d = dump("#line 1 \"long_name.c\"\nint v = a +\nb;\n");
  EXPECT_EQ(d.out,
            "parse: 0\n"
            "long_name.c:   1: H_DECL\n"
            "long_name.c:   1:     H_IDENT\n"
            "long_name.c:   2:     H_ADD\n"
            "long_name.c:   1:         H_IDENT\n"
            "long_name.c:   2:         H_IDENT\n");
  // Without a #line directive the name is that of the written file and the first line is 0.
  d = dump("int v;\n");
  EXPECT_EQ(d.out,
            "parse: 0\n"
            "       t.c:   0: H_DECL\n"
            "       t.c:   0:     H_IDENT\n"
            "       t.c:   0:     H_NOP\n");
}

TEST_F(FrontParse, FunctionDefinitionsAreTheirDeclarationFollowedByTheDefinition) {
  // Without -q the tool prints the tree and the type lists in one run, so both can be checked on
  // the same output.
  fronttest::Dump d = dump("int f(int a, char *b) { return a; }\n", {"-s"});
  EXPECT_EQ(d.status, 0) << d.out;
  EXPECT_EQ(compact_tree(d.out),
            "DEFLST(DECL(IDENT,NOP),FUNCT(DECLLST(DECL(IDENT,NOP),DECL(IDENT,NOP)),"
            "CSTMT(NOP,RETURN(IDENT))))");
  // The expected text ends in a blank because the line comes straight from the output, without the
  // trimming that types() does.
  EXPECT_EQ(lines_with(d.out, "f: ")[0], "f: () int ");
  EXPECT_EQ(lines_with(d.out, "b: ")[0], "b: * char ");
  // No specifier at all, an empty list and an ellipsis.
  EXPECT_EQ(compact_tree(dump("f() { }\n").out), "DEFLST(DECL(IDENT,NOP),FUNCT(NOP,CSTMT(NOP,NOP)))");
  // The ellipsis adds no node, so this tree equals that of a function with the single parameter x.
  EXPECT_EQ(compact_tree(dump("int g(int x, ...) { }\n").out),
            "DEFLST(DECL(IDENT,NOP),FUNCT(DECL(IDENT,NOP),CSTMT(NOP,NOP)))");
}

// Parameters are counted from 1 in the message. The error does not stop the parse: the definition
// is still built, with b as its only parameter.
TEST_F(FrontParse, UnnamedParametersOfADefinitionReport1154AndAreLeftOut) {
  fronttest::Dump d = dump("int f(int, int b) { return b; }\n");
  EXPECT_EQ(d.status, 1);
  EXPECT_NE(d.out.find("Error [1154] parameter 1 in 'f' must have a name"), std::string::npos);
  EXPECT_EQ(compact_tree(d.out),
            "DEFLST(DECL(IDENT,NOP),FUNCT(DECL(IDENT,NOP),CSTMT(NOP,RETURN(IDENT))))");
}

// A list reads like the spoken type: "char *p[3]" is an array of pointers to char, hence "[] *
// char", and "int (*g(void))[3]" is a function returning a pointer to an array, hence "() * []
// int". Qualifiers of a pointer stand before its star. Array sizes and parameter types are not
// printed, and "const x" shows no implied int.
TEST_F(FrontParse, DeclaratorsListTheirNodesFromTheNameOutwards) {
  const TreeCase cases[] = {
      {"int x;", "x: int"},
      {"rom char * far p;", "p: far * rom char"},
      {"char *p[3];", "p: [] * char"},
      {"void (*fp)(void);", "fp: * () void"},
      {"int (*g(void))[3];", "g: () * [] int"},
      {"int a[2][3];", "a: [] [] int"},
      {"char * const * volatile p;", "p: volatile * const * char"},
      {"static const near unsigned long int u;", "u: static const near unsigned long int"},
      {"const x;", "x: const"},
      {"extern register auto overlay typedef_ish;", "typedef_ish: extern register auto overlay"},
      {"ram volatile short long s;", "s: ram volatile short long"},
      {"float f; double d; signed char c;", "f: float"},
      {"int f(void), g(), h(int, ...);", "f: () int"},
  };
  for (const TreeCase& c : cases) {
    std::vector<std::string> t = types(c.source);
    // Must be an ASSERT: it leaves the test before t[0] would read from an empty vector.
    ASSERT_FALSE(t.empty()) << c.source;
    // Only the first declarator is compared, so in rows such as "float f; double d; signed char
    // c;" the rest merely has to parse.
    EXPECT_EQ(t[0], c.tree) << c.source;
  }
  // The pointer and array belong to x alone; y shares just the specifier float.
  EXPECT_EQ(types("float (*x)[2], y;"), (std::vector<std::string>{"x: * [] float", "y: float"}));
}

// The tree records one DECL per declaration and nothing of the members, tags or enumerators.
// DECL(NOP) stands for a declaration without a declarator, as for struct s or enum e, and
// DECL(IDENT,NOP) for one with a variable, as for uv, ev and dv. Six declarations give five DEFLST
// nodes nested to the left.
TEST_F(FrontParse, AggregatesEnumsAndBitFieldsParse) {
  fronttest::Dump d = dump(
      "struct s { int a : 3; unsigned : 2; struct s *next; struct { char c; }; const b:1, c; };\n"
      "union u { int i; float f; } uv;\n"
      "enum e { A, B = 2, C, };\n"
      "enum { X, Y } ev;\n"
      "struct d : (struct s) { int extra; } dv;\n"
      "struct s;\n");
  // Since members leave no trace in the tree, the zero status is what shows that bit-fields,
  // unnamed members and the trailing comma in enum e were accepted.
  EXPECT_EQ(d.status, 0) << d.out;
  EXPECT_EQ(compact_tree(d.out),
            "DEFLST(DEFLST(DEFLST(DEFLST(DEFLST(DECL(NOP),DECL(IDENT,NOP)),DECL(NOP)),"
            "DECL(IDENT,NOP)),DECL(IDENT,NOP)),DECL(NOP))");
}

TEST_F(FrontParse, DeclarationsWithoutDeclarators) {
  // A storage class alone makes no declaration; an enum needs a tag for a
  // trailing comma; an implicit int needs a storage class or qualifier.
  EXPECT_EQ(compact_tree(dump("static struct s;\n").out), "DECL(NOP)");
  // The list also holds a source with no declaration at all and one that ends before its
  // semicolon. Both are syntax errors and, like the others, must give exactly one message.
  for (const char* bad : {";\n", "x;\n", "int;\n", "enum { a, };\n", "static;\n", "\n", "int x\n"}) {
    fronttest::Dump d = dump(bad);
    EXPECT_EQ(d.status, 1) << bad;
    EXPECT_EQ(count_of(d.out, "Error [1100] syntax error"), 1) << bad << d.out;
  }
}

// The scanner must tell a typedef name from an ordinary identifier, and the answer changes with
// the scope. As a label, a member or a goto target, T is accepted although it names a type. An
// inner "int T" hides the typedef until its block closes, and a typedef made inside a block is
// unknown after it. The last row has no typedef: it shows that a declaration after a statement is
// an error.
TEST_F(FrontParse, TypedefNamesFollowTheirScopes) {
  struct Case {
    const char* source;
    int errors;
  } cases[] = {
      {"typedef int T; T x;", 0},
      {"typedef int T; void f(void) { T: ; s.T = 1; goto T; }", 0},
      {"typedef int T; void f(void) { { int T; T = 1; } { T x; } }", 0},
      {"void f(void) { { typedef char U; U c; } { U d; } }", 1},
      {"typedef x; x y;", 0},
      {"typedef int T; typedef char T; T z;", 0},
      {"typedef struct { int a; } S; S s1, s2;", 0},
      {"void f(void) { int a; a = 1; int b; }", 1},
  };
  for (const Case& c : cases) {
    fronttest::Dump d = dump(std::string(c.source) + "\n");
    EXPECT_EQ(d.status, c.errors) << c.source << "\n" << d.out;
  }
  // A second typedef of a name in one scope is the one used.
  EXPECT_EQ(types("typedef int T; typedef char T; T z;").back(), "z: char");
  // A typedef without type words stands for int, and the declaration that uses it prints that int.
  EXPECT_EQ(types("typedef x; x y;").back(), "y: int");
}

TEST_F(FrontParse, ATypedefWithAnInitializerReports1220AndKeepsNoInitializer) {
  fronttest::Dump d = dump("typedef int I = 3; I y;\n");
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(count_of(d.out, "Error [1220] initializer detected in typedef declaration of 'I'"), 1);
  EXPECT_EQ(compact_tree(d.out), "DEFLST(DECL(NOP),DECL(IDENT,NOP))");
}

// The parse column is the number on the "parse: " line and is independent of the error count: "int
// x = { };" and "int x = $;" both report one error, but the first has parse 0 and the second parse
// 1. A change that moves a row from one group to the other alters how the parser goes on after
// that error.
TEST_F(FrontParse, ParserDiagnostics) {
  struct Case {
    const char* source;
    const char* message;
    int parse;
  } cases[] = {
      {"f(a) int a; { }", "Error [1302] old style function declarations not supported", 1},
      {"int *g(a, b) { }", "Error [1302] old style function declarations not supported", 1},
      {"int x = { };", "Error [1221] empty initializer list detected", 0},
      {"int (*fp)(void) { }", "Error [1100] syntax error", 0},
      {"struct s : (int) { int a; }; typedef int T; struct t : T { int b; };",
       "Error [1100] syntax error", 0},
      {"int x = 1 :: 2;", "Error [1100] syntax error", 1},
      {"int x = $;", "Error [1100] syntax error", 1},
      {"void f(void) { _endasm }", "Error [1100] syntax error", 1},
      {"void f(void) { _asm _asm _endasm }", "Error [1100] syntax error", 1},
      {"void f(void) { _asm loop : _endasm }", "Error [1100] syntax error", 1},
  };
  for (const Case& c : cases) {
    fronttest::Dump d = dump(std::string(c.source) + "\n");
    EXPECT_EQ(d.status, 1) << c.source << "\n" << d.out;
    // Together with the status of 1 this also rules out follow-up messages after the first error.
    EXPECT_EQ(count_of(d.out, c.message), 1) << c.source << "\n" << d.out;
    EXPECT_NE(d.out.find("parse: " + std::to_string(c.parse)), std::string::npos) << c.source;
  }
}

TEST_F(FrontParse, SyntaxErrorsNameFileAndLineOnTheConsoleAndInTheErrorFile) {
  fronttest::Dump d = dump("#line 20 \"src.c\"\nint a;\nint b\nint c;\n", {"-e", "t.err"});
  EXPECT_EQ(d.status, 1);
  const std::string file = path("src.c");
  EXPECT_NE(d.out.find(file + ":22:Error [1100] syntax error\n"), std::string::npos) << d.out;
  EXPECT_EQ(zvtest::read_file(path("t.err")), "Error[1100] " + file + " 22 : syntax error\n");
}

TEST_F(FrontParse, TwentyFiveErrorsAbandonTheCompilation) {
  std::string source = "char c[] = {";
  for (int i = 0; i < 30; ++i) source += "'\\e',\n";
  source += "0};\n";
  fronttest::Dump d = dump(source);
  EXPECT_EQ(d.status, 25);
  EXPECT_EQ(count_of(d.out, "Error [1103]"), 25);
  EXPECT_NE(d.out.find(":24:Error [1103]"), std::string::npos);  // the 25th, on line 24
  EXPECT_NE(d.out.find("abandoned"), std::string::npos);
}

// Keywords stand on other lines than the parts that follow them, so a node that took its line from
// a later token would show a different number. A label is the exception: it reports the line of
// its colon, 17, not that of its name, 16. The trailing numbers in the source are the 0-based
// lines.
TEST_F(FrontParse, PositionsOfStatementsAreTheirKeywordsAndColons) {
  fronttest::Dump d = dump(
      "void f(void)\n"       // 0
      "{\n"                  // 1
      "  switch\n"           // 2
      "  (a) {\n"            // 3
      "  case\n"             // 4
      "   1: ;\n"            // 5
      "  default\n"          // 6
      "   : ;\n"             // 7
      "  }\n"                // 8
      "  while\n"            // 9
      "  (a) ;\n"            // 10
      "  do ; while (a);\n"  // 11
      "  for\n"              // 12
      "  (;;) ;\n"           // 13
      "  if (b) ; else\n"    // 14
      "  ;\n"                // 15
      "  lab\n"              // 16
      "  : ;\n"              // 17
      "}\n");                // 18
  ASSERT_EQ(d.status, 0) << d.out;
  auto line_of = [&](const std::string& name) {
    std::vector<std::string> l = lines_with(d.out, " " + name + "\n");
    std::vector<std::string> found = lines_with(d.out, name);
    for (const std::string& s : found) {
      // lines_with() matches parts of words, so "H_IF" would also find "H_IFE"; comparing the last
      // word in full prevents that.
      std::string tail = s.substr(s.find_last_of(' ') + 1);
      // In "%10s:%4ld: " the name fills columns 0 to 9 and the colon column 10, so the line number
      // is the four characters from 11. stoi skips the leading blanks.
      if (tail == name) return std::stoi(s.substr(11, 4));
    }
    return -1;
  };
  EXPECT_EQ(line_of("H_SWITCH"), 2);
  EXPECT_EQ(line_of("H_CASE"), 4);
  EXPECT_EQ(line_of("H_DEFAULT"), 6);
  EXPECT_EQ(line_of("H_WHILE"), 9);
  EXPECT_EQ(line_of("H_DO"), 11);
  EXPECT_EQ(line_of("H_FORPRE"), 12);
  EXPECT_EQ(line_of("H_ELSE"), 14);
  EXPECT_EQ(line_of("H_LABEL"), 17);
  EXPECT_EQ(line_of("H_CSTMT"), 1);
}

// An operand is reduced to an optional symbol plus a number. The symbol may only be the left side
// of + or -, so "x + 1" works and "1 + x" is an error. Shift counts wrap at 32: 33 acts as 1 and
// gives 2. Division truncates towards zero, so -7 / 2 is -3 with remainder -1. "0 && x" is no
// error because the right side does not count once the left is 0. "~0 ^ 5 | 8 & 12" is (-1 ^ 5) |
// 8, that is -6 | 8, which stays -6.
TEST_F(FrontParse, InlineAssemblyOperandsResolveToASymbolAndAnOffset) {
  struct Case {
    const char* operands;
    const char* expected;  // the statement line without its line number
    int errors;
  } cases[] = {
      {"3 + 4", "asm movlw [+7]", 0},
      {"x + 1", "asm movlw [x+1]", 0},
      {"x - 1", "asm movlw [x-1]", 0},
      {"(x)", "asm movlw [x+0]", 0},
      {"(char)x", "asm movlw [x+0]", 0},
      {"3 * 4", "asm movlw [+12]", 0},
      {"0x80", "asm movlw [+128]", 0},
      {"-1", "asm movlw [-1]", 0},
      {"1 << 33", "asm movlw [+2]", 0},
      {"-8 >> 1", "asm movlw [-4]", 0},
      {"-7 / 2", "asm movlw [-3]", 0},
      {"-7 % 2", "asm movlw [-1]", 0},
      {"1 < 2 && 0 || !0", "asm movlw [+1]", 0},
      {"~0 ^ 5 | 8 & 12", "asm movlw [-6]", 0},
      {"0 && x", "asm movlw [+0]", 0},
      {"1 + x", "asm movlw [+1]", 1},
      {"-x", "asm movlw [+0]", 1},
      {"&x", "asm movlw [+0]", 1},
      {"x + y", "asm movlw [x+0]", 1},
      {"1 ? 2 : 3", "asm movlw [+0]", 1},
      {"2 / 0", "asm movlw [+0]", 1},
  };
  for (const Case& c : cases) {
    fronttest::Dump d = dump(std::string("void f(void) { _asm movlw ") + c.operands + " _endasm }\n",
                             {"-s", "-q"});
    EXPECT_EQ(d.status, c.errors) << c.operands << "\n" << d.out;
    std::vector<std::string> l = lines_with(d.out, "asm movlw");
    ASSERT_EQ(l.size(), 1u) << c.operands << "\n" << d.out;
    EXPECT_EQ(l[0], std::string(c.expected).replace(9, 0, " line 0")) << c.operands;
  }
}

TEST_F(FrontParse, InlineAssemblyBlocksChainStatementsInSourceOrder) {
  fronttest::Dump d = dump(
      "void f(void) {\n"
      "  _asm\n"
      "    MOVLW 1 movwf x,\n"
      "      0 loop: GOTO nop\n"
      "    addfsr 1, 2\n"
      "  _endasm\n"
      "}\n",
      {"-s"});
  ASSERT_EQ(d.status, 0) << d.out;
  EXPECT_EQ(lines_with(d.out, "asm "),
            (std::vector<std::string>{"asm MOVLW line 2 [+1]", "asm movwf line 2 [x+0] [+0]",
                                      "asm label loop line 3", "asm GOTO line 3",
                                      "asm nop line 3", "asm addfsr line 4 [+1] [+2]"}));
  EXPECT_EQ(lines_with(d.out, "H_ASM")[0].substr(11, 4), "   5");  // the line of _endasm
}

TEST_F(FrontParse, PragmaLinesBecomeStatementsAndDefinitions) {
  fronttest::Dump d = dump(
      "#pragma udata mydata\n"
      "int x;\n"
      "#pragma code\n"
      "void f(void) {\n"
      "#pragma tmpdata\n"
      "}\n"
      "#pragma list\n"
      "#pragma bogus\n",
      {"-s"});
  EXPECT_EQ(d.status, 0) << d.out;
  EXPECT_EQ(count_of(d.out, "Warning [2002] unknown pragma 'bogus'"), 1) << d.out;
  EXPECT_EQ(compact_tree(d.out),
            "DEFLST(DEFLST(DEFLST(PRAGMA,DECL(IDENT,NOP)),PRAGMA),"
            "DEFLST(DECL(IDENT,NOP),FUNCT(NOP,CSTMT(NOP,PRAGMA))))");
  // The udata and code lines share kind 0, so their line numbers are what tells them apart.
  EXPECT_EQ(lines_with(d.out, "pragma kind"),
            (std::vector<std::string>{"pragma kind 0 line 0", "pragma kind 0 line 2",
                                      "pragma kind 3 line 4"}));
}

TEST_F(FrontParse, ACompleteSourceWithEveryConstructParses) {
  fronttest::Dump d = run_dump(dir(), zvtest::read_file(zvtest::fixture("compiler/front_all.c")));
  EXPECT_EQ(d.status, 0) << d.out;
  EXPECT_NE(d.out.find("parse: 0"), std::string::npos) << d.out;
  // A clean parse alone would still pass if a construct were taken out of the fixture, so the node
  // names are looked up as well.
  for (const char* node : {"H_IFE", "H_SWITCH", "H_DO", "H_FORPRE", "H_JMP", "H_LABEL", "H_ASM",
                           "H_PRAGMA", "H_COND", "H_ILIST", "H_CAST", "H_MEMBER", "H_STRING"}) {
    EXPECT_NE(d.out.find(node), std::string::npos) << node;
  }
}

}  // namespace
