// End-to-end tests of zorpre: the built program runs on small C files in a
// private directory, and its preprocessed file, error file, console output
// and exit status are checked.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

namespace fs = std::filesystem;

class Zorpre : public zvtest::TempDirTest {
 protected:
  void put(const std::string& name, const std::string& text) {
    fs::create_directories(fs::path(path(name)).parent_path());
    zvtest::write_file(path(name), text);
  }
  // Preprocesses `source` (already written) into out.i with error file out.err.
  zvtest::RunResult pre(const std::string& source, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-o", "out.i", "-e", "out.err", source};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_tool("zorpre", args);
  }
  // Writes `text` as t.c and preprocesses it.
  zvtest::RunResult pre_text(const std::string& text, std::vector<std::string> extra = {}) {
    put("t.c", text);
    return pre("t.c", extra);
  }
  std::string out() { return zvtest::read_file(path("out.i")); }
  std::string err_file() { return zvtest::read_file(path("out.err")); }
  bool has_err_file() { return zvtest::exists(path("out.err")); }
  // The console line of a diagnostic for t.c.
  std::string diag(int line, const char* level, int number, const std::string& text) {
    return path("t.c") + ":" + std::to_string(line) + ":" + level + " [" + std::to_string(number) + "] " + text +
           "\n";
  }
};

// The argument vector the compiler programs build, over a small project with
// a quoted include beside the source and two include directories.
TEST_F(Zorpre, CompilerStyleCommandLine) {
  fs::copy(zvtest::fixture("preprocessor/project"), dir(), fs::copy_options::recursive);
  auto r = run_tool("zorpre", {"--include", "inc1", "--define", "USER=5", "--define", "DEF", "-o", "main.i", "-e",
                               "main.err", "app/main.c", "--diagnostic-level=2", "-d__Zunda", "-d__ZU18F",
                               "-d__SMALL__", "-d__EXTENDEDzu__", "-i", "inc2;unused", "--verbose",
                               "--suppress-message=2003"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Errors:    0\nWarnings:  0\n");
  EXPECT_EQ(zvtest::read_file(path("main.i")),
            "#line 1 \"app/main.c\"\n"
            "#line 1 \"app/local.h\"\n"
            "#line 2 \"app/local.h\"\n"
            "int local;\n"
            "#line 1 \"app/main.c\"\n"
            "\n"
            "#line 1 \"inc1/config.h\"\n"  // the first include directory wins
            "#line 2 \"inc1/config.h\"\n"
            "int cfg;\n"
            "#line 2 \"app/main.c\"\n"
            "\n"
            "#line 1 \"inc2/sys.h\"\n"  // "-i" adds to the same search list
            "int sys;\n"
            "#line 3 \"app/main.c\"\n"
            "\n"
            "int v = 1  + 5 + 1;\n"  // an expansion ends in a blank; "--define DEF" means 1
            "\n"
            "small 1 1\n"
            "#line 8 \"app/main.c\"\n"
            "#line 9 \"app/main.c\"\n"
            "extended\n"
            "#line 11 \"app/main.c\"\n"
            "#line 13 \"app/main.c\"\n");
  EXPECT_FALSE(zvtest::exists(path("main.err")));  // nothing worth keeping
}

TEST_F(Zorpre, LineMarkersFollowTheSource) {
  struct Case {
    const char* name;
    std::string source;
    std::string expected;  // after the first marker
  };
  const Case cases[] = {
      {"directive then empty line", "#define X 1\n\nX\n", "#line 2 \"t.c\"\n\n1 \n"},
      {"comment spanning lines", "a /* 1\n2\n3 */ b\nc\n", "a \n#line 3 \"t.c\"\n  b\nc\n"},
      {"splice", "a;\\\nb\nc\n", "a;\n#line 2 \"t.c\"\nb\nc\n"},
      {"CR LF and lone CR", "a\r\nb\rc\r\n", "a\nb c\n"},
      {"trigraphs", "?\?=define T ?\?/\n1\nT ?\?! ?\?x\n", "\n#line 2 \"t.c\"\n#line 3 \"t.c\"\n1  | ?\?x\n"},
      {"#line", "#line 40 \"other.c\"\nx __LINE__ __FILE__ y\n", "#line 40 \"other.c\"\nx 40 \"other.c\" y\n"},
      {"__FILE__ of a name with a backslash", "#line 7 \"a\\\\tb.c\"\n__FILE__\n", "#line 7 \"a\\\\tb.c\"\n\"a\\\\tb.c\"\n"},
      {"#line at the largest line number", "#line 2147483647\na\nb\n", "#line 2147483647 \"t.c\"\na\nb\n"},
      {"__LINE__ at the end of a line reads ahead", "__LINE__\n__LINE__ x\n", "2\n2 x\n"},
      {"pragma lines are text", "#define X 2\n#pragma a X b\n", "#line 2 \"t.c\"\n#pragma a 2  b\n"},
      {"null directive", "#\nx\n", "\nx\n"},
      {"comments around the number sign", "/* a */ # /* b */ define D 5\nD\n", "#line 2 \"t.c\"\n5 \n"},
      {"glued directive name", "#define X\n#ifdefX\nyes\n#endif\n", "#line 2 \"t.c\"\n\nyes\n#line 5 \"t.c\"\n"},
      {"string with a line end", "\"a\nb\" X\n", "\"a\nb\" X\n"},
      {"line comment spliced", "// x \\\ny\nz\n", "\n#line 2 \"t.c\"\n\nz\n"},
  };
  for (const Case& c : cases) {
    auto r = pre_text(c.source);
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out;
    EXPECT_EQ(out(), "#line 1 \"t.c\"\n" + c.expected) << c.name;
  }
}

TEST_F(Zorpre, IncludeReturnsToTheIncludingLine) {
  put("h.h", "int h;\n");
  auto r = pre_text("#include \"h.h\"\nint after;\n#include \"h.h\" /* c */\nend\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(out(),
            "#line 1 \"t.c\"\n#line 1 \"./h.h\"\nint h;\n#line 1 \"t.c\"\n\nint after;\n"
            "#line 1 \"./h.h\"\nint h;\n#line 3 \"t.c\"\n  \nend\n");
  // A header whose last line has no line end: its text still ends before
  // the marker of the including line, which must stand on a line of its own.
  put("n.h", "int n;");
  r = pre_text("#include \"n.h\"\nint after;\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(out(), "#line 1 \"t.c\"\n#line 1 \"./n.h\"\nint n;\n#line 1 \"t.c\"\n\nint after;\n");
}

// A quoted include looks beside the source first (named as the source's
// directory gives it), then in the current directory (still named under the
// source's directory), then in the include directories.
TEST_F(Zorpre, QuotedIncludeSearchOrder) {
  put("src/t.c", "#include \"a.h\"\n");
  put("a.h", "current\n");
  put("inc/a.h", "incdir\n");
  auto r = pre("src/t.c", {"-i", "inc"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(out(), "#line 1 \"src/t.c\"\n#line 1 \"src/a.h\"\ncurrent\n#line 1 \"src/t.c\"\n\n");
  put("src/a.h", "beside\n");
  pre("src/t.c", {"-i", "inc"});
  EXPECT_NE(out().find("beside"), std::string::npos);
  fs::remove(path("src/a.h"));
  fs::remove(path("a.h"));
  pre("src/t.c", {"-i", "inc"});
  EXPECT_NE(out().find("#line 1 \"inc/a.h\"\nincdir\n"), std::string::npos) << out();
}

// A backslash separates directories too: the source is found, its markers
// name it as typed, and quoted includes look in its directory.
// The include list: ";" separates directories, an empty part ends the
// list, and a backslash separates directories within one.
TEST_F(Zorpre, IncludeDirectoryList) {
  put("one/sub/a.h", "one\n");
  put("two/b.h", "two\n");
  put("three/c.h", "three\n");
  auto r = pre_text("#include <a.h>\n#include <b.h>\n#include <c.h>\n", {"-i", "one\\sub;two;;three"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(out().find("#line 1 \"one/sub/a.h\"\none\n"), std::string::npos) << out();
  EXPECT_NE(out().find("#line 1 \"two/b.h\"\ntwo\n"), std::string::npos) << out();
  EXPECT_EQ(r.out, diag(3, "Error", 1027, "unable to locate 'c.h'"));
}

TEST_F(Zorpre, SourceNamedWithBackslashes) {
  put("dir/t.c", "#include \"b.h\"\n");
  put("dir/b.h", "found\n");
  auto r = pre("dir\\t.c");
  EXPECT_EQ(r.status, 0) << r.out;
  // The marker doubles the backslash, as it does in every name it writes.
  EXPECT_EQ(out(), "#line 1 \"dir\\\\t.c\"\n#line 1 \"dir/b.h\"\nfound\n#line 1 \"dir\\\\t.c\"\n\n");
}

TEST_F(Zorpre, DefineOptions) {
  struct Case {
    std::vector<std::string> options;
    std::string expected;
  };
  const Case cases[] = {
      {{"-dA"}, "1"},
      {{"-dA="}, "1"},
      {{"--define", "A=x y"}, "x y"},
      {{"-dA=1", "-dA=1"}, "1"},
      {{"-dA=A+1"}, "A+1"},  // no endless expansion of a definition naming itself
  };
  for (const Case& c : cases) {
    auto r = pre_text("A\n", c.options);
    EXPECT_EQ(r.status, 0) << c.expected << r.out;
    EXPECT_EQ(out(), "#line 1 \"t.c\"\n" + c.expected + "\n");
  }
  // A differing second definition of the same name is reported; the first stays.
  auto r = pre_text("A\n", {"-dA=1", "-dA=2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Error [1034] previous definition of macro 'A' does not agree"), std::string::npos);
  EXPECT_EQ(out(), "#line 1 \"t.c\"\n1\n");
  // A predefined name: an option with the same replacement is accepted.
  r = pre_text("__STDC__\n", {"-d__STDC__"});
  EXPECT_EQ(r.status, 0) << r.out;
  r = pre_text("__STDC__\n", {"-d__STDC__=2"});
  EXPECT_EQ(r.status, 1);
}

TEST_F(Zorpre, MacroExpansion) {
  struct Case {
    const char* name;
    std::string defs;
    std::string use;
    std::string expected;
  };
  const Case cases[] = {
      {"extra arguments join the last", "#define F(a,b) [a|b]\n", "F(1,2,3)", "[1|2,3]"},
      {"argument white space trimmed", "#define F(a,b) [a|b]\n", "F(  x  ,\n  y  )", "[x|y]"},
      {"nested parentheses", "#define F(a,b) [a|b]\n", "F((1,2),3)", "[(1,2)|3]"},
      // A literal in an argument is one token: its commas, parentheses and
      // comment openers neither split, nest nor start anything.
      {"literals keep their commas", "#define F(a,b) [a|b]\n", "F(\"x,y\", ',')", "[\"x,y\"|',']"},
      {"literals keep their parentheses", "#define F(a,b) [a|b]\n", "F(\")\", '(')", "[\")\"|'(']"},
      {"literal holding a comment opener", "#define F(a,b) [a|b]\n", "F(\"/*\", \"\\\"//\")", "[\"/*\"|\"\\\"//\"]"},
      {"comma in quotes stays for one parameter", "#define G(a) [a]\n", "G(\"x,y\")", "[\"x,y\"]"},
      {"comments in a call are blanks", "#define F(a,b) [a|b]\n", "F(1 /* ) , */, // ) ,\n 2)", "[1|2]"},
      {"variadic literals and comments", "#define V(a,...) a:__VA_ARGS__\n", "V(1, \")\", ')', /* ) */ 2)", "1: \")\", ')', 2"},
      {"variadic stringized without its comments", "#define V(...) #__VA_ARGS__\n", "V(a /* , */ b, // x\n c)", "\"a b, c\""},
      {"a character constant holding a quote in a replacement list", "#define Q '\"' X\n", "Q \"a\" y", "'\"' X \"a\" y"},
      // Stringizing: one blank between tokens, none at the ends, quotes and
      // backslashes of literals escaped; blanks may follow the "#".
      {"stringizing escapes literals", "#define S(x) #x\n", "S(a \"b\\n\" '\\'')", "\"a \\\"b\\\\n\\\" '\\\\''\""},
      {"stringizing squeezes white space", "#define S(x) # x\n", "S(  a  +\t/* c */ b  )", "\"a + b\""},
      {"stringizing an empty argument", "#define S(x) #x\n", "S()", "\"\""},
      {"pasting", "#define P(a,b) a##b\n", "P(x, y)", "xy"},
      {"self reference expands once", "#define SELF SELF+1\n", "SELF", "SELF+1"},
      {"mutual reference stops", "#define A B\n#define B A\n", "A", "A"},
      {"nested call of the same macro", "#define M(a,b) (a+b)\n", "M(M(1,2),3)", "((1+2) +3)"},
      {"argument naming the macro is not called again", "#define f(x) x(x)\n", "f(f)", "f(f)"},
      {"variadic", "#define V(a,...) a:__VA_ARGS__\n", "V(1, 2, (3,4))", "1: 2, (3,4)"},
      {"name without parentheses is text", "#define F(a) a\n", "F + F", "F + F"},
      {"call across a line end", "#define F(a) <a>\n", "F\n(1)", "\n<1>"},
      {"empty parentheses", "#define Z() z\n", "Z( )", "z"},
      {"empty parentheses across lines and comments", "#define Z() z\n", "Z( /* a */\n// b\n) Z(\t)", "\n\nz z"},
      // An inserted argument stays apart from the text before it.
      {"arguments separated from neighbours", "#define N(a) -a\n", "N(-1)", "- -1"},
      {"no comment made of an argument", "#define D(a) 1/a\n", "D(*p)", "1/ *p"},
      {"an expansion apart from the text before it", "#define E\n#define P +1\n", "8/E/2 1+P", "8/ /2 1+ +1"},
      {"a macro's name passed on is called with what follows", "#define F(x) [x]\n#define AP(f,a) f a\n", "AP(F,(1))", "[1]"},
      {"separation carried through another call", "#define N(a) -a\n#define I(x) x\n#define W(y) I(y)\n", "W(N(-1))", "- -1"},
      // Arguments are expanded before they are substituted, except as
      // operands of "#" and "##".
      {"stringizing a macro's value", "#define S(x) #x\n#define X(x) S(x)\n#define V 3\n", "X(V) S(V) X(__LINE__)",
       "\"3\" \"V\" \"4\""},
      {"pasting a macro's value", "#define C(a,b) a##b\n#define X(a,b) C(a,b)\n#define P p_\n", "X(P, 1) C(P, 1)", "p_1 P1"},
      {"a call in an argument that calls the same macro", "#define A(x) (x+1)\n#define B(x,y) A(x)*A(y)\n#define C(x) B(x, A(x))\n",
       "B(v, C(0))", "(v+1) *((0+1) *((0+1)+1)+1)"},
      {"a name kept from expanding stays so", "#define f(x) x\n#define g g+1\n", "f(g) f(f(g))", "g+1 g+1"},
      {"a kept name pasted makes a new name", "#define G(a,b) a ## b\n#define X(a,b) G(a,b)\n#define HL \"hi\"\n#define L L 2\n",
       "X(H, L)", "\"hi\" 2"},
  };
  for (const Case& c : cases) {
    auto r = pre_text(c.defs + c.use + "\n");
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out;
    std::string text = out();
    std::size_t last_marker = text.rfind("\"\n");
    std::string expansion = text.substr(last_marker + 2);
    // Every expansion ends in one blank; runs of blanks are not the point here.
    std::string squeezed;
    for (char ch : expansion) {
      if (ch == ' ' && !squeezed.empty() && squeezed.back() == ' ') continue;
      squeezed += ch;
    }
    while (!squeezed.empty() && (squeezed.back() == '\n' || squeezed.back() == ' ')) squeezed.pop_back();
    EXPECT_EQ(squeezed, c.expected) << c.name;
  }
}

TEST_F(Zorpre, MacroDiagnostics) {
  struct Case {
    std::string source;
    std::string message;  // the console text after the position
    int line;
  };
  const Case cases[] = {
      {"#define F(a,b) a\nF(1)\n", "Error [1024] macro 'F' expects 2 arguments, but only 1 found", 2},
      {"#define Z() z\nZ(1)\n", "Error [1032] ')' expected in expansion of macro 'Z'", 2},
      {"#define X 1\n#define X 2\n", "Error [1034] previous definition of macro 'X' does not agree", 3},
      {"#define X\n#define X \n", "Error [1034] previous definition of macro 'X' does not agree", 3},
      {"#define 1\n", "Error [1035] expecting macro name, received '' instead", 2},
      {"#define F(a,a) a\n", "Error [1037] duplicate parameter name 'a' in macro 'F'", 1},
      {"#define F(a b) a\n", "Error [1038] syntax error in macro argument list", 1},
      {"#define F(...,a) a\n", "Error [1036] syntax error in macro argument list, expecting ')'", 1},
      {"#define X-1\n", "Error [1039] illegal character in macro name '-'", 1},
      {"#define X #a\n", "Error [1040] # or ## operator found in simple macro X", 1},
      {"#define F(a) #1\n", "Error [1041] # operator requires a parameter name as operand", 2},
      {"#define F(a) # \n", "Error [1041] # operator requires a parameter name as operand", 2},
      {"#undef\n", "Error [1030] identifier expected in #undef", 2},
      {"#undef X Y\n", "Error [1020] unexpected input following '#undef'", 2},
      {"#line x\n", "Error [1016] integer constant expected for #line directive", 2},
      {"#line 5 \"" + std::string(261, 'n') + "\"\n", "Error [1042] filename for #line directive exceeds maximum filename length", 1},
      {"#include x\n", "Error [1026] malformed #include directive", 2},
      {"#include \"missing.h\"\n", "Error [1027] unable to locate 'missing.h'", 1},
      {"#define _CONFIG_DECL\n_CONFIG_DECL;\n", "Warning [2003] _CONFIG_DECL macro has been deprecated; please utilize #pragma config", 2},
      {"char c = 'a';\n#if '\\q'\n#endif\n", "Error [1103] unknown escape sequence '\\q'", 2},
  };
  for (const Case& c : cases) {
    auto r = pre_text(c.source);
    EXPECT_NE(r.out.find(path("t.c") + ":" + std::to_string(c.line) + ":" + c.message + "\n"), std::string::npos)
        << c.source << "\n" << r.out;
    bool warning = c.message.rfind("Warning", 0) == 0;
    EXPECT_EQ(r.status, warning ? 0 : 1) << c.source;
  }
  // Redefinitions that agree: the same counts and the same text once the
  // parameter uses are cut out. Neither the parameter names nor which one is
  // used where are compared, nor how a predefined macro computes its text.
  for (const char* source :
       {"#define F(a,b) a+b\n#define F(x,y) y+x\n", "#define __FILE__\n#define __LINE__\nx __LINE__ y\n"}) {
    auto r = pre_text(source);
    EXPECT_EQ(r.status, 0) << source << r.out;
    EXPECT_EQ(r.out, "") << source;
  }
  EXPECT_NE(out().find("\nx 3 y\n"), std::string::npos) << out();  // the predefined __LINE__ stays
}

TEST_F(Zorpre, ConditionalExpressions) {
  struct Case {
    std::string expr;
    bool taken;
    int message;  // 0 for none
  };
  const Case cases[] = {
      {"1 ? 2 : 0", true, 0},
      {"0 ? 1 : 0", false, 0},
      {"0 ? 1/0 : 1", true, 0},
      {"0 && 1/0", false, 0},
      {"1 || 1/0", true, 0},
      {"0 && (0 ? 1 : 1/0)", false, 0},  // a skipped operand stays skipped inside ?:
      {"1/0", true, 1104},
      {"5 % 0", true, 1104},
      {"-1 < 0u", false, 0},
      {"-1 < 0", true, 0},
      {"0xFFFFFFFF == -1", true, 0},
      {"(1 << 33) == 2", true, 0},
      {"-16 >> 2 == -4", true, 0},
      {"0x80000000 >> 31 == 1", true, 0},
      {"-1 >> 1u < 0", true, 0},  // a shift has its left operand's type
      {"(1 << 1u) - 3 < 0", true, 0},
      {"1u << 31 > 0", true, 0},
      {"2147483647 + 1 < 0", true, 0},
      {"4294967295u + 1 == 0", true, 0},
      {"1.5 > 1", true, 0},
      {"2.0 % 1", false, 1135},
      {"1.0 | 1", true, 1138},
      {"~1.0", false, 1140},
      {"undefined_name", false, 0},
      {"defined undefined_name", false, 0},
      {"defined(__STDC__) && defined __LINE__", true, 0},
      {"'a' == 97", true, 0},
      {"'\\377' > 0", true, 0},
      {"'\\xff' == 255", true, 0},
      {"(7 / -2) == -3 && (7 % -2) == 1", true, 0},
      {"-2147483647 - 1 == 0x80000000", true, 0},
      {"(-2147483647 - 1) / -1", true, 0},
      {"(1", true, 1002},
      {"1 +", true, 1002},
      {"1 ? 2", true, 1002},
      {"defined(", false, 1030},
      {"defined +", false, 1031},
      {"1 2", true, 1029},
  };
  for (const Case& c : cases) {
    auto r = pre_text("#if " + c.expr + "\nyes\n#else\nno\n#endif\n");
    std::string text = out();
    EXPECT_EQ(text.find("yes") != std::string::npos, c.taken) << c.expr << "\n" << text;
    EXPECT_EQ(text.find("no") != std::string::npos, !c.taken) << c.expr;
    if (c.message) {
      EXPECT_NE(r.out.find("[" + std::to_string(c.message) + "]"), std::string::npos) << c.expr << "\n" << r.out;
      EXPECT_EQ(r.status, 1) << c.expr;
    } else {
      EXPECT_EQ(r.out, "") << c.expr;
      EXPECT_EQ(r.status, 0) << c.expr;
    }
  }
}

// Every message about an #if or #elif expression names the directive's own
// line, though the scanner has read the line end by the time an operator's
// operands are known: in #if, in #elif after a skipped group, in an #if of a
// skipped group and on a directive continued onto the next line.
TEST_F(Zorpre, ExpressionMessagesNameTheDirectiveLine) {
  struct Case {
    std::string expr;
    int number;
    std::string text;
  };
  const Case cases[] = {
      {"1/0", 1104, "division by zero in constant expression"},
      {"1 % 0", 1104, "division by zero in constant expression"},
      {"2 * (3 / (1 - 1))", 1104, "division by zero in constant expression"},
      {"2.0 % 1", 1135, "integer operands required for modulus operator"},
      {"1.0 << 1", 1136, "integer operands required for shift operator"},
      {"1 >> 1.0", 1136, "integer operands required for shift operator"},
      {"1.0 & 1", 1137, "integer types required for bitwise AND operator"},
      {"1 | 1.0", 1138, "integer types required for bitwise OR operator"},
      {"1.0 ^ 1", 1139, "integer types required for bitwise XOR operator"},
      {"~1.0", 1140, "integer type required for bitwise NOT operator"},
      {"(1", 1002, "syntax error, ')' expected"},
      {"1 +", 1002, "syntax error, 'constant' expected"},
      {"1 ? 2", 1002, "syntax error, ':' expected"},
      {"defined(", 1030, "identifier expected in 'defined'"},
      {"defined(X", 1031, "')' expected in 'defined'"},
      {"1 2", 1029, "malformed expression in '#DIRECTIVE'"},
      {"'\\q' == 1", 1103, "unknown escape sequence '\\q'"},
      {std::string(300, '(') + "1" + std::string(300, ')'), 1000,
       "#if expression nested too deeply (more than 256 levels)"},
  };
  struct Layout {
    const char* name;
    const char* before;  // the lines before the directive
    const char* directive;
    const char* after;  // the rest of the directive's line, and the lines after it
    int line;
  };
  const Layout layouts[] = {
      {"#if", "", "if", "\na\n#endif\n", 1},
      {"#elif after a skipped group", "a\n#if 0\n", "elif", "\n#endif\n", 3},
      {"#if in a skipped group", "#if 0\na\n", "if", "\n#endif\n#endif\n", 3},
      {"#elif after a taken group", "#if 1\n", "elif", "\n#endif\nb\n", 2},
      {"a directive with a comment after it", "", "if", " /* two\nlines */\n#endif\n", 1},
  };
  // One source per layout, the cases one after another.
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    std::string source, want;
    int line = 1;
    for (const Case& c : cases) {
      const std::string block = std::string(l.before) + "#" + l.directive + " " + c.expr + l.after;
      std::string text = c.text;
      const std::size_t at = text.find("DIRECTIVE");
      if (at != std::string::npos) text.replace(at, 9, l.directive);
      want += diag(line + l.line - 1, "Error", c.number, text);
      source += block;
      line += static_cast<int>(std::count(block.begin(), block.end(), '\n'));
    }
    auto r = pre_text(source);
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.status, 1);
  }
  // A directive continued by a backslash: its first line.
  auto r = pre_text("a\n#if 1 / \\\n 0\n#endif\n");
  EXPECT_EQ(r.out, diag(2, "Error", 1104, "division by zero in constant expression"));
}

TEST_F(Zorpre, ConditionalGroups) {
  struct Case {
    const char* name;
    std::string source;
    std::string kept;  // the letters that reach the output, in order
    std::string messages;
  };
  const Case cases[] = {
      {"first true branch wins", "#if 0\na\n#elif 1\nb\n#elif 1\nc\n#else\nd\n#endif\n", "b", ""},
      {"else taken", "#if 0\na\n#elif 0\nb\n#else\nc\n#endif\n", "c", ""},
      {"nested in a skipped group", "#if 0\n#if 1\na\n#endif\nb\n#endif\nc\n", "c", ""},
      {"ifndef", "#ifndef NOPE\na\n#endif\n#ifndef __STDC__\nb\n#endif\n", "a", ""},
      {"skipped nested #if is still evaluated", "#if 0\n#if 1/0\n#endif\n#endif\na\n", "a", "[1104]"},
      {"ifndef without a name takes the group", "#ifndef (\na\n#endif\n", "a", "[1030] identifier expected in #ifdef"},
      {"else without if", "a\n#else\nb\n#endif\nc\n", "ac", "[1028] #else without matching #if"},
      {"endif without if", "#endif\na\n", "a", "[1028] #endif without matching #if"},
      {"elif without if", "#elif 1\na\n#endif\nb\n", "b", "[1028] #elif without matching #if"},
      {"unterminated group is not reported", "#if 1\na\n", "a", ""},
      {"junk after endif", "#if 1\na\n#endif junk\nb\n", "ab", "[1020] unexpected input following '#endif'"},
  };
  for (const Case& c : cases) {
    auto r = pre_text(c.source);
    std::string kept;
    for (const std::string& line : {std::string("a"), std::string("b"), std::string("c"), std::string("d")}) {
      if (out().find("\n" + line + "\n") != std::string::npos) kept += line;
    }
    EXPECT_EQ(kept, c.kept) << c.name << "\n" << out();
    if (c.messages.empty()) {
      EXPECT_EQ(r.out, "") << c.name;
    } else {
      EXPECT_NE(r.out.find(c.messages), std::string::npos) << c.name << "\n" << r.out;
    }
  }
}

// Runs that end at once with status 1: the error file keeps its lines and
// no preprocessed file is left that looks complete.
TEST_F(Zorpre, EarlyEnds) {
  struct Case {
    std::string source;
    std::string message;
  };
  const Case cases[] = {
      {"a\n#error stop  /* c */ here\nb\n", "Error [1099] stop  here"},
      {"#error\n", "Error [1099] #error"},
      {"#define F(x) x\n#error F is /* c */ F\n", "Error [1099] F is  F"},  // F is no call here
      {"a /* never closed\n\n", "Error [1021] unterminated comment"},
      {"#define F(x) x\nF(1,\n", "Error [1022] end of file in argument 'x' for macro 'F'"},
      {"#include <abc\n", "Error [1025] missing '>' in header name"},
      {"#include \"\"\n", ""},
  };
  for (const Case& c : cases) {
    zvtest::write_file(path("out.i"), "older output\n");
    auto r = pre_text(c.source);
    EXPECT_EQ(r.status, 1) << c.source;
    EXPECT_EQ(out(), "older output\n") << c.source;
    if (!c.message.empty()) {
      EXPECT_NE(r.out.find(c.message + "\n"), std::string::npos) << c.source << "\n" << r.out;
      EXPECT_NE(err_file().find(" : " + c.message.substr(c.message.find("] ") + 2) + "\n"), std::string::npos)
          << err_file();
    }
  }
  // Without the "-o" option the text went to standard output as it was made.
  put("t.c", "before\n#error stop\n");
  auto r = run_tool("zorpre", {"-e", "out.err", "t.c"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("#line 1 \"t.c\"\nbefore\n", 0), 0u) << r.out;
}

TEST_F(Zorpre, SuppressionAndLevels) {
  put("t.c", "#define _CONFIG_DECL\n_CONFIG_DECL\n#undef X Y\n");
  struct Case {
    std::vector<std::string> options;
    bool warning_shown;
    std::string stderr_text;
  };
  const Case cases[] = {
      {{}, true, ""},
      {{"--suppress-message=2003"}, false, ""},
      {{"--suppress-message=0x7d3"}, false, ""},  // 2003 in hexadecimal
      {{"--suppress-message=1100"}, true, "--suppress-message=1100:  error messages cannot be suppressed\n\n"},
      {{"--suppress-message=1020"}, true, "--suppress-message=1020:  error messages cannot be suppressed\n\n"},
      {{"--suppress-message=abc"}, true, "--suppress-message=abc:  invalid numeric value\n"},
      {{"--diagnostic-level=1"}, false, ""},
  };
  for (const Case& c : cases) {
    auto r = pre("t.c", c.options);
    EXPECT_EQ(r.out.find("Warning [2003]") != std::string::npos, c.warning_shown) << r.out;
    EXPECT_EQ(err_file().find("Warning[2003]") != std::string::npos, c.warning_shown) << err_file();
    EXPECT_NE(r.out.find("Error [1020]"), std::string::npos);  // errors are never suppressed
    EXPECT_EQ(r.err, c.stderr_text);
    EXPECT_EQ(r.status, 1);
  }
  // Level 1 with the counts: only the error line, 0 when nothing went wrong.
  auto r = pre_text("#define _CONFIG_DECL\n_CONFIG_DECL\n", {"-w", "1", "-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Errors:    0\n");
  EXPECT_FALSE(has_err_file());
}

TEST_F(Zorpre, ExitStatusAndErrorFile) {
  // A warning alone: status 0 and the error file kept (created afresh).
  zvtest::write_file(path("out.err"), "stale line\n");
  auto r = pre_text("#define _CONFIG_DECL\n_CONFIG_DECL\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(err_file(), "Warning[2003] " + path("t.c") + " 3 : " +
                            "_CONFIG_DECL macro has been deprecated; please utilize #pragma config\n");
  // A clean run removes an old error file of the same name.
  zvtest::write_file(path("out.err"), "stale line\n");
  r = pre_text("int x;\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(has_err_file());
  // A second source argument is reported after the first is done.
  put("u.c", "int u;\n");
  r = pre("t.c", {"u.c"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Error [1033] preprocessor can only input one file at a time\n"), std::string::npos);
  EXPECT_EQ(out(), "#line 1 \"t.c\"\nint x;\n");
}

TEST_F(Zorpre, CommandLineFailures) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_start;
    std::string err_start;
  };
  put("t.c", "int x;\n");
  const Case cases[] = {
      {{"--bogus", "-e", "e.err", "t.c"}, 1, "", "--bogus: unknown option\n"},
      {{"-e"}, 1, "", "-e: missing argument\n"},
      {{"t.c"}, 1, "", "zorpre: an error file must be named with -e\n"},
      {{"-e", "no/such/dir/e.err", "t.c"}, 1, "unable to open file no/such/dir/e.err: No such file or directory", ""},
      {{"-e", "e.err", "missing.c"}, 1, path("missing.c") + ":1:Error [1500] unable to open file 'missing.c': No such file or directory\n", ""},
      {{"-e", "e.err", "-o", "no/such/dir/x.i", "t.c"}, 1, path("t.c") + ":1:Error [1500] unable to open file 'no/such/dir/x.i': No such file or directory\n", ""},
      {{"--help"}, 0, "Usage: zorpre", ""},
      {{"--usage"}, 0, "Usage: zorpre", ""},
  };
  for (const Case& c : cases) {
    auto r = run_tool("zorpre", c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.out.substr(0, c.out_start.size()), c.out_start) << c.args[0] << "\n" << r.out;
    EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << c.args[0] << "\n" << r.err;
  }
}

TEST_F(Zorpre, StandardInputAndOutput) {
  put("h.h", "int h;\n");
  std::string input = "#include \"h.h\"\nX\n";
  auto r = zvtest::run(zvtest::tool("zorpre"), {"-e", "e.err", "-dX=2"}, dir(), &input);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "#line 1 \"\"\n#line 1 \"./h.h\"\nint h;\n#line 1 \"\"\n\n2\n");
}

// Input that is not C at all still ends with a message or a clean status,
// never a crash or a hang.
TEST_F(Zorpre, HostileInput) {
  put("self.h", "#include \"self.h\"\n");
  put("twice.h", "#include \"twice.h\"\n#include \"twice.h\"\n");
  struct Case {
    const char* name;
    std::string source;
    std::string message;  // empty: any status 0 or 1 will do
  };
  std::string junk;
  for (int i = 0; i < 20000; ++i) junk += static_cast<char>((i * 7919 + (i >> 3) * 104729) & 0xFF);
  const Case cases[] = {
      {"recursive include", "#include \"self.h\"\n",
       "self.h:1:Error [1000] #include nested too deeply (more than 200 files)\n"},
      {"include loop twice per file", "#include \"twice.h\"\n",
       "twice.h:1:Error [1000] #include nested too deeply (more than 200 files)\n"},
      {"deep parentheses", "#if " + std::string(5000, '(') + "1\n#endif\n",
       "Error [1000] #if expression nested too deeply (more than 256 levels)\n"},
      {"long unary chain", "#if " + std::string(5000, '-') + "1\n#endif\n",
       "Error [1000] #if expression nested too deeply (more than 256 levels)\n"},
      {"long token", std::string(20000, 'x') + "\n", ""},
      {"NUL bytes", std::string("a\0b(\0)\n#define F(x) x\nF(\0)\n", 27), ""},
      {"marker bytes", "\xFE\xFD a \xFE" "b\n", ""},
      {"binary junk", junk, ""},
      {"expansion that grows for ever", "#define f(x) f(x x)\nf(1)\n", ""},
      {"device named in an include", "#include \"/dev/zero\"\n", "Error [1027] unable to locate '/dev/zero'"},
  };
  for (const Case& c : cases) {
    auto r = pre_text(c.source);
    EXPECT_TRUE(r.status == 0 || r.status == 1) << c.name << " status " << r.status << "\n" << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << c.name << "\n" << r.err;
    if (!c.message.empty()) {
      EXPECT_NE(r.out.find(c.message), std::string::npos) << c.name << "\n" << r.out;
    }
  }
  // Within the limit the condition is evaluated: 256 levels of each kind,
  // one more refused.
  auto conditionals = [](int n) {
    std::string c;
    for (int k = 0; k < n; ++k) c += "0 ? 0 : ";
    return c + "1";
  };
  auto parentheses = [](int n) { return std::string(n, '(') + "1" + std::string(n, ')'); };
  auto negations = [](int n) { return std::string(n, '!') + (n % 2 == 0 ? "1" : "0"); };
  for (const auto& nest : {std::function<std::string(int)>(parentheses), std::function<std::string(int)>(negations),
                           std::function<std::string(int)>(conditionals)}) {
    auto r = pre_text("#if " + nest(256) + "\nint y;\n#endif\n");
    EXPECT_EQ(r.status, 0) << nest(1) << "\n" << r.out;
    EXPECT_NE(out().find("int y;"), std::string::npos) << nest(1) << "\n" << out();
    r = pre_text("#if " + nest(257) + "\nint y;\n#endif\n");
    EXPECT_EQ(r.status, 1) << nest(1) << "\n" << r.out;
    EXPECT_NE(r.out.find("nested too deeply (more than 256 levels)"), std::string::npos) << nest(1) << "\n" << r.out;
  }
}

// Tokens, comments and literals of any length pass, wherever they lie in the
// input buffer and in every part of a program that reads them: the scanner
// keeps no token limit of its own below what the memory allows.
TEST_F(Zorpre, LongTokensPass) {
  for (std::size_t n : {8191u, 8192u, 16385u, 100000u}) {
    const std::string name(n, 'a');
    const std::string text(n, 's');
    struct Case {
      const char* what;
      std::string source;
      std::string expected;  // in the output
    };
    const Case cases[] = {
        {"name", "int x;\nint " + name + ";\n", name},
        {"number", "int y = 1" + std::string(n, '0') + ";\n", "1" + std::string(n, '0')},
        {"string", "char* s = \"" + text + "\";\n", "\"" + text + "\""},
        {"character constant", "int c = '" + text + "';\n", "'" + text + "'"},
        {"block comment on one line", "/* " + text + " */ int z;\n", "int z;"},
        {"block comment before a directive", "/* " + text + " */ #define Q 7\nint q = Q;\n", "int q = 7"},
        {"line comment", "// " + text + "\nint w;\n", "int w;"},
        {"string in an argument", "#define F(x) [x]\nF(\"" + text + "\")\n", "[\"" + text + "\"]"},
        {"string in a definition", "#define S \"" + text + "\"\nS\n", "\"" + text + "\""},
        {"name in a condition", "#if defined " + name + "\n#else\nint e;\n#endif\n", "int e;"},
    };
    for (const Case& c : cases) {
      const auto r = pre_text(c.source);
      EXPECT_EQ(r.status, 0) << c.what << " " << n << "\n" << r.out.substr(0, 300);
      EXPECT_NE(out().find(c.expected), std::string::npos) << c.what << " " << n;
    }
  }
}

// A quote without its closing one ends with its line, as it would for the
// compiler; it never takes the lines after it. In a macro's arguments it is
// a character of its own, so that the call still ends at its ")". Lines of
// unclosed quotes cost their length, not its square (each case would take
// minutes otherwise).
TEST_F(Zorpre, UnclosedQuotes) {
  auto r = pre_text("#define F(x) [x]\nF(can't stop)\nchar* s = \"open;\nint k;\n#define Q 'q\nQ\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(out().find("[can't stop]"), std::string::npos) << out();
  EXPECT_NE(out().find("\"open;\n"), std::string::npos) << out();
  EXPECT_NE(out().find("int k;"), std::string::npos) << out();
  EXPECT_NE(out().find("'q"), std::string::npos) << out();
  for (const char* quote : {"'", "\""}) {
    std::string run;
    for (int i = 0; i < 100000; ++i) (run += quote) += '\\';
    for (const std::string& source :
         {run + "\n", "#define X " + run + "\nX\n", "#define F(x) x\nF(" + run + ")\n", "#if 0\n" + run + "\n#endif\n"}) {
      const double before = zvtest::children_cpu_seconds();
      r = pre_text(source);
      const double seconds = zvtest::children_cpu_seconds() - before;
      EXPECT_EQ(r.status, 0) << quote << " " << source.substr(0, 20) << "\n" << r.out.substr(0, 300);
      // A guard against the square alone: a third of a second of CPU here,
      // sanitized.
      EXPECT_LT(seconds, 20.0) << "CPU seconds, " << quote << " " << source.substr(0, 20);
    }
  }
}

// Macro calls nested through their arguments are refused as soon as they
// pass 1024 levels, however deep the source goes; 1024 levels pass.
TEST_F(Zorpre, NestedCallsRefusedAtOnce) {
  auto nest = [](const std::string& open, const std::string& inner, const std::string& close, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += inner;
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  for (int n : {1024, 1025, 20000}) {
    for (const std::string& source : {"#define I(x) x\n" + nest("I(", "1", ")", n) + "\n",
                                      "#define C(a,b) a##b\n" + nest("C(", "x", ",y)", n) + "\n",
                                      "#define V(...) __VA_ARGS__\n" + nest("V(", "1", ")", n) + "\n"}) {
      // A deep call that passes costs its depth squared: one shape shows it.
      if (n <= 1024 && source[8] != 'I') continue;
      fs::remove(path("out.i"));
      const auto r = pre_text(source);
      const std::string what = source.substr(0, 30) + " " + std::to_string(n);
      if (n <= 1024) {
        EXPECT_EQ(r.status, 0) << what << "\n" << r.out.substr(0, 300);
      } else {
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_NE(r.out.find("nested too deeply (more than 1024 levels)"), std::string::npos)
            << what << "\n" << r.out.substr(0, 300);
        EXPECT_EQ(r.out.find("internal"), std::string::npos) << what;
        EXPECT_FALSE(zvtest::exists(path("out.i"))) << what;
      }
    }
  }
}

// Expansion that doubles at every level ends at the bound of the text the
// run's expansions make, with a message that names it and no output; an
// argument that is never used costs nothing.
TEST_F(Zorpre, ExpansionBound) {
  const std::string literal = "\"" + std::string(1 << 20, 'm') + "\"";
  std::string doubled = "#define D(x) x x\n";
  for (int i = 0; i < 7; ++i) doubled += "D(";
  doubled += literal;
  for (int i = 0; i < 7; ++i) doubled += ")";
  auto r = pre_text(doubled + "\n");
  EXPECT_EQ(r.status, 1) << r.out.substr(0, 300);
  EXPECT_NE(r.out.find("Error [1000] macro expansion makes more than 64 MB of text (67108864 bytes)"), std::string::npos)
      << r.out.substr(0, 300);
  EXPECT_FALSE(zvtest::exists(path("out.i")));
  std::string objects = "#define A0 x\n";
  for (int i = 1; i <= 40; ++i) objects += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" + std::to_string(i - 1) + "\n";
  r = pre_text(objects + "#define Z(x)\nZ(A40)\nA10\n");
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 300);
}

}  // namespace
